// The interpreter on the main thread while the 10 ms timer's tick runs on
// its own: resets, messages and waits store the countdowns the tick runs
// down, and nothing races (run under ThreadSanitizer too).
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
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

// The timer's tick on a thread of its own, run back to back; stopped and
// joined however the test ends, a failed assertion included.
class Ticker {
public:
    Ticker()
        : Thread([this] {
              while (!Stop.load()) OnTimerTick();
          }) {}
    ~Ticker() {
        Stop.store(true);
        Thread.join();
    }
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

private:
    std::atomic<bool> Stop{false}; // before Thread: set before the thread starts
    std::thread Thread;
};

TEST_F(InterpreterThreadsTest, ResetsMessagesAndWaitsWhileTheTimerTicks) {
    // Back to back the tick counts some hundred million ticks a second: a
    // count carried over from an earlier run in this process (a repeated
    // test) would soon pass the int range and turn negative.
    SharedStore(TickCount, 0);
    SharedStore(AppActive, 1);
    std::optional<Ticker> ticker(std::in_place);
    // Two more ticks than at the call: a whole tick ran after it. Waits with
    // a generous bound, as long as a loaded machine may keep the timer
    // thread from running; false when it never came.
    auto waitForATick = [] {
        const int from = SharedLoad(TickCount);
        for (int waited = 0; waited < 60000 && SharedLoad(TickCount) - from < 2; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return SharedLoad(TickCount) - from >= 2;
    };
    // The rounds run against a timer that is already ticking.
    ASSERT_TRUE(waitForATick()) << "the timer thread never ticked";
    auto run = [](int steps) {
        for (int step = 0; step < steps; ++step) {
            Script.WaitState = WaitNone;
            ExecuteInstruction();
        }
    };
    for (int round = 0; round < 300; ++round) {
        ResetInterpreter(round & 1);
        Install("ClearMessage 0\nShowMessage \"one line\"\nWait 500\nWaitUntil 3\nWaitClick");
        run(3);
        // Every round overlaps the tick, however the threads are scheduled:
        // it runs down the wait the main thread has just stored.
        ASSERT_TRUE(waitForATick()) << "the timer thread stopped ticking";
        EXPECT_LT(SharedLoad(Transition.Remaining), 500);
        run(2);
        // Whatever the tick did meanwhile, it never makes a count negative
        // and never brings back a count the main thread cleared.
        EXPECT_GE(SharedLoad(MessageRun.RevealRemaining), 0);
        EXPECT_GE(SharedLoad(Transition.Remaining), 0);
        SharedStore(Transition.Remaining, 0);
        EXPECT_EQ(SharedLoad(Transition.Remaining), 0);
        EXPECT_EQ(Script.WaitState, WaitClick);
    }
    ticker.reset();
    EXPECT_GT(SharedLoad(TickCount), 0);
}

} // namespace
