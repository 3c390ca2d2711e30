// The multimedia timer: each periodic timer runs its callback on a thread of
// its own against absolute CLOCK_MONOTONIC deadlines. A thread that falls more
// than a few periods behind skips ahead instead of bursting. The system's
// timer resolution on Linux is already finer than a millisecond, so the
// period calls only keep their books.
#include "platform/win32.h"

#include <atomic>
#include <cerrno>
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
    std::thread Thread;
};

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
            timer->Stop.store(1, std::memory_order_release);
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

void SleepUntilNs(long long deadline) {
    timespec at;
    at.tv_sec = deadline / 1000000000LL;
    at.tv_nsec = deadline % 1000000000LL;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

void RunTimer(Timer* timer, UINT id) {
    const long long period = static_cast<long long>(timer->Delay) * 1000000LL;
    long long next = NowNs() + period;
    while (!timer->Stop.load(std::memory_order_acquire)) {
        // Sleep in slices of at most 5 ms so a kill is answered promptly.
        long long now = NowNs();
        if (now < next) {
            SleepUntilNs(next - now > 5000000LL ? now + 5000000LL : next);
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
    timer->Stop.store(1, std::memory_order_release);
    timer->Thread.join();
    delete timer;
    return TIMERR_NOERROR;
}
