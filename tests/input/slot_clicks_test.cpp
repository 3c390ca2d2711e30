// Clicks on the save and load screens' slots through the real window, as an
// impatient player makes them: the script opens the screen right after the
// click that ended the page, so the pointer rests on a slot plate while the
// screen opens. A slot acts only once its screen is fully open, and only the
// slot under the pointer then. Skip and auto mode, which click for the player
// on the game screen, never act on a slot.
#include "tests/input/input_fixture.h"

#include "input/menu_command.h"
#include "input/text_input.h"
#include "platform/shared_int.h"
#include "save/save_slots.h"
#include "save/save_writer.h"
#include "screens/buttons.h"
#include "screens/choice_plates.h"
#include "screens/frame_composer.h"
#include "screens/screen_stack.h"
#include "script/choice_state.h"
#include "script/interpreter.h"
#include "script/jumps.h"
#include "script/links.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "shell/frame_driver.h"
#include "shell/startup.h"
#include "tools/bsasm/assembler.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// The message window (panel 2) at (32, 440); the slot plates 20-24 of
// 700 x 80 at (50, 80 + 90 k); on the game screen's bar the auto (1) and skip
// (2) buttons, 112 x 28 at (680, 182) and (680, 214); no other buttons.
std::string SlotLayout() {
    std::string text = "buttons\n";
    for (int id = 0; id <= 88; ++id) {
        if (id == 1 || id == 2)
            text += "button owner=0 texture=1 normal=0,0,112,28 at=680," +
                    std::to_string(150 + 32 * id) + " hit=0,0,112,28 hover=0,0,112,28\n";
        else
            text += "button owner=200\n";
    }
    text += "panels\n";
    char line[160];
    for (int k = 0; k < 25; ++k) {
        if (k == 2)
            std::snprintf(line, sizeof line, "panel id=2 texture=0 source=0,0,736,130 at=32,440\n");
        else if (k >= 20)
            std::snprintf(line, sizeof line, "panel id=%d texture=0 source=0,0,700,80 at=50,%d\n",
                          k, 80 + 90 * (k - 20));
        else
            std::snprintf(line, sizeof line, "panel id=%d texture=0 source=0,0,0,0 at=0,0\n", k);
        text += line;
    }
    return text;
}

// Over the plate of the first slot row.
constexpr int SlotX = 400;
constexpr int SlotY = 120;

class SlotClickTest : public InputTest {
public:
    void SetUp() override {
        InputTest::SetUp();
        UseLayout(SlotLayout());
        BuildButtonTable(); // the game screen's bar from this layout
        std::filesystem::remove_all(Root + "/SAVE");
        std::filesystem::create_directories(Root + "/SAVE");
        Scene.Display.SystemButtons = 1;
        SkipAllowed = 1;
        StringInput.Active = 0;
        std::memset(CommentInput.Text, 0, sizeof CommentInput.Text);
    }

    void TearDown() override {
        StopTickTimer();
        CommentInput.Active = 0;
        SetImeEnabled(0);
        InputTest::TearDown();
    }

    // Game.bin of the game folder, run from its start up to its first page end.
    void StartGame(const std::string& text) {
        std::string error;
        ASSERT_EQ(AssembleScriptFile(text, Root + "/SCRIPT/Game.bin", 0, &error), 1) << error;
        ASSERT_TRUE(LoadScriptByStub("Game", 4, "", nullptr, 0));
        Script.WaitState = WaitNone;
        SetSaveAllowed(1);
        ASSERT_TRUE(PassUntil(WaitClick));
    }

    // The page's click at the slot's place: the script opens the screen of
    // kind, whose opening then starts with the pointer resting there.
    void ClickIntoTheOpening(int kind) {
        MouseMove(SlotX, SlotY);
        Pass(0);
        Click(SlotX, SlotY);
        Pass(1);
        for (int i = 0; i < 40 && !(ShownScreenKind() == kind && AnimationPhases.Screen == 1);
             ++i) {
            Ticks(5);
            Pass(1);
        }
        ASSERT_EQ(ShownScreenKind(), kind);
        ASSERT_EQ(AnimationPhases.Screen, 1) << "the opening has begun";
        ASSERT_GT(SharedLoad(AnimationTimers.Screen), 0);
    }

    // The shown save or load screen has played its opening to the end.
    static bool SlotScreenSteady() {
        return ScreenStackSteady() && AnimationPhases.Screen == 1 &&
               SharedLoad(AnimationTimers.Screen) == 0;
    }

    // The rest of the opening runs to its end.
    void OpenFully() {
        Ticks(130);
        Pass(2);
        ASSERT_EQ(SharedLoad(AnimationTimers.Screen), 0);
    }

    std::string SlotFile(int slot) {
        char name[32];
        std::snprintf(name, sizeof name, "/SAVE/Save%02d.dat", slot);
        return Root + name;
    }

    static std::string FileBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The bar's button at (680, y): the pointer brings the bar out in the
    // bottom-right corner, moves onto the button once the bar is active and
    // clicks it.
    void ClickBarButton(int y) {
        MouseMove(790, 590);
        Pass(0);
        for (int i = 0; i < 40 && !ButtonsActive; ++i) {
            Ticks(5);
            Pass(1);
        }
        ASSERT_EQ(ButtonsActive, 1) << "the bar came out";
        MouseMove(700, y + 10);
        Pass(0);
        Click(700, y + 10);
        Pass(0);
    }
};

TEST_F(SlotClickTest, ClicksDuringTheSaveScreensOpeningSaveNothing) {
    StartGame("WaitClick\nOpenSaveScreen\nWaitClick\n");
    ClickIntoTheOpening(ScreenSave);
    for (int i = 0; i < 3; ++i) {
        Ticks(20);
        Click(SlotX, SlotY);
        Pass(1);
    }
    EXPECT_EQ(CommentInput.Active, 0) << "no comment opened during the opening";
    EXPECT_FALSE(std::filesystem::exists(SlotFile(1))) << "the slot file is untouched";

    // Fully open, the slot under the resting pointer takes the clicks: the
    // first opens its comment, the second saves.
    OpenFully();
    Click(SlotX, SlotY);
    Pass(1);
    EXPECT_EQ(CommentInput.Active, 1);
    EXPECT_EQ(CommentInput.Slot, 1);
    Click(SlotX, SlotY);
    Pass(1);
    EXPECT_EQ(CommentInput.Active, 0);
    EXPECT_TRUE(std::filesystem::exists(SlotFile(1)));
}

TEST_F(SlotClickTest, AClickDuringTheLoadScreensOpeningLoadsNothing) {
    StartGame("SetVar 5, 11\nWaitClick\nOpenLoadScreen\nWaitClick\n");
    ASSERT_EQ(WriteSaveFile(1), 1);
    VariableTable[5] = 99;
    ClickIntoTheOpening(ScreenLoad);
    ASSERT_EQ(SaveSlotTable[1].Exists, 1);
    // The file goes away behind the listed slot, so that a load the click
    // started shows its deleted-data box at once (instead of running its
    // crossfades on a tick that this part of the test does not run).
    const std::string kept = SlotFile(1) + ".kept";
    ASSERT_EQ(std::rename(SlotFile(1).c_str(), kept.c_str()), 0);
    const std::string log = Root + "/boxes.log";
    std::remove(log.c_str());
    setenv("BRIVALTE_DIALOG_LOG", log.c_str(), 1);
    Ticks(20);
    Click(SlotX, SlotY);
    Pass(1);
    unsetenv("BRIVALTE_DIALOG_LOG");
    EXPECT_FALSE(std::filesystem::exists(log)) << "a load was tried";
    EXPECT_EQ(VariableTable[5], 99) << "nothing was loaded";
    EXPECT_EQ(ShownScreenKind(), ScreenLoad);
    ASSERT_EQ(std::rename(kept.c_str(), SlotFile(1).c_str()), 0);

    // A click on the open screen loads the game under the pointer; its
    // crossfades run on the real tick.
    OpenFully();
    TickTimerId = timeSetEvent(10, 1, TickTimerCallback, 0, TIME_PERIODIC);
    ASSERT_NE(TickTimerId, 0u);
    Click(SlotX, SlotY);
    Pass(1);
    StopTickTimer();
    EXPECT_EQ(VariableTable[5], 11);
    EXPECT_EQ(ShownScreenKind(), ScreenGame);
}

// The pointer moved during the opening: the slot hovered when the screen
// came up is not the one a click on the open screen takes.
TEST_F(SlotClickTest, TheOpenScreenTakesTheSlotUnderThePointerNow) {
    StartGame("WaitClick\nOpenSaveScreen\nWaitClick\n");
    ClickIntoTheOpening(ScreenSave);
    MouseMove(SlotX, SlotY + 180); // the third row's plate
    Pass(0);
    OpenFully();
    Click(SlotX, SlotY + 180);
    Pass(1);
    EXPECT_EQ(CommentInput.Active, 1);
    EXPECT_EQ(CommentInput.Slot, 3);
}

// Every way the player sets the story going on by itself, from a page end:
// the script's next pages pass and it opens the save screen (its save point)
// under the resting pointer, over a save the player made before. Neither
// skip nor auto mode opens a slot's comment or writes a slot, whichever row
// the pointer rests on; both end on the screen, as they end at a choice, so
// that the player's own first click on a slot opens its comment.
TEST_F(SlotClickTest, SkipAndAutoModeWriteNoSlotOfTheSaveScreenTheScriptOpens) {
    enum class How { TabKey, NextChoiceItem, SkipButton, HeldCtrl, AutoButton };
    struct Case {
        const char* What;
        How Start;
    };
    const Case cases[] = {
        {"Tab", How::TabKey},
        {"the menu's next-choice item", How::NextChoiceItem},
        {"the skip button", How::SkipButton},
        {"Ctrl held down", How::HeldCtrl},
        {"the auto button", How::AutoButton},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        SetUp();
        StartGame("WaitClick\nWaitClick\nWaitClick\nOpenSaveScreen\nWaitClick\n");
        VariableTable[5] = 11;
        ASSERT_EQ(WriteSaveFile(1), 1);
        FlushSaveWrites();
        const std::string saved = FileBytes(SlotFile(1));
        ASSERT_FALSE(saved.empty());
        // Anything saved from here on differs from that save.
        VariableTable[5] = 99;

        switch (c.Start) {
        case How::TabKey:
            Key(true, SDLK_TAB);
            Key(false, SDLK_TAB);
            break;
        case How::NextChoiceItem:
            ClickMenuItem(false, 3); // "次の選択肢(TAB)"
            break;
        case How::SkipButton:
            ClickBarButton(214);
            break;
        case How::HeldCtrl:
            Key(true, SDLK_LCTRL);
            break;
        case How::AutoButton:
            ClickBarButton(182);
            break;
        }
        MouseMove(SlotX, SlotY);
        Pass(0);
        ASSERT_TRUE(SkipMode != 0 || AutoMode != 0);

        // The pages pass (auto mode waits 3 s on each) and the save screen
        // opens fully; held Ctrl repeats its key about every other frame.
        auto run = [&](int passes) {
            for (int i = 0; i < passes; ++i) {
                if (c.Start == How::HeldCtrl && i % 4 == 3) Key(true, SDLK_LCTRL, true);
                Ticks(10);
                Pass(1);
            }
        };
        for (int i = 0; i < 150 && !(ShownScreenKind() == ScreenSave && SlotScreenSteady()); ++i)
            run(1);
        ASSERT_EQ(ShownScreenKind(), ScreenSave);
        ASSERT_TRUE(SlotScreenSteady());
        run(20);
        // The pointer moves on to the third row and rests there.
        MouseMove(SlotX, SlotY + 180);
        Pass(0);
        run(20);
        if (c.Start == How::HeldCtrl) Key(false, SDLK_LCTRL);
        Pass(0);
        FlushSaveWrites();

        EXPECT_EQ(CommentInput.Active, 0) << "a comment opened by itself";
        EXPECT_TRUE(FileBytes(SlotFile(1)) == saved)
            << "the save under the pointer was overwritten";
        EXPECT_FALSE(std::filesystem::exists(SlotFile(3))) << "a slot was written";
        EXPECT_EQ(SkipMode, 0);
        EXPECT_EQ(AutoMode, 0);
        EXPECT_EQ(ShownScreenKind(), ScreenSave);

        Click(SlotX, SlotY + 180);
        Pass(1);
        EXPECT_EQ(CommentInput.Active, 1) << "the player's first click opens the comment";
        EXPECT_EQ(CommentInput.Slot, 3);
    }
}

// The load screen the script opens: skip and auto mode load nothing from
// the slot under the pointer.
TEST_F(SlotClickTest, SkipAndAutoModeLoadNothingOnTheLoadScreenTheScriptOpens) {
    for (int autoMode : {0, 1}) {
        SCOPED_TRACE(autoMode ? "auto mode" : "skip mode");
        SetUp();
        StartGame("WaitClick\nOpenLoadScreen\nWaitClick\n");
        VariableTable[5] = 11;
        ASSERT_EQ(WriteSaveFile(1), 1);
        FlushSaveWrites();
        VariableTable[5] = 99;
        ClickBarButton(autoMode ? 182 : 214);
        MouseMove(SlotX, SlotY);
        Pass(0);
        ASSERT_TRUE(SkipMode != 0 || AutoMode != 0);
        auto run = [this](int passes) {
            for (int i = 0; i < passes; ++i) {
                Ticks(10);
                Pass(1);
            }
        };
        for (int i = 0; i < 100 && ShownScreenKind() != ScreenLoad; ++i) run(1);
        ASSERT_EQ(ShownScreenKind(), ScreenLoad);
        ASSERT_EQ(SaveSlotTable[1].Exists, 1);
        // The file goes away behind the listed slot: a load started now shows
        // its deleted-data box at once instead of running its crossfades.
        const std::string kept = SlotFile(1) + ".kept";
        ASSERT_EQ(std::rename(SlotFile(1).c_str(), kept.c_str()), 0);
        const std::string log = Root + "/boxes.log";
        std::remove(log.c_str());
        setenv("BRIVALTE_DIALOG_LOG", log.c_str(), 1);
        for (int i = 0; i < 100 && !SlotScreenSteady(); ++i) run(1);
        ASSERT_TRUE(SlotScreenSteady());
        run(40);
        unsetenv("BRIVALTE_DIALOG_LOG");
        EXPECT_FALSE(std::filesystem::exists(log)) << "a load was tried";
        EXPECT_EQ(VariableTable[5], 99) << "a game was loaded";
        EXPECT_EQ(ShownScreenKind(), ScreenLoad);
        EXPECT_EQ(SkipMode, 0);
        EXPECT_EQ(AutoMode, 0);
        ASSERT_EQ(std::rename(kept.c_str(), SlotFile(1).c_str()), 0);
    }
}

} // namespace
