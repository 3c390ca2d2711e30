// The system opcodes: screens pushed over the game, the option mask, the
// gallery, replay and voice-switch definitions, the snapshot, saving and
// loading, and a label search passing over every one of them.
#include "tests/script/script_fixture.h"

#include "save/save_slots.h"
#include "save/scene_snapshot.h"
#include "screens/screen_stack.h"
#include "script/cg_table.h"
#include "script/interpreter.h"
#include "script/replay_table.h"
#include "script/scene_state.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "shell/frame_driver.h"
#include "sound/voice_switch_table.h"

#include <sys/stat.h>

#include <cstring>

namespace {

class SystemOpcodeTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ResetDefinitionTables();
        ScreenStack = ScreenStackState{};
        SaveCalls = SaveCallCounts{};
        SceneSnapshot.Held = 0;
        std::memset(VoiceSwitchTable, 0, sizeof VoiceSwitchTable);
    }
    // Runs text up to the click wait behind it.
    void Run(const std::string& text) {
        Install(text + "WaitClick\n");
        Script.WaitState = WaitNone;
        RunUntilWait();
    }
};

TEST_F(SystemOpcodeTest, ScreenOpcodesPushTheirScreenOverTheGame) {
    struct {
        const char* Op;
        int Kind;
    } cases[] = {{"OpenCgGallery", ScreenCgGallery}, {"OpenMusicRoom", ScreenMusicRoom},
                 {"OpenReplayList", ScreenReplay},   {"OpenConfig", ScreenConfig},
                 {"OpenLoadScreen", ScreenLoad},     {"OpenSaveScreen", ScreenSave}};
    for (auto& c : cases) {
        ScreenStack = ScreenStackState{};
        Install(std::string(c.Op) + "\nWaitClick\n");
        ExecuteInstruction();
        EXPECT_EQ(ScreenStack.TopIndex, 1) << c.Op;
        EXPECT_EQ(TopScreenKind(), c.Kind) << c.Op;
    }
    // The save screen resumes behind itself: the instruction start is the
    // next instruction.
    EXPECT_EQ(Script.InstructionStart, 1);
    // Never beyond the stack's last entry.
    ScreenStack = ScreenStackState{};
    std::string many;
    for (int i = 0; i < 12; ++i) many += "OpenConfig\n";
    Install(many + "WaitClick\n");
    for (int i = 0; i < 12; ++i) ExecuteInstruction();
    EXPECT_EQ(ScreenStack.TopIndex, ScreenStackSize - 1);
}

TEST_F(SystemOpcodeTest, OptionMaskSwitchesEachOption) {
    SetSaveAllowed(1);
    Run("SetOptions 4, 0\n");
    EXPECT_EQ(SaveAllowed, 0);
    EXPECT_EQ(SaveCalls.ScanSaveSlots, 1);
    Run("SetOptions 4, 0\n"); // no change: no second scan
    EXPECT_EQ(SaveCalls.ScanSaveSlots, 1);

    Scene.Display.SystemButtons = 0;
    SetLoadAllowed(0);
    SkipMode = 1;
    SkipAllowed = 1;
    Run("SetOptions 0, 1\n"); // mask 0 changes nothing
    EXPECT_EQ(Scene.Display.SystemButtons, 0);
    EXPECT_EQ(LoadAllowed, 0);
    EXPECT_EQ(SkipMode, 1);
    Run("SetOptions 3, 7\n"); // bits 0 and 1, any non-zero is on
    EXPECT_EQ(Scene.Display.SystemButtons, 1);
    EXPECT_EQ(LoadAllowed, 1);
    Run("SetOptions 8, 0\n");
    EXPECT_EQ(SkipMode, 0);
    EXPECT_EQ(SkipAllowed, 0);
    EXPECT_EQ(NextChoiceItemState, 0);

    SkipMode = 1;
    Run("AllowSkip 1\n");
    EXPECT_EQ(SkipMode, 1);
    EXPECT_EQ(SkipAllowed, 1);
    Run("AllowSkip 0\n"); // off during skip mode ends it
    EXPECT_EQ(SkipMode, 0);
    EXPECT_EQ(SkipAllowed, 0);
    int scans = SaveCalls.ScanSaveSlots;
    Run("AllowLoad 0\nAllowSave 1\n");
    EXPECT_EQ(LoadAllowed, 0);
    EXPECT_EQ(SaveAllowed, 1);
    EXPECT_EQ(SaveCalls.ScanSaveSlots, scans + 2);
}

TEST_F(SystemOpcodeTest, DefinitionsFillTheirTablesAndIgnoreWhatDoesNotFit) {
    // Entry 5 in group 18: the second page's third cell. A 24-byte name is
    // cut to 20; the 22nd byte keeps its start-up 0xFF.
    Run("DefineCg 18, 5, \"abcdefghijklmnopqrstuvwx\"\n");
    EXPECT_EQ(CgTable[5].Group, 18);
    EXPECT_STREQ(CgTable[5].Name, "abcdefghijklmnopqrst");
    EXPECT_EQ(static_cast<unsigned char>(CgTable[5].Name[21]), 0xFFu);
    EXPECT_EQ(CgTable[6].Group, CgNoGroup);
    // A double-byte character is never cut in half: 19 bytes and then
    // "あ" (82 A0) would end at byte 21.
    Run("DefineCg 1, 7, \"0123456789012345678\\x82\\xA0\"\n");
    EXPECT_EQ(std::strlen(CgTable[7].Name), 19u);

    Run("DefineReplayScene 2, 40, \"Title\", \"Scene1\", \"start\", \"Prev\"\n");
    EXPECT_EQ(ReplayTable[2].UnlockFlag, 40);
    EXPECT_STREQ(ReplayTable[2].Title, "Title");
    EXPECT_STREQ(ReplayTable[2].ScriptName, "Scene1");
    EXPECT_STREQ(ReplayTable[2].Label, "start");
    EXPECT_STREQ(ReplayTable[2].Preview, "Prev");

    Run("BindVoiceSwitch 3, 700\n");
    EXPECT_EQ(VoiceSwitchTable[3], 700);

    // Entries outside the tables change nothing, and the script goes on
    // behind their operands.
    CgEntry cgBefore[CgEntryCount];
    std::memcpy(cgBefore, CgTable, sizeof cgBefore);
    Install("DefineCg 1, 1024, \"x\"\nDefineReplayScene 24, 1, \"a\", \"b\", \"c\", \"d\"\n"
            "BindVoiceSwitch 10, 1\nBindVoiceSwitch 4, 1024\nSetVar 9, 1\nWaitClick\n");
    Script.WaitState = WaitNone;
    RunUntilWait();
    EXPECT_EQ(std::memcmp(cgBefore, CgTable, sizeof cgBefore), 0);
    EXPECT_EQ(VoiceSwitchTable[4], 0);
    EXPECT_EQ(Script.WaitState, WaitClick);
}

TEST_F(SystemOpcodeTest, SnapshotSaveAndLoad) {
    std::strcpy(Scene.Layers.Names[LayerShownBackground], "Room");
    Run("SnapshotScene\n");
    EXPECT_EQ(SceneSnapshot.Held, 1);
    std::strcpy(Scene.Layers.Names[LayerShownBackground], "Hill");
    Run("RestoreScene\n");
    EXPECT_EQ(SceneSnapshot.Held, 0);
    EXPECT_STREQ(Scene.Layers.Names[LayerShownBackground], "Room");
    std::strcpy(Scene.Layers.Names[LayerShownBackground], "Hill");
    Run("RestoreScene\n"); // nothing held: nothing changes
    EXPECT_STREQ(Scene.Layers.Names[LayerShownBackground], "Hill");

    // A held snapshot goes with a return to the title.
    Run("SnapshotScene\n");
    ResetInterpreter(0);
    EXPECT_EQ(SceneSnapshot.Held, 0);

    // Saving: not while an image map is prepared, not above slot 65.
    Scene.Choice.ImageChoicePrepared = 1;
    Run("SaveGame 3\n");
    EXPECT_EQ(SaveCalls.WriteSaveFile, 0);
    Scene.Choice.ImageChoicePrepared = 0;
    Run("SaveGame 66\n");
    EXPECT_EQ(SaveCalls.WriteSaveFile, 0);
    Run("SaveGame 3\n");
    EXPECT_EQ(SaveCalls.WriteSaveFile, 1);
    EXPECT_EQ(SaveCalls.LastSlot, 3);

    // Loading a slot without a file does nothing but rescan.
    int scans = SaveCalls.ScanSaveSlots;
    Install("LoadGame 9\nSetVar 2, 5\nWaitClick\n");
    Script.WaitState = WaitNone;
    RunUntilWait();
    EXPECT_EQ(SaveCalls.ScanSaveSlots, scans + 1);
    EXPECT_EQ(Script.WaitState, WaitClick);
}

TEST_F(SystemOpcodeTest, LabelSearchPassesOverEveryOne) {
    Install("Goto \"there\"\n"
            "OpenCgGallery\nOpenMusicRoom\nOpenReplayList\nOpenConfig\nOpenSaveScreen\n"
            "OpenLoadScreen\nSetOptions 65535, 0\nDefineCg 1, 2, \"x\"\n"
            "DefineReplayScene 1, 2, \"a\", \"b\", \"c\", \"d\"\nBindVoiceSwitch 1, 2\n"
            "SnapshotScene\nRestoreScene\nSaveGame 1\nLoadGame 1\nAllowLoad 0\nAllowSave 0\n"
            "AllowSkip 0\nQuit\nReturnToTitle\n"
            "Label \"there\"\nWaitClick\n");
    ExecuteInstruction(); // the Goto starts the search
    ASSERT_EQ(Script.LabelSearch, 1);
    int guard = 0;
    while (Script.LabelSearch && guard++ < 100) ExecuteInstruction();
    EXPECT_EQ(Script.LabelSearch, 0);
    EXPECT_EQ(ScreenStack.TopIndex, 0);
    EXPECT_EQ(SaveCalls.WriteSaveFile, 0);
    EXPECT_EQ(CgTable[2].Group, CgNoGroup);
    EXPECT_EQ(SceneSnapshot.Held, 0);
    ExecuteInstruction();
    EXPECT_EQ(Script.WaitState, WaitClick);
}

} // namespace

namespace {

// Leaving the start-up script "Env": the saved system data comes over the
// defaults Env set, and is written back.
TEST_F(SystemOpcodeTest, LeavingEnvLoadsTheSystemDataOverItsDefaults) {
    mkdir((folder + "/SAVE").c_str(), 0700);
    VariableTable[600] = 42; // a system variable, saved with the system data
    ASSERT_EQ(WriteSaveFile(0), 1);
    WriteScript("Next", "WaitClick\n");
    VariableTable[600] = 7; // what Env left in memory
    Install("LoadScript \"Next\", \"\"\n");
    std::strcpy(Script.ScriptName, "Env");
    int writes = SaveCalls.WriteSaveFile;
    RunUntilWait();
    EXPECT_EQ(VariableTable[600], 42) << "the saved value wins over Env's default";
    EXPECT_EQ(SaveCalls.WriteSaveFile, writes + 1);
    EXPECT_STREQ(Script.ScriptName, "Next");
}

} // namespace
