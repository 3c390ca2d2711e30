// The wait and timing opcodes, stepped by the real frame driver and tick.
#include <string>

#include "platform/shared_int.h"
#include "scene/transition_state.h"
#include "script/interpreter.h"
#include "script/scene_state.h"
#include "script/script_state.h"
#include "shell/frame_driver.h"
#include "sound/sound_system.h"
#include "tests/script/script_fixture.h"

namespace {

class WaitTest : public ScriptTest {
protected:
    void Run(const std::string& text) {
        Install(text);
        Script.WaitState = WaitNone;
        ExecuteInstruction();
    }
    // Frame-driver passes (each with one timer tick) until the script runs
    // again; returns the ticks that took, or -1 after limit.
    int TicksUntilRunning(int limit) {
        for (int ticks = 0; ticks <= limit; ++ticks) {
            if (Script.WaitState != WaitNone) StepWaitState();
            if (Script.WaitState == WaitNone) return ticks;
            OnTimerTick();
        }
        return -1;
    }
};

TEST_F(WaitTest, TimedWaits) {
    struct Case {
        const char* text;
        int skipMode;
        int clickSkip;
        int ticks; // the countdown started
    } cases[] = {
        {"Wait 100", 0, 0, 100}, {"Wait 100", 1, 0, 0},       {"Wait 100", 0, 1, 0},
        {"Wait 0", 0, 0, 0},     {"Wait 65535", 0, 0, 65535},
    };
    for (const Case& c : cases) {
        SkipMode = c.skipMode;
        Script.ClickSkip = c.clickSkip;
        Transition.Kind = 5;
        Run(c.text);
        EXPECT_EQ(Script.WaitState, WaitTimer) << c.text;
        EXPECT_EQ(Transition.Kind, TransitionNone);
        EXPECT_EQ(Transition.Total, c.ticks) << c.text;
        EXPECT_EQ(SharedLoad(Transition.Remaining), c.ticks) << c.text;
        if (c.ticks <= 100) {
            EXPECT_EQ(TicksUntilRunning(200), c.ticks) << c.text;
        }
        EXPECT_EQ(Script.Position, 3);
    }
}

TEST_F(WaitTest, CountdownStandsStillWhileInactive) {
    Run("Wait 10");
    SharedStore(AppActive, 0);
    for (int i = 0; i < 50; ++i) OnTimerTick();
    EXPECT_EQ(SharedLoad(Transition.Remaining), 10);
    SharedStore(AppActive, 1);
    EXPECT_EQ(TicksUntilRunning(100), 10);
}

TEST_F(WaitTest, SoundVoiceAndTickWaits) {
    ASSERT_EQ(SoundObjects.voice, nullptr);
    ASSERT_EQ(SoundObjects.soundEffect, nullptr);
    struct Case {
        const char* text;
        int state;  // the wait state the opcode leaves
        int ticks;  // ticks until the script runs again
        int length; // bytes of the instruction
    } cases[] = {
        {"WaitSoundEffect", WaitSoundEffect, 0, 1}, {"WaitVoice", WaitVoice, 0, 1},
        {"WaitIfVoice 300", WaitNone, 0, 3}, // no voice object: no wait at all
        {"ResetTicks", WaitSoundEffect, 0, 1},      {"WaitUntil 25", WaitTick, 25, 5},
        {"WaitUntil -5", WaitTick, 0, 5},
    };
    for (const Case& c : cases) {
        SharedStore(TickCount, 0);
        SharedStore(Transition.Remaining, 7);
        Run(c.text);
        EXPECT_EQ(Script.WaitState, c.state) << c.text;
        EXPECT_EQ(Script.Position, c.length) << c.text;
        EXPECT_EQ(TicksUntilRunning(100), c.ticks) << c.text;
    }
    EXPECT_EQ(SharedLoad(Transition.Remaining), 7); // WaitIfVoice left the countdown alone
    SharedStore(TickCount, 900);
    Run("ResetTicks");
    EXPECT_EQ(SharedLoad(TickCount), 0);
    Run("WaitUntil 40");
    EXPECT_EQ(Script.WaitTarget, 40);
}

TEST_F(WaitTest, DuringASearchOnlyTheOperandsAreRead) {
    for (const char* text : {"Wait 100", "WaitSoundEffect", "WaitVoice", "WaitIfVoice 3",
                             "ResetTicks", "WaitUntil 9"}) {
        SharedStore(TickCount, 123);
        Install(text);
        Script.LabelSearch = 1;
        ExecuteInstruction();
        EXPECT_EQ(Script.WaitState, WaitNone) << text;
        EXPECT_EQ(SharedLoad(TickCount), 123) << text;
        EXPECT_EQ(Script.Position, Script.Length) << text;
        Script.LabelSearch = 0;
    }
}

} // namespace
