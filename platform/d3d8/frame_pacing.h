// Inside the Direct3D 8 area: when a presented frame may reach the window,
// and the frame log that benchmarks read.
#pragma once

#include <chrono>
#include <cstdio>

#include "platform/types.h"

struct DamageRects;

// The pacing when the swap does not wait for the display: a drawn picture
// reaches the window no sooner than its point of a 60 Hz grid, a period
// after the last one, as a display's refresh would take it. The engine's
// loop waits for that point before it draws (MillisecondsToNextFrame), so
// that the frame holds the input that came meanwhile and is shown as soon as
// it is drawn: such a frame keeps the grid (unless it took more than a
// period). A frame drawn before its time (by a caller that did not wait)
// waits in WaitForFrameTime. A frame that comes after its point without a
// wait for it (after a pause with nothing presented, say) is shown at once
// and the grid starts again from it.
//
// BRIVALTE_PRESENT_NOWAIT set: no frame waits. BRIVALTE_FRAME_LOG naming a
// file: each presented frame appends a line to it (LogPresent). One per
// device, used on the main thread.
class FramePacer {
public:
    FramePacer();
    ~FramePacer();
    FramePacer(const FramePacer&) = delete;
    FramePacer& operator=(const FramePacer&) = delete;

    // Whether frames wait for their time at all.
    bool Paced() const { return !NoWait; }

    // How long until the next frame's point, rounded up; 0 when it has come
    // or nothing waits. A caller that waits that long before it draws has
    // its next frame shown on time.
    DWORD MillisecondsToNextFrame();

    // Sleeps until the frame's point and moves the grid on.
    void WaitForFrameTime();

    // Appends "present <CLOCK_MONOTONIC nanoseconds> <changed pixels>" to
    // the frame log: the time the frame reached the window and how many of
    // the picture's pixels differ from the frame shown before (as far as its
    // records tell), so that a benchmark can tell the frame a click changed
    // from those in which only a small mark turned.
    void LogPresent(const DamageRects& damage);

private:
    bool NoWait = false;
    FILE* FrameLog = nullptr;
    std::chrono::steady_clock::time_point NextFrame;
    bool PointWaitedFor = false; // a caller waited for NextFrame before it drew
    bool SlackSet = false;
};
