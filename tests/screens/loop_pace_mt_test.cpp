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
    constexpr int WaitTicks = 60;
    Install("Wait 60\nWait 1\n");
    SharedStore(AppActive, 1);
    ExecuteInstruction();
    ASSERT_EQ(Script.WaitState, WaitTimer);
    ASSERT_EQ(Transition.Kind, TransitionNone);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    const int start = SharedLoad(TickCount);
    UINT timer = timeSetEvent(10, 1, TickTimerCallback, 0, TIME_PERIODIC);
    ASSERT_NE(0u, timer);
    int passes = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Script.WaitState == WaitTimer && std::chrono::steady_clock::now() < giveUp) {
        MessageLoop(0);
        ++passes;
    }
    const int endedAt = SharedLoad(TickCount);
    EXPECT_EQ(TIMERR_NOERROR, timeKillEvent(timer));
    ASSERT_NE(Script.WaitState, WaitTimer) << "the wait never ended";
    // A pass a tick would be 60; the frame changes with none of them. The
    // first passes draw the picture, then the loop sleeps in quarter seconds.
    EXPECT_LE(passes, 20);
    // The pass that ended the wait ran within a few ticks of its end (the
    // quarter second the loop may sleep is 25 ticks).
    EXPECT_GE(endedAt - start, WaitTicks);
    EXPECT_LE(endedAt - start, WaitTicks + 5);
}

} // namespace
