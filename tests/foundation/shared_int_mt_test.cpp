// The shared-integer helpers under real contention: a decrementing thread and a
// storing thread never lose each other's updates.
#include "platform/shared_int.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(SharedInt, DecrementIfPositiveStopsAtZero) {
    int v = 2;
    EXPECT_EQ(SharedDecrementIfPositive(v), 1);
    EXPECT_EQ(SharedDecrementIfPositive(v), 1);
    EXPECT_EQ(SharedDecrementIfPositive(v), 0);
    EXPECT_EQ(v, 0);
    int negative = -1;
    EXPECT_EQ(SharedDecrementIfPositive(negative), 0);
    EXPECT_EQ(negative, -1);
    std::uint16_t wave = 1;
    EXPECT_EQ(SharedDecrementIfPositive(wave), 1);
    EXPECT_EQ(SharedDecrementIfPositive(wave), 0);
}

// The main thread restarts a countdown each time the timer has run it out. A
// decrement that raced with the store and overwrote it would lose the rest of
// that countdown, so the timer's count of decrements would fall short.
TEST(SharedInt, StoreIsNeverLostToAConcurrentDecrement) {
    int countdown = 0;
    std::atomic<bool> stop{false};
    long decrements = 0;
    std::thread timer([&] {
        while (!stop.load()) decrements += SharedDecrementIfPositive(countdown);
    });
    const int rounds = 300, length = 1000;
    for (int i = 0; i < rounds; ++i) {
        while (SharedLoad(countdown) != 0) std::this_thread::yield();
        SharedStore(countdown, length);
    }
    while (SharedLoad(countdown) != 0) std::this_thread::yield();
    stop = true;
    timer.join();
    EXPECT_EQ(decrements, long(rounds) * length);
}
