// The right-click event script: a right click at a click wait runs the
// script's event handler over a kept scene and comes back to the wait it
// interrupted; one event call at a time; a full Gosub stack calls nothing.
#include "tests/input/input_fixture.h"

#include "input/mouse_input.h"
#include "save/scene_snapshot.h"
#include "script/jumps.h"
#include "script/scene_state.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "tools/bsasm/assembler.h"

#include <cstring>
#include <string>

namespace {

class RightClickScriptTest : public InputTest {
public:
    // Starts the script file Main made of text (the event's return goes back
    // into it by name).
    void StartMain(const std::string& text) {
        std::string error;
        ASSERT_EQ(AssembleScriptFile(text, Root + "/SCRIPT/Main.bin", 0, &error), 1) << error;
        Install("LoadScript \"Main\", \"\"\n");
    }
    // A right click, then passes until the script waits at a page end again
    // with no event call under way.
    void RightClickAndSettle() {
        RightClick(400, 300);
        Pass();
        for (int i = 0; i < 400; ++i) {
            if (Script.WaitState == WaitClick && !Script.LabelSearch && GosubStack.Depth == 0)
                break;
            Pass(1);
        }
    }
    // Runs the page's reveal out with a click: the script then waits at its
    // page end.
    void UpToThePageEnd() {
        ASSERT_TRUE(PassUntil(WaitTimer));
        Click(400, 300);
        Pass();
        ASSERT_TRUE(PassUntil(WaitClick));
    }
    void SetUp() override {
        InputTest::SetUp();
        std::string error;
        // The handler counts its calls in variable 5 and goes back.
        ASSERT_EQ(AssembleScriptFile("Label \"menu\"\nArithConst 0, 5, 1\nRestoreScene\nReturn\n",
                                     Root + "/SCRIPT/Events.bin", 0, &error),
                  1)
            << error;
        VariableTable[5] = 0;
        VariableTable[6] = 0;
    }
};

TEST_F(RightClickScriptTest, TheHandlerRunsAndTheClickWaitComesBack) {
    StartMain("SetEventScript 0, \"Events\", \"menu\"\n"
              "ShowMessage \"A page\"\nWaitClick\nSetVar 6, 1\nWaitClick\n");
    UpToThePageEnd();
    std::strcpy(Scene.Layers.Names[LayerShownBackground], "Room");
    // The handler runs, restores the scene and returns to the page's wait.
    RightClickAndSettle();
    EXPECT_EQ(VariableTable[5], 1);
    EXPECT_EQ(VariableTable[6], 0) << "back at the interrupted wait, not past it";
    EXPECT_EQ(GosubStack.Depth, 0);
    EXPECT_EQ(SceneSnapshot.Held, 0);
    EXPECT_STREQ(Scene.Layers.Names[LayerShownBackground], "Room");
    EXPECT_EQ(Scene.Display.MessageWindowShown, 1) << "the handler, not the window switch";
    // A second right click calls it again; a left click then goes on.
    RightClickAndSettle();
    EXPECT_EQ(VariableTable[5], 2);
    Click(400, 300);
    Pass();
    ASSERT_TRUE(PassUntil(WaitClick));
    EXPECT_EQ(VariableTable[6], 1);
}

TEST_F(RightClickScriptTest, AHeldSnapshotOrAFullStackCallsNothing) {
    StartMain("SetEventScript 0, \"Events\", \"menu\"\nShowMessage \"A page\"\nWaitClick\n");
    UpToThePageEnd();
    TakeSceneSnapshot(); // an event call under way
    RightClick(400, 300);
    Pass();
    EXPECT_EQ(VariableTable[5], 0);
    EXPECT_EQ(Script.WaitState, WaitClick);
    SceneSnapshot.Held = 0;

    GosubStack.Depth = GosubDepthLimit;
    CallRightClickScript("Events", "menu");
    EXPECT_EQ(GosubStack.Depth, GosubDepthLimit) << "nothing pushed";
    EXPECT_EQ(SceneSnapshot.Held, 0) << "no snapshot left held";
    GosubStack.Depth = 0;
}

} // namespace
