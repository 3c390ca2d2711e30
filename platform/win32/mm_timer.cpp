// The multimedia timer: each periodic timer runs its callback on a thread of
// its own against absolute CLOCK_MONOTONIC deadlines, sleeping until each
// deadline in one wait that a kill ends at once (so the thread wakes once a
// period). A thread that falls more than a few periods behind skips ahead
// instead of bursting. The system's
// timer resolution on Linux is already finer than a millisecond, so the
// period calls only keep their books.
#include "platform/win32.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>

namespace {

constexpr UINT PeriodMin = 1;
constexpr UINT PeriodMax = 1000000;
constexpr long long MaxLagPeriods = 3;

struct Timer {
    UINT Delay;
    LPTIMECALLBACK Callback;
    DWORD_PTR User;
    bool Periodic;
    std::atomic<int> Stop{0};
    // The thread's wait for its next deadline, which a kill ends.
    std::mutex WaitLock;
    std::condition_variable Wake;
    std::thread Thread;
};

// Asks a timer's thread to end and wakes it.
void StopTimer(Timer* timer) {
    {
        std::lock_guard<std::mutex> guard(timer->WaitLock);
        timer->Stop.store(1, std::memory_order_release);
    }
    timer->Wake.notify_all();
}

std::mutex TimersLock;
std::map<UINT, Timer*> Timers;
UINT NextTimerId = 1;
std::map<UINT, int> PeriodCounts;

// Timers still running when the process ends are stopped and joined, so no
// callback runs while the program's globals are destroyed.
struct TimerReaper {
    ~TimerReaper() {
        std::map<UINT, Timer*> left;
        {
            std::lock_guard<std::mutex> guard(TimersLock);
            left.swap(Timers);
        }
        for (auto& [id, timer] : left) {
            StopTimer(timer);
            if (timer->Thread.get_id() == std::this_thread::get_id()) {
                timer->Thread.detach(); // exit from inside a callback: it ends with us
                continue;
            }
            timer->Thread.join();
            delete timer;
        }
    }
} Reaper;

long long NowNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// Waits until the CLOCK_MONOTONIC deadline (steady_clock is that clock) or
// the timer's stop; false when it was stopped.
bool WaitUntilNs(Timer* timer, long long deadline) {
    const std::chrono::steady_clock::time_point at{std::chrono::nanoseconds(deadline)};
    std::unique_lock<std::mutex> lock(timer->WaitLock);
    return !timer->Wake.wait_until(
        lock, at, [timer] { return timer->Stop.load(std::memory_order_acquire) != 0; });
}

void RunTimer(Timer* timer, UINT id) {
    const long long period = static_cast<long long>(timer->Delay) * 1000000LL;
    long long next = NowNs() + period;
    while (!timer->Stop.load(std::memory_order_acquire)) {
        long long now = NowNs();
        if (now < next) {
            if (!WaitUntilNs(timer, next)) break;
            continue;
        }
        timer->Callback(id, 0, timer->User, 0, 0);
        if (!timer->Periodic) break;
        next += period;
        now = NowNs();
        if (now - next > MaxLagPeriods * period) next = now;
    }
}

} // namespace

MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT size) {
    if (!caps || size < sizeof(TIMECAPS)) return TIMERR_NOCANDO;
    caps->wPeriodMin = PeriodMin;
    caps->wPeriodMax = PeriodMax;
    return TIMERR_NOERROR;
}

MMRESULT timeBeginPeriod(UINT period) {
    if (period < PeriodMin || period > PeriodMax) return TIMERR_NOCANDO;
    std::lock_guard<std::mutex> guard(TimersLock);
    ++PeriodCounts[period];
    return TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(UINT period) {
    std::lock_guard<std::mutex> guard(TimersLock);
    auto it = PeriodCounts.find(period);
    if (it == PeriodCounts.end()) return TIMERR_NOCANDO; // no matching begin
    if (--it->second == 0) PeriodCounts.erase(it);
    return TIMERR_NOERROR;
}

MMRESULT timeSetEvent(UINT delay, UINT, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags) {
    if (!callback || delay < PeriodMin || delay > PeriodMax) return 0;
    auto* timer = new Timer();
    timer->Delay = delay;
    timer->Callback = callback;
    timer->User = user;
    timer->Periodic = (flags & TIME_PERIODIC) != 0;
    std::lock_guard<std::mutex> guard(TimersLock);
    UINT id = NextTimerId++;
    if (NextTimerId == 0) NextTimerId = 1;
    Timers[id] = timer;
    timer->Thread = std::thread(RunTimer, timer, id);
    return id;
}

MMRESULT timeKillEvent(UINT timerId) {
    Timer* timer;
    {
        std::lock_guard<std::mutex> guard(TimersLock);
        auto it = Timers.find(timerId);
        if (it == Timers.end()) return TIMERR_NOCANDO;
        timer = it->second;
        if (timer->Thread.get_id() == std::this_thread::get_id()) return TIMERR_NOCANDO;
        Timers.erase(it);
    }
    StopTimer(timer);
    timer->Thread.join();
    delete timer;
    return TIMERR_NOERROR;
}
