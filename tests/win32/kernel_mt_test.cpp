// Threads, events, waits, critical sections, the multimedia timer and the
// engine's random numbers.
#include "platform/shared_int.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace {

// The start routine is a captureless lambda, so its only input is the LPVOID: it writes 42 through
// that pointer and hands back 7 as its exit code, two separate results that are checked after the
// wait.
TEST(Win32ThreadTest, RunsJoinsAndReportsItsExitCode) {
    // Static, so the address given to the thread stays valid even if the wait below times out and
    // the test returns first.
    static int value;
    value = 0;
    DWORD id = 0;
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            SharedStore(*static_cast<int*>(p), 42);
            return 7;
        },
        &value, 0, &id);
    ASSERT_NE(nullptr, thread);
    EXPECT_NE(0u, id);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 5000));
    // Read only after the wait has succeeded; a thread that is still running reports STILL_ACTIVE
    // instead of its own code.
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(7u, code);
    EXPECT_EQ(42, SharedLoad(value));
    EXPECT_TRUE(CloseHandle(thread));
    // Without a start routine there is nothing to run, so the call yields a null handle.
    EXPECT_EQ(nullptr, CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr));
}

TEST(Win32EventTest, AutoAndManualResetAndTimeouts) {
    HANDLE autoReset = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE manual = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(autoReset, 0));
    SetEvent(autoReset);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(autoReset, 0));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(autoReset, 20)) << "one signal, one wait";
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(manual, 0));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(manual, 0)) << "stays signalled";
    ResetEvent(manual);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(manual, 0));

    // A signal from another thread wakes a blocked wait; the second handle
    // is reported with its index.
    // The setter sleeps only once it is told to go, after the start time is
    // taken, so the wait is seen to block however late the thread runs.
    HANDLE both[2] = {manual, autoReset};
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // This array lives on the test's stack and the setter reads it through its parameter, so the
    // setter has to end before the test does.
    HANDLE setterEvents[2] = {go, autoReset};
    HANDLE setter = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            HANDLE* events = static_cast<HANDLE*>(p);
            WaitForSingleObject(events[0], INFINITE);
            Sleep(30);
            SetEvent(events[1]);
            return 0;
        },
        setterEvents, 0, nullptr);
    auto start = std::chrono::steady_clock::now();
    SetEvent(go);
    // Both events are unsignalled here: manual was reset and the earlier wait used up autoReset's
    // signal. Only the setter can end this wait, at index 1, and the mask of 0 keeps messages from
    // ending it.
    EXPECT_EQ(WAIT_OBJECT_0 + 1, MsgWaitForMultipleObjects(2, both, FALSE, INFINITE, 0));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(setter, 60000)) << "the setter ends";
    CloseHandle(setter);
    CloseHandle(go);

    // A posted message ends a wait that includes the queue.
    PostMessageA(nullptr, WM_USER, 0, 0);
    // With one handle in the list, index 0 is manual, still reset, and index 1 stands for the
    // message queue.
    EXPECT_EQ(WAIT_OBJECT_0 + 1, MsgWaitForMultipleObjects(1, &manual, FALSE, 1000, QS_ALLINPUT));
    MSG msg;
    // Takes the posted message out, so it is not left in the queue for a later test in this
    // process.
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(nullptr, 0));
    CloseHandle(autoReset);
    CloseHandle(manual);
}

TEST(Win32CriticalSectionTest, IsRecursiveAndExcludesOtherThreads) {
    // Static, since the worker lambda must capture nothing to convert to a thread routine.
    static CRITICAL_SECTION section;
    static int counter;
    counter = 0;
    InitializeCriticalSection(&section);
    // Each enter needs its own leave. With one missing, this thread would still own the section
    // and both workers would block at their first enter.
    EnterCriticalSection(&section);
    EnterCriticalSection(&section); // the same thread again
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    auto work = [](LPVOID) -> DWORD {
        for (int i = 0; i < 20000; ++i) {
            EnterCriticalSection(&section);
            ++counter; // plain: only the section keeps it whole
            LeaveCriticalSection(&section);
        }
        return 0;
    };
    HANDLE a = CreateThread(nullptr, 0, work, nullptr, 0, nullptr);
    HANDLE b = CreateThread(nullptr, 0, work, nullptr, 0, nullptr);
    CloseHandle(a);
    CloseHandle(b);
    EXPECT_EQ(40000, counter);
    DeleteCriticalSection(&section);
}

// Atomic because the callback adds to it while the test's thread sleeps.
std::atomic<int> Ticks;
void CALLBACK CountTick(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    Ticks.fetch_add(static_cast<int>(user));
}

TEST(Win32TimerTest, PeriodicTicksKeepTheirRateAndStopWhenKilled) {
    TIMECAPS caps{};
    ASSERT_EQ(TIMERR_NOERROR, timeGetDevCaps(&caps, sizeof caps));
    EXPECT_EQ(1u, caps.wPeriodMin);
    EXPECT_EQ(TIMERR_NOERROR, timeBeginPeriod(caps.wPeriodMin));
    EXPECT_EQ(TIMERR_NOCANDO, timeBeginPeriod(0));

    Ticks = 0;
    auto start = std::chrono::steady_clock::now();
    // The user value 1 is what CountTick adds, so Ticks counts calls. If 500 ms elapse, the bounds
    // below allow 25 to 51 ticks.
    UINT id = timeSetEvent(10, 1, CountTick, 1, TIME_PERIODIC);
    ASSERT_NE(0u, id);
    Sleep(500);
    EXPECT_EQ(TIMERR_NOERROR, timeKillEvent(id));
    // Measured after the kill, so the span covers every tick that could have been counted.
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - start)
                       .count();
    int counted = Ticks.load();
    // Deadlines are absolute: the count follows the clock and never runs
    // ahead of it; a busy machine may make it skip ticks, never burst.
    EXPECT_LE(counted, elapsed / 10 + 1);
    EXPECT_GE(counted, elapsed / 20);
    Sleep(40);
    EXPECT_EQ(counted, Ticks.load()) << "no tick after the kill returned";
    EXPECT_EQ(TIMERR_NOCANDO, timeKillEvent(id));

    Ticks = 0;
    UINT once = timeSetEvent(10, 1, CountTick, 1, TIME_ONESHOT);
    Sleep(80);
    EXPECT_EQ(1, Ticks.load());
    // The result goes unchecked, as the one-shot has already fired by now.
    timeKillEvent(once);
    EXPECT_EQ(0u, timeSetEvent(0, 1, CountTick, 1, TIME_PERIODIC));
    EXPECT_EQ(TIMERR_NOERROR, timeEndPeriod(caps.wPeriodMin));
    // The refused timeBeginPeriod(0) did not count, so the single successful begin allows a single
    // end.
    EXPECT_EQ(TIMERR_NOCANDO, timeEndPeriod(caps.wPeriodMin)) << "no begin left to end";
}

TEST(Win32RandTest, FollowsTheClassicGeneratorInItsRange) {
    EngineSrand(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
    for (int value : expected) EXPECT_EQ(value, EngineRand());
    EngineSrand(12345);
    int highest = 0;
    for (int i = 0; i < 100000; ++i) {
        int value = EngineRand();
        ASSERT_GE(value, 0);
        highest = value > highest ? value : highest;
    }
    // Equality checks both sides: no draw passes the maximum, and some draw reaches it. The fixed
    // seed makes the outcome repeatable.
    EXPECT_EQ(ENGINE_RAND_MAX, highest);
}

TEST(Win32LocalTimeTest, GivesACalendarDate) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    EXPECT_GE(now.wYear, 2024);
    EXPECT_GE(now.wMonth, 1);
    EXPECT_LE(now.wMonth, 12);
    // Days run from 0 for Sunday to 6 for Saturday; the field is unsigned, so only the upper end
    // needs a check.
    EXPECT_LE(now.wDayOfWeek, 6);
    EXPECT_LT(now.wMilliseconds, 1000);
}

} // namespace
