// Loading saves on a real device with the tick running on its own thread (a
// fast one, so each 300-tick crossfade takes a moment): a saved game comes
// back whole, damaged saves are refused before anything changes, and the
// system data loads, or is reset and kept aside when it is damaged.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "input/mouse_input.h"
#include "input/text_input.h"
#include "platform/shared_int.h"
#include "save/save_format.h"
#include "save/save_load.h"
#include "save/save_slots.h"
#include "save/scene_snapshot.h"
#include "scene/transition_state.h"
#include "screens/screen_stack.h"
#include "script/backlog.h"
#include "script/interpreter.h"
#include "script/jumps.h"
#include "script/links.h"
#include "script/scene_state.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "shell/frame_driver.h"
#include "sound/bgm.h"
#include "tests/save/save_fixture.h"
#include "tests/scene/scene_fixture.h"
#include "tools/bsasm/assembler.h"

namespace {

// The page the saved game stands on: two lines, then a click wait; the
// next page's message follows it.
const char MainScript[] = "ClearMessage 0\nShowMessage \"one\"\nShowMessage \"two\"\nWaitClick\n";
const char MainTail[] = "ShowMessage \"three\"\nWaitClick\n";

class SaveLoadTest : public SceneTest {
public:
    void SetUp() override {
        SceneTest::SetUp();
        if (HasFatalFailure()) return;
        std::filesystem::create_directories(Folder + "/SCRIPT");
        ClearSavedValues();
        std::memset(&BacklogRing, 0, sizeof BacklogRing);
        std::string error;
        ASSERT_EQ(AssembleScriptFile(std::string(MainScript) + MainTail,
                                     Folder + "/SCRIPT/Main.bin", 0, &error),
                  1)
            << error;
        std::vector<std::uint8_t> code;
        ASSERT_EQ(AssembleScript(MainScript, &code, &error), 1) << error;
        ResumeAt = static_cast<int>(code.size());
        Log = Folder + "/boxes.log";
        setenv("BRIVALTE_DIALOG_LOG", Log.c_str(), 1);
        SharedStore(AppActive, 1);
        Running = 1;
        Ticker = std::thread([this] {
            while (Running.load()) {
                OnTimerTick();
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
    }

    void TearDown() override {
        Running = 0;
        if (Ticker.joinable()) Ticker.join();
        SharedStore(AppActive, 0);
        unsetenv("BRIVALTE_DIALOG_LOG");
        SceneTest::TearDown();
    }

    std::string SlotFile(int slot) const {
        char name[32];
        std::snprintf(name, sizeof name, "/SAVE/Save%02d.dat", slot);
        return Folder + name;
    }

    // The boxes shown so far, as their raw bytes.
    std::string Boxes() {
        std::vector<std::uint8_t> bytes = ReadBytes(Log);
        return std::string(bytes.begin(), bytes.end());
    }

    // A game standing on the page end of Main, with something in every part
    // that a save keeps.
    void StageGame() {
        std::strcpy(Script.ScriptName, "Main");
        Script.InstructionStart = ResumeAt;
        Script.WaitState = WaitClick;
        LayerSet& layers = Scene.Layers;
        std::strcpy(layers.Names[LayerShownBackground], "*GAGAGA");
        std::strcpy(layers.Names[LayerStagedBackground], "*BBBBBB");
        std::strcpy(layers.Names[LayerShownCharacter + 1], "*111G11");
        std::strcpy(layers.Names[LayerStagedCharacter + 3], "*1G1111");
        layers.ShownBackgroundX = 10;
        layers.ShownBackgroundY = 20;
        layers.StagedBackgroundX = -30;
        layers.StagedBackgroundY = -40;
        layers.Placements[4 + 1] = LayerPlacement{100, 50, 255};
        layers.Placements[3] = LayerPlacement{7, 8, 9};
        Scene.Display.MessageTextShown = 1;
        Scene.Display.MessageWindowShown = 1;
        Scene.Display.SystemButtons = 1;
        Scene.Display.SpeakerPlateShown = 1;
        Scene.Message.LinesInUse = 2;
        std::strcpy(Scene.Message.MessageLines[0], "one");
        std::strcpy(Scene.Message.MessageLines[1], "two");
        Speaker.clear();
        for (int i = 0; i < 12; ++i) Speaker += "\x88\x9F"; // twelve double-byte characters
        std::strcpy(Scene.Message.SpeakerName, Speaker.c_str());
        for (int k = 0; k < 512; ++k) VariableTable[k] = k * 3 - 700;
        std::strcpy(StringVariableTable[0], "first");
        std::strcpy(StringVariableTable[31], "last");
        GosubStack.Depth = 2;
        std::memcpy(GosubStack.Entries[0].ScriptName, "Main\0\0\0\0", 8);
        GosubStack.Entries[0].ReturnPosition = 3;
        std::memcpy(GosubStack.Entries[1].ScriptName, "Sub", 4);
        GosubStack.Entries[1].ReturnPosition = 44;
        BgmState.kind = BgmLoop;
        BgmState.requestedTrack = 0; // no stream to start in these tests
        SaveAllowed = 1;
        SkipAllowed = 1;
        std::strcpy(CommentInput.Text, "Comment");
    }

    // Something else everywhere.
    void ChangeEverything() {
        ClearSceneState();
        std::strcpy(Scene.Layers.Names[LayerShownBackground], "*999999");
        Scene.Message.LinesInUse = 3;
        std::strcpy(Scene.Message.MessageLines[2], "other");
        for (int k = 0; k < 512; ++k) VariableTable[k] = 1;
        std::memset(StringVariableTable, 'x', 10);
        GosubStack.Depth = 5;
        std::strcpy(Script.ScriptName, "Other");
        SaveAllowed = 0;
        SkipAllowed = 0;
        AddBacklogEntry(BacklogText, "history", 0);
    }

    // What a refused load must leave alone.
    std::vector<std::uint8_t> State() {
        std::vector<std::uint8_t> s;
        auto add = [&s](const void* p, std::size_t n) {
            const auto* b = static_cast<const std::uint8_t*>(p);
            s.insert(s.end(), b, b + n);
        };
        add(&Scene, sizeof Scene);
        add(VariableTable, sizeof VariableTable);
        add(FlagTable, sizeof FlagTable);
        add(StringVariableTable, sizeof StringVariableTable);
        add(&GosubStack, sizeof GosubStack);
        add(Script.ScriptName, sizeof Script.ScriptName);
        add(&Script.Position, sizeof Script.Position);
        add(&Script.WaitState, sizeof Script.WaitState);
        add(&BgmState, sizeof BgmState);
        add(&ScreenStack, sizeof ScreenStack);
        return s;
    }

    // Rewrites a data byte range of slot's file, check bytes made anew.
    void PatchSlot(int slot, std::size_t at, const std::vector<std::uint8_t>& bytes) {
        int ok = 0;
        std::vector<std::uint8_t> data = DecodeStreamFile(ReadBytes(SlotFile(slot)), &ok);
        ASSERT_EQ(ok, 1);
        data.resize(SaveRecordSize);
        std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<long>(at));
        WriteBytes(SlotFile(slot), EncodeStreamFile(data));
    }

    int ResumeAt = 0;
    std::string Speaker;
    std::string Log;
    std::atomic<int> Running{0};
    std::thread Ticker;
};

TEST_F(SaveLoadTest, ASavedGameComesBackWhole) {
    StageGame();
    std::strcpy(StringVariableTable[40], "system before");
    ASSERT_EQ(WriteSaveFile(1), 1);
    ChangeEverything();
    std::strcpy(StringVariableTable[40], "system after");

    ASSERT_EQ(LoadSaveFile(1), 1);
    const LayerSet& layers = Scene.Layers;
    EXPECT_STREQ(layers.Names[LayerShownBackground], "*GAGAGA");
    EXPECT_STREQ(layers.Names[LayerStagedBackground], "*BBBBBB");
    EXPECT_STREQ(layers.Names[LayerShownCharacter + 1], "*111G11");
    EXPECT_STREQ(layers.Names[LayerStagedCharacter + 3], "*1G1111");
    EXPECT_EQ(layers.ShownBackgroundX, 10);
    EXPECT_EQ(layers.ShownBackgroundY, 20);
    EXPECT_EQ(layers.StagedBackgroundX, -30);
    EXPECT_EQ(layers.StagedBackgroundY, -40);
    EXPECT_EQ(layers.Placements[4 + 1].X, 100);
    EXPECT_EQ(layers.Placements[3].Alpha, 9);
    EXPECT_STREQ(Scene.Message.SpeakerName, Speaker.c_str());
    EXPECT_STREQ(Scene.Message.MessageLines[0], "one");
    EXPECT_STREQ(Scene.Message.MessageLines[1], "two");
    EXPECT_STREQ(Scene.Message.MessageLines[2], "");
    EXPECT_EQ(Scene.Message.LinesInUse, 2);
    EXPECT_EQ(MessageRun.LinesShown, 2);
    for (int k = 0; k < 512; ++k) ASSERT_EQ(VariableTable[k], k * 3 - 700) << k;
    EXPECT_STREQ(StringVariableTable[0], "first");
    EXPECT_STREQ(StringVariableTable[31], "last");
    EXPECT_STREQ(StringVariableTable[40], "system after") << "system strings stay";
    EXPECT_EQ(GosubStack.Depth, 2);
    EXPECT_EQ(GosubStack.Entries[1].ReturnPosition, 44);
    EXPECT_EQ(std::memcmp(GosubStack.Entries[1].ScriptName, "Sub", 4), 0);
    EXPECT_EQ(BgmState.kind, BgmLoop);
    EXPECT_EQ(BgmState.playingTrack, 0);
    EXPECT_EQ(BgmState.fadeActive, 0);
    EXPECT_EQ(SaveAllowed, 1);
    EXPECT_EQ(SkipAllowed, 1);
    EXPECT_EQ(Scene.Display.SpeakerPlateShown, 1);
    EXPECT_EQ(Scene.Display.SystemButtons, 1);
    EXPECT_EQ(Scene.Display.MessageWindowShown, 1);
    EXPECT_STREQ(Script.ScriptName, "Main");
    EXPECT_EQ(Script.Position, ResumeAt);
    EXPECT_EQ(Script.WaitState, WaitNone);
    EXPECT_EQ(BacklogRing.Last, 0);
    EXPECT_EQ(ScreenStack.ShownIndex, ScreenStack.TopIndex);

    // The next message goes on the third line, without scrolling.
    ExecuteInstruction();
    EXPECT_STREQ(Scene.Message.MessageLines[0], "one");
    EXPECT_STREQ(Scene.Message.MessageLines[2], "three");
}

TEST_F(SaveLoadTest, ASaveMadeDuringAMusicFadeLoadsWithoutMusic) {
    StageGame();
    BgmState.requestedTrack = 4;
    BgmState.fadeActive = 1;
    ASSERT_EQ(WriteSaveFile(2), 1);
    BgmState.fadeActive = 0;
    BgmState.kind = BgmOnce;
    BgmState.requestedTrack = 0;
    ASSERT_EQ(LoadSaveFile(2), 1);
    EXPECT_EQ(BgmState.requestedTrack, 0);
    EXPECT_EQ(BgmState.kind, 0);
}

TEST_F(SaveLoadTest, DamagedAndMissingSavesAreRefusedBeforeAnythingChanges) {
    // "データが改変されています" and "セーブデータが削除されています"
    const std::string altered = "\x83\x66\x81\x5B\x83\x5E\x82\xAA\x89\xFC\x95\xCF";
    const std::string deleted = "\x83\x5A\x81\x5B\x83\x75\x83\x66\x81\x5B\x83\x5E\x82\xAA\x8D\xED";
    struct Case {
        const char* What;
        void (*Damage)(SaveLoadTest*, int slot);
        const std::string* Box;
    };
    const Case cases[] = {
        {"a truncated file",
         [](SaveLoadTest* t, int slot) {
             std::vector<std::uint8_t> b = ReadBytes(t->SlotFile(slot));
             b.resize(b.size() - 100);
             WriteBytes(t->SlotFile(slot), b);
         },
         &altered},
        {"a flipped byte",
         [](SaveLoadTest* t, int slot) {
             std::vector<std::uint8_t> b = ReadBytes(t->SlotFile(slot));
             b[700] ^= 0x10;
             WriteBytes(t->SlotFile(slot), b);
         },
         &altered},
        {"a Gosub depth of 17",
         [](SaveLoadTest* t, int slot) {
             t->PatchSlot(slot, 496, {17, 0, 0, 0});
         },
         &altered},
        {"a position past the script",
         [](SaveLoadTest* t, int slot) {
             t->PatchSlot(slot, 132, {0, 1, 0, 0});
         },
         &altered},
        {"a negative position",
         [](SaveLoadTest* t, int slot) {
             t->PatchSlot(slot, 132, {0xFF, 0xFF, 0xFF, 0xFF});
         },
         &altered},
        {"a script name leaving the folder",
         [](SaveLoadTest* t, int slot) {
             t->PatchSlot(slot, 108, {'.', '.', '/', 'M'});
         },
         &altered},
        {"a deleted file",
         [](SaveLoadTest* t, int slot) { std::filesystem::remove(t->SlotFile(slot)); }, &deleted},
    };
    int slot = 10;
    for (const Case& c : cases) {
        StageGame();
        ASSERT_EQ(WriteSaveFile(slot), 1);
        ChangeEverything();
        c.Damage(this, slot);
        std::filesystem::remove(Log);
        std::vector<std::uint8_t> before = State();
        EXPECT_EQ(LoadSaveFile(slot), 0) << c.What;
        EXPECT_TRUE(State() == before) << c.What << ": the running game changed";
        EXPECT_NE(Boxes().find(*c.Box), std::string::npos) << c.What;
        ++slot;
    }
    EXPECT_EQ(LoadSaveFile(66), 0);
}

TEST_F(SaveLoadTest, TheSystemDataLoadsAndADamagedFileIsResetAndKeptAside) {
    FlagTable[3] = 1;
    FlagTable[1023] = 1;
    VariableTable[600] = 12;
    std::strcpy(StringVariableTable[33], "kept");
    std::strcpy(GlossaryTable[0].Word, "word");
    std::strcpy(GlossaryTable[0].File, "Gloss");
    std::strcpy(GlossaryTable[0].Label, "page");
    ASSERT_EQ(WriteSaveFile(0), 1);
    ClearSavedValues();
    std::memset(GlossaryTable, 0, sizeof GlossaryTable);
    // A temporary file left by a write cut short goes at the next start.
    WriteBytes(SlotFile(0) + ".tmp", {1, 2, 3});

    ASSERT_EQ(LoadSaveFile(0), 1);
    EXPECT_EQ(FlagTable[3], 1);
    EXPECT_EQ(FlagTable[1023], 1);
    EXPECT_EQ(FlagTable[4], 0);
    EXPECT_EQ(VariableTable[600], 12);
    EXPECT_STREQ(StringVariableTable[33], "kept");
    EXPECT_STREQ(GlossaryTable[0].File, "Gloss");
    EXPECT_TRUE(TemporaryFiles(Folder + "/SAVE").empty());
    EXPECT_EQ(Boxes(), "") << "the system data loads silently";

    // A changed byte: flags, variables and glossary reset, strings kept.
    std::vector<std::uint8_t> good = ReadBytes(SlotFile(0));
    std::vector<std::uint8_t> bad = good;
    bad[10] ^= 1;
    WriteBytes(SlotFile(0), bad);
    ASSERT_EQ(LoadSaveFile(0), 0);
    EXPECT_EQ(FlagTable[3], 0);
    EXPECT_EQ(VariableTable[600], 0);
    EXPECT_EQ(GlossaryTable[0].File[0], 0);
    EXPECT_STREQ(StringVariableTable[33], "kept");
    EXPECT_EQ(ReadBytes(SlotFile(0) + ".bad"), bad);
    EXPECT_FALSE(std::filesystem::exists(SlotFile(0)));
    EXPECT_NE(Boxes().find("Save00.dat.bad"), std::string::npos);

    // A second damaged file does not replace the first one kept.
    good.pop_back();
    WriteBytes(SlotFile(0), good);
    FlagTable[3] = 1;
    ASSERT_EQ(LoadSaveFile(0), 0);
    EXPECT_EQ(FlagTable[3], 0);
    EXPECT_EQ(ReadBytes(SlotFile(0) + ".bad"), bad);
    EXPECT_EQ(ReadBytes(SlotFile(0) + ".bad1"), good);

    // No file: nothing changes.
    VariableTable[700] = 5;
    EXPECT_EQ(LoadSaveFile(0), 0);
    EXPECT_EQ(VariableTable[700], 5);
}

// Runs the interpreter until the script waits for a click (the scripts of
// these tests have no timed waits); a label search runs through a click
// wait, as the frame driver lets it.
void RunToClick() {
    for (int i = 0; i < 10000; ++i) {
        if (Script.LabelSearch)
            Script.WaitState = WaitNone;
        else if (Script.WaitState == WaitClick)
            return;
        ExecuteInstruction();
    }
}

// The click that lets a click wait go on.
void Release() {
    Script.WaitState = WaitNone;
    Script.ClickWait = 0;
    RunToClick();
}

void WriteGameScript(const std::string& folder, const char* name, const char* text) {
    std::string error;
    ASSERT_EQ(AssembleScriptFile(text, folder + "/SCRIPT/" + name + ".bin", 0, &error), 1) << error;
}

// A game saved inside a loop goes round it after the load: the loaded
// script knows the labels before the saved position. A replay that ran when
// the load began is over.
TEST_F(SaveLoadTest, ALoopAroundALoadJumpsBack) {
    WriteGameScript(Folder, "Loop",
                    "SetVar 9, 9\n"
                    "loop:\n"
                    "ArithConst 0, 1, 1\n"
                    "WaitClick\n"
                    "IfVarConst 1, 1, 3, \"loop\"\n" // v1 < 3
                    "SetVar 2, 1\n"
                    "WaitClick\n");
    ASSERT_TRUE(LoadScriptByStub("Loop", 4, "", nullptr, 0));
    Script.WaitState = WaitNone;
    RunToClick();
    ASSERT_EQ(VariableTable[1], 1);
    ASSERT_EQ(WriteSaveFile(3), 1);
    VariableTable[9] = 0;
    ReplayState.Active = 1;
    std::strcpy(ReplayState.ReturnScript, "Other");

    ASSERT_EQ(LoadSaveFile(3), 1);
    EXPECT_EQ(ReplayState.Active, 0) << "a loaded game is no replay";
    EXPECT_EQ(VariableTable[9], 9);
    RunToClick(); // the saved page end again
    Release();
    EXPECT_EQ(VariableTable[1], 2) << "the loop went round";
    Release();
    Release();
    EXPECT_EQ(VariableTable[1], 3);
    EXPECT_EQ(VariableTable[2], 1);
    EXPECT_STREQ(Script.ScriptName, "Loop");
    EXPECT_EQ(Boxes().find("No Label"), std::string::npos) << Boxes();
}

// Saves made while the right-click event script runs resume at the event's
// return point with the Gosub depth the event call found: saved, loaded and
// saved again any number of times, the stack holds no entry of an old call.
TEST_F(SaveLoadTest, SavesInsideTheEventScriptDoNotPileUpGosubEntries) {
    WriteGameScript(Folder, "Game", "SetVar 1, 1\nWaitClick\nSetVar 2, 2\nWaitClick\n");
    WriteGameScript(Folder, "Ev", "menu:\nWaitClick\nRestoreScene\nReturn\n");
    ASSERT_TRUE(LoadScriptByStub("Game", 4, "", nullptr, 0));
    Script.WaitState = WaitNone;
    RunToClick();
    SaveRecord saved;
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        CallRightClickScript("Ev", "menu");
        RunToClick();
        ASSERT_STREQ(Script.ScriptName, "Ev");
        ASSERT_EQ(GosubStack.Depth, 1);
        ASSERT_EQ(WriteSaveFile(5), 1);
        ASSERT_EQ(ReadGameSave(5, &saved), SaveReadOk);
        EXPECT_EQ(saved.GosubDepth, 0u) << "the event's own return is not part of the game";
        ASSERT_EQ(LoadSaveFile(5), 1);
        EXPECT_EQ(GosubStack.Depth, 0);
        EXPECT_STREQ(Script.ScriptName, "Game");
        RunToClick();
        EXPECT_EQ(VariableTable[2], 0) << "back at the interrupted click wait";
    }
    // The event still returns into the game, and the game goes on.
    CallRightClickScript("Ev", "menu");
    RunToClick();
    Release();
    EXPECT_STREQ(Script.ScriptName, "Game");
    EXPECT_EQ(GosubStack.Depth, 0);
    Release();
    EXPECT_EQ(VariableTable[2], 2);
}

} // namespace
