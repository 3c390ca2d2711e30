// The message loop's own passes over a plain timed wait, on a real window
// with the real 10 ms timer: a still picture that only waits for time to pass
// costs a pass when the wait ends and one every quarter second, not one a
// tick; and the pass that lets the script go on comes with the tick that ends
// the wait, not at the next quarter second.
#include "tests/screens/screens_fixture.h"

#include "platform/shared_int.h"
#include "platform/win32.h"
#include "scene/transition_state.h"
#include "script/interpreter.h"
#include "script/script_state.h"
#include "shell/frame_driver.h"

#include <algorithm>
#include <chrono>

namespace {

class LoopPaceTest : public ScreensTest {
protected:
    static void SetUpTestSuite() {
        WithDisplay = true;
        ScreensTest::SetUpTestSuite();
    }
};

TEST_F(LoopPaceTest, APlainWaitSleepsUntilTheTickThatEndsIt) {
    // Three waits of 30 ticks, then one that outlasts the test.
    constexpr int WaitTicks = 30, Waits = 3;
    Install("Wait 30\nWait 30\nWait 30\nWait 60000\n");
    SharedStore(AppActive, 1);
    ExecuteInstruction();
    ASSERT_EQ(Script.WaitState, WaitTimer);
    ASSERT_EQ(Transition.Kind, TransitionNone);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    int startedAt = SharedLoad(TickCount);
    UINT timer = timeSetEvent(10, 1, TickTimerCallback, 0, TIME_PERIODIC);
    ASSERT_NE(0u, timer);
    int passes = 0, ended = 0, latest = 0;
    bool waiting = true;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ended < Waits && std::chrono::steady_clock::now() < giveUp) {
        MessageLoop(0);
        ++passes;
        const bool nowWaiting = Script.WaitState == WaitTimer;
        if (waiting && !nowWaiting) {
            latest = std::max(latest, SharedLoad(TickCount) - startedAt - WaitTicks);
            ++ended;
        } else if (!waiting && nowWaiting) {
            startedAt = SharedLoad(TickCount);
        }
        waiting = nowWaiting;
    }
    EXPECT_EQ(TIMERR_NOERROR, timeKillEvent(timer));
    ASSERT_EQ(ended, Waits) << "the waits never ended";
    // A pass a tick would be 90; the frame changes with none of them. Each
    // wait's first passes draw the picture, then the loop sleeps.
    EXPECT_LE(passes, 30);
    // The pass that ended each wait ran within a few ticks of its end: a loop
    // that slept in quarter seconds instead would be up to 25 ticks late.
    EXPECT_GE(latest, 0);
    EXPECT_LE(latest, 10);
}

} // namespace
