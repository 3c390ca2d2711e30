// The message loop's own passes on a real window. Over a plain timed wait,
// with the real 10 ms timer: a still picture that only waits for time to
// pass costs a pass when the wait ends and one every quarter second, not one
// a tick; and the pass that lets the script go on comes with the tick that
// ends the wait, not at the next quarter second. At a click wait: a click
// that comes while a frame waits for its time on the display's grid is in
// that frame, not in the one after it.
#include "tests/screens/screens_fixture.h"

#include "input/mouse_state.h"
#include "platform/shared_int.h"
#include "platform/win32.h"
#include "scene/transition_state.h"
#include "script/interpreter.h"
#include "script/script_state.h"
#include "shell/frame_driver.h"
#include "shell/main_window.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

class LoopPaceTest : public ScreensTest {
protected:
    static void SetUpTestSuite() {
        // The device logs each frame it presents (read when it is made).
        FrameLog = "/tmp/brivalte-loop-pace-" + std::to_string(getpid()) + ".log";
        setenv("BRIVALTE_FRAME_LOG", FrameLog.c_str(), 1);
        WithDisplay = true;
        ScreensTest::SetUpTestSuite();
    }
    static void TearDownTestSuite() {
        ScreensTest::TearDownTestSuite();
        unsetenv("BRIVALTE_FRAME_LOG");
        std::remove(FrameLog.c_str());
    }
    // The frames presented so far.
    static int Presented() {
        std::ifstream log(FrameLog);
        int n = 0;
        for (std::string line; std::getline(log, line);) n += line.rfind("present ", 0) == 0;
        return n;
    }
    static std::string FrameLog;
};
std::string LoopPaceTest::FrameLog;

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

// Two rooms, a red and a blue one, each waiting for a click.
const char RoomsScript[] = "rooms:\n"
                           "FillLayers 1, 0, 0, 200\n"
                           "Transition 0, 0\n"
                           "WaitClick\n"
                           "FillLayers 1, 200, 0, 0\n"
                           "Transition 0, 0\n"
                           "WaitClick\n"
                           "Goto \"rooms\"\n";
// Which room a picture shows, by its middle: 'r', 'b', or '?'.
char Room(const std::vector<DWORD>& picture) {
    const DWORD p = PixelAt(picture, 600, 300);
    const int red = int(p >> 16 & 0xFF), blue = int(p & 0xFF);
    return red > 100 && blue < 40 ? 'r' : blue > 100 && red < 40 ? 'b' : '?';
}

// A click posted while the loop's frame waits for its time (a few
// milliseconds after the frame before it was presented, well before the
// next point of the 60 Hz grid) shows in the first frame presented after it:
// the frame is drawn once its time has come, after the click was taken, not
// drawn first and then held back with the click left for the next one. The
// game's cursor is moved before each frame, so that every frame differs from
// the one before it and is presented. A trial counts only when the frame
// before the click was presented and the click was posted in time (a loaded
// machine may wake the posting thread late).
TEST_F(LoopPaceTest, AClickThatComesWhileAFrameWaitsIsInThatFrame) {
    using Clock = std::chrono::steady_clock;
    const auto sinceEpoch = [](Clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
    };
    Install(RoomsScript);
    SharedStore(AppActive, 1);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    MouseState.CursorHidden = 1;
    MouseState.X = MouseState.Y = 100;
    for (int pass = 0; pass < 100 && !(Script.WaitState == WaitClick && Script.ClickWait); ++pass)
        MessageLoop(0);
    ASSERT_EQ(Script.WaitState, WaitClick);
    for (int pass = 0; pass < 5; ++pass) MessageLoop(0);
    char room = Room(ReadBack());
    ASSERT_EQ(room, 'r');

    int valid = 0;
    for (int trial = 0; trial < 40 && valid < 3; ++trial) {
        SCOPED_TRACE(trial);
        // The click is posted 4 ms after the frame before it was presented
        // (the thread is under way before that frame, so that it posts in
        // time).
        std::atomic<long long> presentedAt{0}, postedAt{0};
        std::thread click([&] {
            while (presentedAt.load() == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            std::this_thread::sleep_until(
                Clock::time_point(std::chrono::microseconds(presentedAt.load())) +
                std::chrono::milliseconds(4));
            postedAt = sinceEpoch(Clock::now());
            PostMessageA(MainWindow, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(600, 300));
            PostMessageA(MainWindow, WM_LBUTTONUP, 0, MAKELPARAM(600, 300));
        });
        // A frame after a pause is presented at once and the grid starts
        // again from it: the next point is a whole period away.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        const int before = Presented();
        MouseState.X = MouseState.X == 100 ? 160 : 100;
        MessageLoop(0);
        presentedAt = sinceEpoch(Clock::now());
        const int after = Presented();
        MouseState.X = MouseState.X == 100 ? 160 : 100;
        // Passes until the next frame is presented: the first after the click.
        for (int pass = 0; pass < 400 && Presented() == after; ++pass) MessageLoop(0);
        const char first = Room(ReadBack());
        click.join();
        // The clicked room shows within a few frames in any case.
        const char next = room == 'r' ? 'b' : 'r';
        char now = first;
        for (int pass = 0; pass < 100 && now != next; ++pass) {
            MessageLoop(0);
            now = Room(ReadBack());
        }
        ASSERT_EQ(now, next) << "the click was not taken";
        room = next;
        // The next trial starts at the new room's click wait.
        for (int pass = 0; pass < 100 && !(Script.WaitState == WaitClick && Script.ClickWait);
             ++pass)
            MessageLoop(0);
        if (after == before || postedAt.load() >= presentedAt.load() + 12000) continue;
        ++valid;
        EXPECT_EQ(first, next) << "the first frame presented after the click does not show it";
    }
    EXPECT_GE(valid, 1) << "no click was posted while a frame waited";
}

} // namespace
