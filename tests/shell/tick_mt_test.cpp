// The real 10 ms timer thread against a main thread that stores countdowns
// at the same time: no store may be lost to a stale decrement.
#include "tests/shell/driver_state.h"

#include "platform/shared_int.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(ShellTickTest, CountdownsStoredWhileTheTimerRunsAreNeverLost) {
    ResetDriverState();
    // The timer at its finest period, so that stores and decrements meet often.
    UINT timer = timeSetEvent(1, 1, TickTimerCallback, 0, TIME_PERIODIC);
    ASSERT_NE(0u, timer);
    int* countdowns[] = {&Transition.Remaining,      &MessageRun.RevealRemaining,
                         &AnimationTimers.Screen,    &AnimationTimers.Overlay,
                         &AnimationTimers.ButtonBar, &AnimationTimers.GlossaryPanel};
    int lost = 0;
    for (int round = 1; round <= 3000; ++round) {
        // Each round stores a value far from the last one: a decrement that
        // worked on the old value would bring it back into the old range.
        int stored = round * 100000;
        for (int* countdown : countdowns) SharedStore(*countdown, stored);
        SharedStore(Scene.Wave.Remaining, static_cast<std::uint16_t>(60000));
        if (round % 16 == 0) Sleep(1);
        for (int* countdown : countdowns) {
            int now = SharedLoad(*countdown);
            if (now > stored || now < stored - 50000) ++lost;
        }
        std::uint16_t wave = SharedLoad(Scene.Wave.Remaining);
        if (wave > 60000 || wave < 10000) ++lost;
    }
    EXPECT_EQ(TIMERR_NOERROR, timeKillEvent(timer));
    EXPECT_EQ(0, lost);
    EXPECT_GT(SharedLoad(TickCount), 0) << "the timer ran";

    // While inactive the timer thread leaves everything alone.
    SharedStore(AppActive, 0);
    int ticks = SharedLoad(TickCount);
    SharedStore(AnimationTimers.Screen, 100);
    timer = timeSetEvent(1, 1, TickTimerCallback, 0, TIME_PERIODIC);
    Sleep(50);
    timeKillEvent(timer);
    EXPECT_EQ(ticks, SharedLoad(TickCount));
    EXPECT_EQ(100, SharedLoad(AnimationTimers.Screen));
    ResetDriverState();
}

} // namespace

// The tick count runs past the int range after some 248 days of ticking: the
// shared add wraps like the counter itself, with no signed overflow (which
// the undefined-behaviour sanitizer would stop on).
TEST(ShellTickTest, SharedAddWrapsAtTheEndOfTheRange) {
    int count = INT_MAX;
    EXPECT_EQ(SharedAdd(count, 1), INT_MIN);
    EXPECT_EQ(count, INT_MIN);
    unsigned short wave = 0;
    EXPECT_EQ(SharedAdd(wave, -1), 0xFFFF);
    EXPECT_EQ(wave, 0xFFFF);
}
