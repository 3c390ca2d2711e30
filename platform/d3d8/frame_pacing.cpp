// Inside the Direct3D 8 area: the 60 Hz grid that presents keep when the swap
// does not wait for the display, and the frame log.
#include "platform/d3d8/frame_pacing.h"

#include <sys/prctl.h>

#include <cstdlib>
#include <ctime>
#include <thread>

#include "platform/d3d8/draw_list.h"

namespace {

// One frame every 1/60 s.
constexpr auto FramePeriod = std::chrono::microseconds(16667);

} // namespace

FramePacer::FramePacer() {
    NoWait = std::getenv("BRIVALTE_PRESENT_NOWAIT") != nullptr;
    if (const char* log = std::getenv("BRIVALTE_FRAME_LOG"))
        if (*log) FrameLog = std::fopen(log, "a");
    NextFrame = std::chrono::steady_clock::now();
}

FramePacer::~FramePacer() {
    if (FrameLog) std::fclose(FrameLog);
}

DWORD FramePacer::MillisecondsToNextFrame() {
    if (NoWait) return 0;
    const auto left = NextFrame - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    // The caller waits for the point: the present that follows it is on
    // time, however long its frame then takes to draw.
    PointWaitedFor = true;
    return static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

void FramePacer::WaitForFrameTime() {
    // The kernel may wake a sleeper up to its timer slack late (50 us by
    // default): this thread asks for wake-ups on time.
    if (!SlackSet) {
        prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
        SlackSet = true;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now < NextFrame) {
        std::this_thread::sleep_until(NextFrame);
        NextFrame += FramePeriod;
    } else if (PointWaitedFor && now < NextFrame + FramePeriod) {
        NextFrame += FramePeriod;
    } else {
        NextFrame = now + FramePeriod;
    }
    PointWaitedFor = false;
}

void FramePacer::LogPresent(const DamageRects& damage) {
    if (!FrameLog) return;
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    long long changed = 0;
    for (int i = 0; i < damage.Count; ++i) {
        const PixelRect& r = damage.Rects[i];
        changed += static_cast<long long>(r.Right - r.Left) * (r.Bottom - r.Top);
    }
    std::fprintf(FrameLog, "present %lld %lld\n",
                 static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec, changed);
    std::fflush(FrameLog);
}
