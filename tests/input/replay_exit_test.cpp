// A scene replay left before its end, through the real window: a right
// click hides the message window, the next left click leaves the replay.
// The replay is then over: the list comes back with its own buttons, and
// closing it goes on in the script the list was opened from, whose page
// shows as it did before the replay (nothing of the replayed scene: not its
// pictures, its text objects or its effects), on the title page and in a new
// game too. A replay the engine refuses to start runs nothing of its scene.
#include "tests/input/input_fixture.h"

#include "platform/shared_int.h"
#include "scene/scene_layers.h"
#include "screens/buttons.h"
#include "screens/screen_records.h"
#include "screens/screen_stack.h"
#include "script/jumps.h"
#include "script/message.h"
#include "script/replay_table.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "shell/frame_driver.h"
#include "shell/main_window.h"
#include "sound/bgm.h"
#include "sound/bgm_stream.h"
#include "sound/sound_system.h"
#include "tests/game_folder/game_folder.h"
#include "tests/sound/sound_fixtures.h"
#include "tools/bsasm/assembler.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The replay list's page buttons 10 and 14 and its start button 83, 112 x 28
// at (100, 500), (300, 500) and (500, 500); the confirmation's yes (86) at
// (230, 300); the game screen's load button (4) on its bar at (680, 278);
// every other id on no screen.
std::string ReplayLayout() {
    std::string text = "buttons\n";
    char line[200];
    for (int id = 0; id <= 88; ++id) {
        int x = id == 10   ? 100
                : id == 14 ? 300
                : id == 83 ? 500
                : id == 86 ? 230
                : id == 4  ? 680
                           : -1;
        int owner = id == 86 ? 254 : id == 4 ? 0 : 3;
        int y = id == 86 ? 300 : id == 4 ? 278 : 500;
        if (x >= 0)
            std::snprintf(line, sizeof line,
                          "button owner=%d texture=1 normal=0,0,112,28 at=%d,%d hit=0,0,112,28 "
                          "hover=0,0,112,28\n",
                          owner, x, y);
        else
            std::snprintf(line, sizeof line, "button owner=200\n");
        text += line;
    }
    text += "panels\n";
    for (int k = 0; k < 9; ++k) {
        if (k == 2)
            std::snprintf(line, sizeof line, "panel id=2 texture=0 source=0,0,736,130 at=32,440\n");
        else
            std::snprintf(line, sizeof line, "panel id=%d texture=0 source=0,0,0,0 at=0,0\n", k);
        text += line;
    }
    return text;
}

class ReplayExitTest : public InputTest {
public:
    void SetUp() override {
        InputTest::SetUp();
        UseLayout(ReplayLayout());
        std::memset(ReplayTable, 0, sizeof ReplayTable);
        std::memset(FlagTable, 0, sizeof FlagTable);
        std::memset(VariableTable, 0, sizeof VariableTable);
        std::memset(&ReplayState, 0, sizeof ReplayState);
        ClearEventScripts();
        Scene.Display.SystemButtons = 1;
        SkipAllowed = 1;
        Write("Extras", "OpenReplayList\nSetVar 1, 1\nWaitClick\n");
        Write("Memory", "scene:\nShowMessage \"In the replay\"\nWaitClick\nSetVar 2, 2\n"
                        "EndReplay\n");
        std::strcpy(ReplayTable[0].Title, "Memory");
        std::strcpy(ReplayTable[0].ScriptName, "Memory");
        std::strcpy(ReplayTable[0].Label, "scene");
        ReplayTable[0].UnlockFlag = 30;
        FlagTable[30] = 1;
    }
    void TearDown() override {
        StopSounds();
        InputTest::TearDown();
    }

    // The sound system over SDL's dummy output, with the sounds of the game
    // and of its replayed scene: the game's looping wind and its music
    // (track 2), the scene's bell, a voice line and the scene's music (track
    // 4), tones long enough to play on through the test.
    void StartSounds() {
        for (const char* dir : {"SOUND", "VOICE", "BGM"})
            std::filesystem::create_directories(Root + "/" + dir);
        auto tone = [](double hz, double seconds) {
            const int rate = 22050;
            return fixtures::Wave(
                1, rate, 16, fixtures::Sine16(1, rate, hz, 8000, static_cast<int>(rate * seconds)));
        };
        fixtures::WriteFile(Root + "/SOUND/Wind.wav", tone(220, 1));
        fixtures::WriteFile(Root + "/SOUND/Bell.wav", tone(760, 1));
        fixtures::WriteFile(Root + "/VOICE/Line.wav", tone(330, 20));
        fixtures::WriteFile(Root + "/BGM/BGM02.WAV", tone(440, 4));
        fixtures::WriteFile(Root + "/BGM/BGM04.WAV", tone(550, 4));
        ASSERT_EQ(InitSound(MainWindow), 0);
    }
    static void StopSounds() {
        if (SoundObjects.system) ShutdownSound();
        BgmState = {0, 0, 0, 0, 0, 0, 255, 0};
    }

    void Write(const char* name, const std::string& text) {
        std::string error;
        ASSERT_EQ(AssembleScriptFile(text, Root + "/SCRIPT/" + name + ".bin", 0, &error), 1)
            << error;
    }

    // The shown screen's opening and its buttons' slide-in run to their end.
    void OpenFully() {
        Pass(1);
        Ticks(60);
        Pass(2);
    }

    // Idle passes with ticks between them until done() holds (at most 100).
    template <typename F> bool Settle(F done) {
        for (int i = 0; i < 100 && !done(); ++i) {
            Ticks(5);
            Pass(1);
        }
        return done();
    }

    static bool Offered(int id) {
        for (int i = 0; i < ButtonTable.Count; ++i)
            if (ButtonTable.Entries[i].DefId == id) return true;
        return false;
    }

    // The list, shown and steady, with its buttons out.
    bool ListShown() {
        if (!Settle([] { return ShownScreenKind() == ScreenReplay && ScreenStackSteady(); }))
            return false;
        OpenFully();
        return true;
    }
    // The game screen's page out, waiting for its click, its window open.
    bool PageOut() {
        bool out = Settle([] {
            SharedStore(MessageRun.RevealRemaining, 0);
            return ShownScreenKind() == ScreenGame && ScreenStackSteady() &&
                   Script.WaitState == WaitClick;
        });
        Ticks(60);
        Pass(2);
        return out;
    }
    // The list's first scene started from its start button.
    void StartFirstScene() {
        ListView.SelectedRow = 1;
        MouseMove(550, 510);
        Pass(0);
        Click(550, 510);
        Pass(1);
    }
    // The early way out: a right click hides the window, a click leaves.
    void LeaveEarly() {
        RightClick(400, 300);
        Pass(0);
        ASSERT_EQ(Scene.Display.MessageWindowShown, 0);
        Click(400, 300);
        Pass(1);
    }

    // The window's picture drawn at a fixed tick, so that the animated marks
    // stand alike in every picture.
    std::vector<DWORD> Frame() {
        SharedStore(TickCount, 4000);
        TextLayerDirty = 1;
        Pass(1);
        return Presented();
    }
    // Pixels bright in all three channels (text) in [left, right) x [top, bottom).
    static int Ink(const std::vector<DWORD>& f, int left, int top, int right, int bottom) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) {
                DWORD p = f[y * 800 + x];
                n += (p >> 16) > 0xA0 && ((p >> 8) & 0xFF) > 0xA0 && (p & 0xFF) > 0xA0;
            }
        return n;
    }
    // The replayed scene's sign: its text object at (60, 47).
    static int SignInk(const std::vector<DWORD>& f) { return Ink(f, 60, 47, 200, 73); }
    static int Differing(const std::vector<DWORD>& a, const std::vector<DWORD>& b) {
        int n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
        return n;
    }

    void LeaveEarlyAndCloseTheList() {
        LeaveEarly();
        ASSERT_TRUE(ListShown());
        RightClick(400, 300);
        Pass(1);
    }
    // The title question asked from the menu key, and its yes.
    void AnswerTheTitleQuestion() {
        Key(true, SDLK_LALT, false, KMOD_LALT);
        Key(true, SDLK_t, false, KMOD_LALT);
        Key(false, SDLK_t);
        Key(false, SDLK_LALT);
        Pass(1);
        ASSERT_TRUE(
            Settle([] { return ShownScreenKind() == ScreenConfirm && ScreenStackSteady(); }));
        OpenFully();
        MouseMove(286, 314);
        Pass(0);
        Click(286, 314);
        Pass(1);
    }

    // A replayed scene of its own: another background, a sign (a text
    // object), the heat haze and a page.
    void WriteSignScene() {
        WriteMrl(Root + "/BMP/Green.Mrl", 800, 600, 0x00FF00);
        WriteMrl(Root + "/BMP/Red.Mrl", 800, 600, 0xFF0000);
        Write("Memory", "scene:\nSetBackground 0, 0, \"Red\"\nTransition 0, 1\n"
                        "SetString 5, \"Sign\"\nPlaceTextObject 0, 60, 47, 5\n"
                        "WaveEffect 2, 6, 120, 40, 0\nShowMessage \"In the replay\"\nWaitClick\n"
                        "EndReplay\n");
    }
};

TEST_F(ReplayExitTest, AReplayLeftEarlyEndsAndTheListAndTheGameFollow) {
    ASSERT_TRUE(LoadScriptByStub("Extras", 6, "", nullptr, 0));
    Script.WaitState = WaitNone;
    ASSERT_TRUE(Settle([] { return ShownScreenKind() == ScreenReplay && ScreenStackSteady(); }));
    OpenFully();
    ASSERT_TRUE(Offered(83));

    // The scene starts from the list's start button.
    ListView.SelectedRow = 1;
    MouseMove(550, 510);
    Pass(0);
    Click(550, 510);
    Pass(1);
    ASSERT_EQ(ReplayState.Active, 1);
    ASSERT_STREQ(Script.ScriptName, "Memory");
    ASSERT_TRUE(PassUntil(WaitTimer));
    SharedStore(MessageRun.RevealRemaining, 0);
    ASSERT_TRUE(PassUntil(WaitClick));

    // Right click: the window goes; left click: the replay is left.
    RightClick(400, 300);
    Pass(0);
    ASSERT_EQ(Scene.Display.MessageWindowShown, 0);
    Click(400, 300);
    Pass(1);
    ASSERT_TRUE(Settle([] { return ShownScreenKind() == ScreenReplay && ScreenStackSteady(); }));
    EXPECT_EQ(ReplayState.Active, 0) << "the replay is over";
    EXPECT_TRUE(Offered(10) && Offered(14) && Offered(83)) << "the list has its buttons again";
    EXPECT_STREQ(Script.ScriptName, "Extras");

    // Closing the list goes on in Extras behind its OpenReplayList; the
    // replayed scene does not run on.
    RightClick(400, 300);
    Pass(1);
    ASSERT_TRUE(Settle([] { return ShownScreenKind() == ScreenGame && ScreenStackSteady(); }));
    ASSERT_TRUE(PassUntil(WaitClick));
    EXPECT_STREQ(Script.ScriptName, "Extras");
    EXPECT_EQ(VariableTable[1], 1);
    EXPECT_EQ(VariableTable[2], 0);
    EXPECT_EQ(ScreenStack.TopIndex, 0);
}

// The page the list was opened from looks after an early exit as it looks
// when the list is closed without a replay: the replayed scene's pictures,
// sign and haze are gone with it, and its page's text is the page's own.
TEST_F(ReplayExitTest, AReplayLeftEarlyLeavesNothingOfItsSceneOnThePageAfterIt) {
    WriteSignScene();
    Write("Extras", "SetBackground 0, 0, \"Green\"\nTransition 0, 1\n"
                    "list:\nShowMessage \"Menu\"\nOpenReplayList\nWaitClick\nGoto \"list\"\n");
    ASSERT_TRUE(LoadScriptByStub("Extras", 6, "", nullptr, 0));
    Script.WaitState = WaitNone;

    // The list closed without a replay: the page as it shows then.
    ASSERT_TRUE(ListShown());
    RightClick(400, 300);
    Pass(1);
    ASSERT_TRUE(PageOut());
    const SceneState before = Scene;
    TextObject objects[TextObjectCount];
    std::memcpy(objects, TextObjectTable, sizeof objects);
    const std::vector<DWORD> page = Frame();
    ASSERT_GT(Ink(page, WindowX, WindowY, WindowX + WindowW, WindowY + WindowH), 40)
        << "the page's text shows";

    // The list again, the scene replayed to its page and left there.
    Click(400, 300);
    Pass(1);
    ASSERT_TRUE(ListShown());
    StartFirstScene();
    ASSERT_EQ(ReplayState.Active, 1);
    ASSERT_TRUE(PageOut());
    ASSERT_GT(SignInk(Frame()), 20) << "the replayed scene shows its sign";
    LeaveEarly();
    ASSERT_TRUE(ListShown());
    EXPECT_EQ(ReplayState.Active, 0);
    EXPECT_EQ(std::memcmp(&Scene.Layers, &before.Layers, sizeof before.Layers), 0)
        << "shown background " << Scene.Layers.Names[LayerShownBackground];
    EXPECT_EQ(std::memcmp(&Scene.Wave, &before.Wave, sizeof before.Wave), 0) << "the haze stays";
    EXPECT_EQ(std::memcmp(&Scene.Message, &before.Message, sizeof before.Message), 0);
    EXPECT_EQ(std::memcmp(TextObjectTable, objects, sizeof objects), 0) << "the sign stays";

    // The list closed: the page as before.
    RightClick(400, 300);
    Pass(1);
    ASSERT_TRUE(PageOut());
    EXPECT_STREQ(Script.ScriptName, "Extras");
    const std::vector<DWORD> after = Frame();
    EXPECT_EQ(SignInk(after), 0);
    EXPECT_EQ(Differing(after, page), 0);

    // The scene's pictures rebuilt, as the gallery and the save and load
    // screens rebuild them on their way back: the page's own background.
    ReloadSceneImages();
    const std::vector<DWORD> rebuilt = Frame();
    EXPECT_EQ(rebuilt[200 * 800 + 400], 0x00FF00u);
}

// Neither the title page nor a new game's first page shows anything of a
// replay left before its end, whether the script the replay returns to goes
// on to the title itself or the player asks for the title during the replay.
TEST_F(ReplayExitTest, TheTitleAndANewGameShowNothingOfAReplayLeftEarly) {
    struct Case {
        const char* Name;
        void (ReplayExitTest::*Leave)();
    };
    const Case cases[] = {
        {"left early, then the list closed", &ReplayExitTest::LeaveEarlyAndCloseTheList},
        {"the title asked for during the replay", &ReplayExitTest::AnswerTheTitleQuestion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        WriteSignScene();
        Write("Start", "Logo:\nShowMessage \"Title\"\nWaitClick\nLoadScript \"Game\", \"\"\n");
        Write("Game", "ShowMessage \"Day one\"\nWaitClick\n");
        Write("Extras", "OpenReplayList\nLoadScript \"Start\", \"Logo\"\n");
        std::strcpy(Script.StartScriptName, "Start");
        ASSERT_TRUE(LoadScriptByStub("Extras", 6, "", nullptr, 0));
        Script.WaitState = WaitNone;
        ASSERT_TRUE(ListShown());
        StartFirstScene();
        ASSERT_TRUE(PageOut());
        ASSERT_GT(SignInk(Frame()), 20) << "the replayed scene shows its sign";

        (this->*c.Leave)();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(PageOut());
        ASSERT_STREQ(Script.ScriptName, "Start");
        EXPECT_EQ(SignInk(Frame()), 0) << "on the title page";
        Click(400, 300);
        Pass(1);
        ASSERT_TRUE(PageOut());
        ASSERT_STREQ(Script.ScriptName, "Game");
        EXPECT_EQ(SignInk(Frame()), 0) << "on a new game's first page";
    }
}

// A replayed scene that sets a right-click script of its own, bans loading,
// rings a looping bell, speaks and plays other music leaves none of it
// behind when the player leaves it early: the event scripts and LoadAllowed
// are those of the replay start (the game screen's bar offers load again and
// a right click on the page hides the window), the bell and the voice stop
// and the music of the start is asked for again. A scene left early that
// started no sound of its own leaves the game's looping wind and its music
// playing on without a break; a scene played to its end gives back the event
// scripts and LoadAllowed too.
TEST_F(ReplayExitTest, AReplayLeavesNoRightClickScriptLoadBanOrSoundsBehind) {
    const std::string sounding =
        "scene:\nSetEventScript 0, \"Memory\", \"aside\"\nAllowLoad 0\nPlayBgm 4, 1\n"
        "PlaySoundEffect 128, 1, \"Bell\"\nPlayVoice 128, 0, \"Line\"\n"
        "ShowMessage \"In the replay\"\nWaitClick\nEndReplay\n"
        "aside:\nShowMessage \"Aside\"\nWaitClick\nRestoreScene\nReturn\n";
    struct Case {
        const char* Name;
        std::string Scene;
        bool Early;
        bool OwnSounds;
    };
    const Case cases[] = {
        {"left early, its sounds playing", sounding, true, true},
        {"left early, no sound of its own",
         "scene:\nShowMessage \"In the replay\"\nWaitClick\nEndReplay\n", true, false},
        {"played to its end", sounding, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        StartSounds();
        if (HasFatalFailure()) return;
        Write("Extras", "SetEventScript 1, \"Extras\", \"kept\"\nAllowLoad 1\nPlayBgm 2, 2\n"
                        "PlaySoundEffect 128, 1, \"Wind\"\n"
                        "list:\nShowMessage \"Menu\"\nOpenReplayList\nWaitClick\nGoto \"list\"\n");
        Write("Memory", c.Scene);
        ASSERT_TRUE(LoadScriptByStub("Extras", 6, "", nullptr, 0));
        Script.WaitState = WaitNone;
        ASSERT_TRUE(ListShown());
        EventScript events[EventScriptCount];
        std::memcpy(events, EventScriptTable, sizeof events);
        ASSERT_EQ(EventScriptTable[0].Present, 0);
        ASSERT_EQ(LoadAllowed, 1);
        ASSERT_EQ(BgmState.playingTrack, 2);
        CBgmStream* music = SoundObjects.bgmStream;
        CSoundBuffer* wind = SoundObjects.soundEffect;
        ASSERT_NE(music, nullptr);
        ASSERT_NE(wind, nullptr);

        StartFirstScene();
        ASSERT_EQ(ReplayState.Active, 1);
        ASSERT_TRUE(PageOut());
        if (c.OwnSounds) {
            ASSERT_EQ(EventScriptTable[0].Present, 1);
            ASSERT_EQ(LoadAllowed, 0);
            ASSERT_NE(SoundObjects.soundEffect, nullptr);
            ASSERT_EQ(SoundObjects.soundEffect->IsPlaying(), 1);
            ASSERT_NE(SoundObjects.voice, nullptr);
            ASSERT_EQ(SoundObjects.voice->IsPlaying(), 1);
            ASSERT_EQ(BgmState.playingTrack, 4);
        }

        if (c.Early) {
            // Shift hides the window (a right click would run the scene's
            // aside), a click leaves.
            Key(true, SDLK_LSHIFT, false, KMOD_LSHIFT);
            Key(false, SDLK_LSHIFT);
            Pass(0);
            ASSERT_EQ(Scene.Display.MessageWindowShown, 0);
        }
        Click(400, 300);
        Pass(1);
        ASSERT_TRUE(ListShown());
        EXPECT_EQ(ReplayState.Active, 0);
        EXPECT_EQ(std::memcmp(EventScriptTable, events, sizeof events), 0)
            << "entry 0 present: " << EventScriptTable[0].Present << " "
            << EventScriptTable[0].Label;
        EXPECT_EQ(LoadAllowed, 1);
        if (c.Early) {
            if (c.OwnSounds) {
                EXPECT_EQ(SoundObjects.soundEffect, nullptr) << "the bell rings on";
                EXPECT_EQ(SoundObjects.voice, nullptr) << "the voice speaks on";
            } else {
                EXPECT_EQ(SoundObjects.soundEffect, wind);
                EXPECT_TRUE(wind == SoundObjects.soundEffect && wind->IsPlaying())
                    << "the game's wind stopped";
            }
            EXPECT_EQ(BgmState.requestedTrack, 2);
            EXPECT_EQ(BgmState.kind, BgmLoop);
            EXPECT_EQ(BgmState.playingTrack, 2) << "the music manager plays another track";
            EXPECT_TRUE(SoundObjects.bgmStream && SoundObjects.bgmStream->IsPlaying());
            if (!c.OwnSounds) {
                EXPECT_EQ(SoundObjects.bgmStream, music) << "the music broke off";
            }
        }

        // The list closed: the game's page, whose bar offers load, and whose
        // right click hides the window as it did before the replay.
        RightClick(400, 300);
        Pass(1);
        ASSERT_TRUE(PageOut());
        EXPECT_STREQ(Script.ScriptName, "Extras");
        EXPECT_TRUE(Offered(4)) << "the bar offers no load";
        RightClick(400, 300);
        Pass(1);
        EXPECT_EQ(Scene.Display.MessageWindowShown, 0);
        EXPECT_EQ(EventCall.Flag, 0) << "a right click ran " << Script.ScriptName;
        EXPECT_STREQ(Script.ScriptName, "Extras");
        StopSounds();
    }
}

// A replay started from a script whose name is longer than the 8 bytes its
// return point keeps is refused with the box naming that script: the list
// stays as it was, nothing of the scene runs, and closing the list goes on
// in the script it was opened from.
TEST_F(ReplayExitTest, ARefusedReplayRunsNothingOfItsScene) {
    Write("ninechars", "OpenReplayList\nSetVar 1, 1\nWaitClick\n");
    Write("Memory", "scene:\nSetVar 2, 2\nShowMessage \"In the replay\"\nWaitClick\n"
                    "EndReplay\nSetVar 3, 3\nWaitClick\n");
    ASSERT_TRUE(LoadScriptByStub("ninechars", 9, "", nullptr, 0));
    Script.WaitState = WaitNone;
    ASSERT_TRUE(ListShown());

    testing::internal::CaptureStderr();
    StartFirstScene();
    Pass(4);
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("ninechars"), std::string::npos) << printed;
    EXPECT_EQ(ReplayState.Active, 0);
    EXPECT_TRUE(ShownScreenKind() == ScreenReplay && ScreenStackSteady());
    EXPECT_EQ(ScreenStack.TopIndex, 1);
    EXPECT_EQ(ListView.SelectedRow, 1) << "the selection stays";
    EXPECT_TRUE(Offered(83));
    EXPECT_STREQ(Script.ScriptName, "ninechars");

    RightClick(400, 300);
    Pass(1);
    ASSERT_TRUE(PageOut());
    EXPECT_STREQ(Script.ScriptName, "ninechars");
    EXPECT_EQ(VariableTable[1], 1);
    EXPECT_EQ(VariableTable[2], 0) << "the scene ran";
    EXPECT_EQ(VariableTable[3], 0) << "the story ran on past the scene";
    EXPECT_EQ(ScreenStack.TopIndex, 0);
}

} // namespace
