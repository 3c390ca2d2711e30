// The shared countdown of the screen animations turned around by the draws
// while the tick thread runs it down: the restart is one atomic step, so the
// value always stays within the animation's length and a turn-around never
// works on a stale value.
#include "tests/screens/screens_fixture.h"

#include "platform/shared_int.h"
#include "screens/frame_composer.h"
#include "shell/frame_driver.h"

#include <atomic>
#include <thread>

namespace {

class CountdownTest : public ScreensTest {};

TEST_F(CountdownTest, TurnAroundsRaceTheTickWithoutLosingIt) {
    SharedStore(AppActive, 1);
    AnimationTimers = AnimationCountdowns{};
    AnimationPhaseFlags phases = {};
    std::atomic<bool> stop{false};
    std::thread tick([&] {
        while (!stop.load()) OnTimerTick();
    });
    int outside = 0;
    for (int i = 0; i < 200000; ++i) {
        int c = (i & 1) ? BeginClosing(&phases.Screen, &AnimationTimers.Screen, 50)
                        : BeginOpening(&phases.Screen, &AnimationTimers.Screen, 50);
        outside += c < 0 || c > 50;
    }
    stop.store(true);
    tick.join();
    EXPECT_EQ(outside, 0);
    int left = SharedLoad(AnimationTimers.Screen);
    EXPECT_GE(left, 0);
    EXPECT_LE(left, 50);
    // With the tick stopped each turn-around is exact: c becomes 50 - c.
    SharedStore(AnimationTimers.Screen, 18);
    phases.Screen = 0;
    EXPECT_EQ(BeginOpening(&phases.Screen, &AnimationTimers.Screen, 50), 32);
    EXPECT_EQ(BeginOpening(&phases.Screen, &AnimationTimers.Screen, 50), 32); // already open
    EXPECT_EQ(BeginClosing(&phases.Screen, &AnimationTimers.Screen, 50), 18);
    EXPECT_EQ(phases.Screen, 0);
}

} // namespace
