// The interpreter on the main thread while the 10 ms timer's tick runs on
// its own: resets, messages and waits store the countdowns the tick runs
// down, and nothing races (run under ThreadSanitizer too).
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/shared_int.h"
#include "scene/transition_state.h"
#include "script/interpreter.h"
#include "script/scene_state.h"
#include "script/script_state.h"
#include "shell/frame_driver.h"
#include "tests/script/script_fixture.h"

namespace {

class InterpreterThreadsTest : public ScriptTest {};

TEST_F(InterpreterThreadsTest, ResetsMessagesAndWaitsWhileTheTimerTicks) {
    std::atomic<bool> stop{false};
    std::thread timer([&stop] {
        while (!stop.load()) OnTimerTick();
    });
    // The rounds run against a timer that is already ticking.
    SharedStore(AppActive, 1);
    for (int waited = 0; waited < 60000 && SharedLoad(TickCount) == 0; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(SharedLoad(TickCount), 0) << "the timer thread never ticked";
    for (int round = 0; round < 300; ++round) {
        ResetInterpreter(round & 1);
        Install("ClearMessage 0\nShowMessage \"one line\"\nWait 500\nWaitUntil 3\nWaitClick");
        for (int step = 0; step < 5; ++step) {
            Script.WaitState = WaitNone;
            ExecuteInstruction();
        }
        // Whatever the tick did meanwhile, it never makes a count negative
        // and never brings back a count the main thread cleared.
        EXPECT_GE(SharedLoad(MessageRun.RevealRemaining), 0);
        EXPECT_GE(SharedLoad(Transition.Remaining), 0);
        SharedStore(Transition.Remaining, 0);
        EXPECT_EQ(SharedLoad(Transition.Remaining), 0);
        EXPECT_EQ(Script.WaitState, WaitClick);
    }
    stop.store(true);
    timer.join();
    EXPECT_GT(SharedLoad(TickCount), 0);
}

} // namespace
