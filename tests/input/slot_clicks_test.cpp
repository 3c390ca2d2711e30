// Clicks on the save and load screens' slots through the real window, as an
// impatient player makes them: the script opens the screen right after the
// click that ended the page, so the pointer rests on a slot plate while the
// screen opens. A slot acts only once its screen is fully open, and only the
// slot under the pointer then.
#include "tests/input/input_fixture.h"

#include "input/text_input.h"
#include "platform/shared_int.h"
#include "save/save_slots.h"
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
#include <string>

namespace {

// The message window (panel 2) at (32, 440); the slot plates 20-24 of
// 700 x 80 at (50, 80 + 90 k); no buttons.
std::string SlotLayout() {
    std::string text = "buttons\n";
    for (int id = 0; id <= 88; ++id) text += "button owner=200\n";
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

} // namespace
