// A scene replay left before its end, through the real window: a right
// click hides the message window, the next left click leaves the replay.
// The replay is then over: the list comes back with its own buttons, and
// closing it goes on in the script the list was opened from. A replay the
// engine refuses to start runs nothing of its scene.
#include "tests/input/input_fixture.h"

#include "platform/shared_int.h"
#include "screens/buttons.h"
#include "screens/screen_records.h"
#include "screens/screen_stack.h"
#include "script/jumps.h"
#include "script/replay_table.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "shell/frame_driver.h"
#include "tools/bsasm/assembler.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The replay list's page buttons 10 and 14 and its start button 83, 112 x 28
// at (100, 500), (300, 500) and (500, 500); every other id on no screen.
std::string ReplayLayout() {
    std::string text = "buttons\n";
    char line[200];
    for (int id = 0; id <= 88; ++id) {
        int x = id == 10 ? 100 : id == 14 ? 300 : id == 83 ? 500 : -1;
        if (x >= 0)
            std::snprintf(line, sizeof line,
                          "button owner=3 texture=1 normal=0,0,112,28 at=%d,500 hit=0,0,112,28 "
                          "hover=0,0,112,28\n",
                          x);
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
