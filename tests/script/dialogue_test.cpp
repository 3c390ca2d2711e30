// A scripted dialogue from .bin files, from the boot program through the
// loads, the message lines, the history and the wait states, driven by the
// real frame-driver step and timer tick with clicks as the player gives them.
#include <cstring>
#include <string>

#include "platform/shared_int.h"
#include "scene/transition_state.h"
#include "script/backlog.h"
#include "script/interpreter.h"
#include "script/scene_state.h"
#include "script/script_scramble.h"
#include "script/script_state.h"
#include "shell/frame_driver.h"
#include "tests/script/script_fixture.h"

namespace {

class DialogueTest : public ScriptTest {
protected:
    // Frame passes (one timer tick each while a countdown runs) until the
    // script waits for a click, or with stopAtEnv until Env is loaded;
    // returns the ticks that passed, -1 if never.
    int RunToClick(int limit = 100000, bool stopAtEnv = false) {
        int ticks = 0;
        for (int pass = 0; pass < limit; ++pass) {
            // What the message window does each frame: a hidden window ends
            // its reveal at once.
            if (!Scene.Display.MessageWindowShown || !Scene.Display.MessageTextShown)
                SharedStore(MessageRun.RevealRemaining, 0);
            // And what the scene drawing does: a transition that ran out ends.
            if (Transition.Kind != TransitionNone && SharedLoad(Transition.Remaining) <= 0)
                Transition.Kind = TransitionNone;
            StepWaitState();
            if (Script.WaitState == WaitClick) return ticks;
            if (stopAtEnv && std::strcmp(Script.ScriptName, "Env") == 0) return ticks;
            if (Script.WaitState != WaitNone) {
                OnTimerTick();
                ++ticks;
            }
        }
        return -1;
    }
    // The player's click at a page end.
    void Click() {
        ASSERT_EQ(Script.WaitState, WaitClick);
        Script.ClickWait = 0;
        Script.WaitState = WaitNone;
    }
    std::string History(int back) { return BacklogRing.Entry(BacklogRing.Last - back).Text; }
};

TEST_F(DialogueTest, TwoScriptsPageByPage) {
    WriteScript("Env", R"(
        SetVar 5 3
        SetString 0 "Aki"
        SetSpeaker "$S0$"
        ShowMessage "I have $5$ ~apples=Gl:fruit~."
        WaitClick
        Wait 30
        ClearMessage 0
        ShowMessage "Second page"
        ShowMessage "second line"
        WaitClick
        LoadScript "Next" "Scene2"
    )");
    WriteScript("Next", R"(
        ShowMessage "never shown"
        scene2:
        SetSpeaker ""
        ShowMessage "In Next."
        WaitClick
    )",
                1);
    std::strcpy(Script.StartScriptName, "Env");
    ResetInterpreter(1);

    // The boot program loads Env; Env's first page reveals one line.
    ASSERT_GE(RunToClick(100000, true), 0);
    EXPECT_EQ(RunToClick(), 208);
    EXPECT_STREQ(Script.ScriptName, "Env");
    EXPECT_STREQ(Scene.Message.SpeakerName, "Aki");
    EXPECT_STREQ(Scene.Message.MessageLines[0], "I have 3 ~apples=Gl:fruit~.");
    EXPECT_EQ(Scene.Display.SpeakerPlateShown, 1);
    EXPECT_EQ(Scene.Display.MessageWindowShown, 1);
    EXPECT_EQ(Script.ClickWait, 1);
    EXPECT_EQ(History(0), " ");
    EXPECT_EQ(History(1), "I have 3 apples.");
    EXPECT_EQ(History(2), "Aki");
    EXPECT_EQ(BacklogRing.Entry(BacklogRing.Last - 2).Type, BacklogSpeaker);

    // The wait, then a page of two lines, each revealed in its turn.
    Click();
    EXPECT_EQ(RunToClick(), 30 + 208 + 208);
    EXPECT_STREQ(Scene.Message.MessageLines[0], "Second page");
    EXPECT_STREQ(Scene.Message.MessageLines[1], "second line");
    EXPECT_EQ(Scene.Message.LinesInUse, 2);
    EXPECT_EQ(History(1), "second line");
    EXPECT_EQ(History(2), "Second page");

    // The scrambled second script, found at its label by a search.
    Click();
    EXPECT_EQ(RunToClick(), 208);
    EXPECT_STREQ(Script.ScriptName, "Next");
    EXPECT_STREQ(Scene.Message.MessageLines[0], "In Next.");
    EXPECT_EQ(Scene.Message.SpeakerName[0], 0);
    EXPECT_EQ(Scene.Display.SpeakerPlateShown, 0);
    EXPECT_STREQ(Scene.LabelName, "scene2");
    EXPECT_EQ(History(1), "In Next.");
    EXPECT_GE(SharedLoad(TickCount), 3 * 208 + 30);
}

TEST_F(DialogueTest, MissingScriptEndsInTheStopProgram) {
    std::strcpy(Script.StartScriptName, "Nothing");
    ResetInterpreter(1);
    testing::internal::CaptureStderr();
    int ticks = RunToClick();
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_GE(ticks, 0);
    EXPECT_NE(printed.find("[No File]"), std::string::npos) << printed;
    ASSERT_EQ(Script.Length, 2);
    EXPECT_EQ(Script.Position, 1); // the stop program waits for the click
}

// Every fatal script error ends in the stop program; the player's click
// there brings the title back: the start script at its label "Logo".
TEST_F(DialogueTest, AClickAfterAFatalErrorReturnsToTheTitle) {
    WriteScript("Start", R"(
        ShowMessage "before the title"
        Logo:
        ClearMessage 0
        ShowMessage "Title"
        WaitClick
    )");
    // Twenty page ends: a whole group of 16 with its check byte.
    std::string pages;
    for (int i = 0; i < 20; ++i) pages += "WaitClick\n";
    std::vector<std::uint8_t> code = Assemble(pages);
    std::vector<std::uint8_t> broken(ScrambledSize(static_cast<int>(code.size())));
    ScrambleScript(code.data(), static_cast<int>(code.size()), broken.data());
    broken[2] ^= 0x01;
    WriteScriptBytes("Broken", broken);
    struct Case {
        const char* What;
        const char* Env;
        const char* Detail;
    } cases[] = {
        {"missing file", "LoadScript \"Missing\" \"\"", "[No File]"},
        {"damaged script", "LoadScript \"Broken\" \"\"", "[Sum Error"},
        {"bad label", "Goto \"nowhere\"", "[No Label]"},
        {"label missing from a loaded script", "LoadScript \"Start\" \"nowhere\"", "[No Label]"},
        {"return without a gosub", "Return", "[Stuck underflow]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        WriteScript("Env", std::string("SetTextSpeed 24\n") + c.Env);
        // As the start-up does: Env from its beginning, then every return to
        // the title runs Start.
        std::strcpy(Script.StartScriptName, "Env");
        ResetInterpreter(1);
        std::strcpy(Script.StartScriptName, "Start");
        testing::internal::CaptureStderr();
        ASSERT_GE(RunToClick(), 0);
        std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_NE(printed.find(c.Detail), std::string::npos) << printed;
        ASSERT_EQ(Script.Length, 2) << "the stop program waits for the click";
        Click();
        testing::internal::CaptureStderr();
        ASSERT_GE(RunToClick(), 0);
        printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed, "") << "no further box";
        EXPECT_STREQ(Script.ScriptName, "Start");
        EXPECT_STREQ(Scene.Message.MessageLines[0], "Title");
        EXPECT_EQ(QuitConfirm, 1) << "the quit question is back";
    }
}

} // namespace
