// The message loop, the 10 ms tick and the per-frame driver that steps the
// script's wait states.
#pragma once

#include "platform/win32.h"

#include <climits>

// The clock in ticks of 10 ms, advanced by OnTimerTick while AppActive is 1.
// Shared with the timer thread: access through platform/shared_int.h.
extern int TickCount;
// TickCount for drawing something that follows it (a turning mark, a blink,
// a scroll). The pass is then known to draw a frame that changes with the
// tick, so the loop runs again at the next tick; a frame drawn without it is
// taken to stay as it is until a countdown runs or a message comes. Main
// thread.
int TickForDrawing();
// After a pass whose frame equalled the one on screen, drawn at drawnTick:
// the first TickCount at which the loop must run a pass again although no
// message came and no countdown ran; NoTickWake when none must. Main thread.
int NextTickThatMatters(int drawnTick);
constexpr int NoTickWake = INT_MAX;
// 1 while the application is active; the tick and every countdown stand
// still while it is 0. Shared with the timer thread.
extern int AppActive;

// Animation countdowns in ticks, set by whoever starts the animation and run
// down by OnTimerTick. Shared with the timer thread.
struct AnimationCountdowns {
    int Screen;        // opening and closing of the system screens
    int Overlay;       // choice dialog, choice plates and text-input box
    int ButtonBar;     // slide of the screen's button bar
    int GlossaryPanel; // glossary page panel of the game screen
};
extern AnimationCountdowns AnimationTimers;

// Consecutive passes that found the device not reset (0 to 4).
extern int ResetRetryCount;
// The state EnableNextChoiceItem last gave the next-choice menu item.
extern int NextChoiceItemState;
// 1 = the load button (button definition 4) is offered on the game screen.
extern int LoadAllowed;
// 1 = saving is allowed and the save button (button definition 5) is offered.
extern int SaveAllowed;

// The next-choice menu command, "次の選択肢(TAB)".
constexpr int CommandNextChoice = 40049;

// run 1: pumps until the quit message and returns its parameter. run 0: one
// pass (a nested pump inside a script instruction); a quit message it takes
// is posted again so the outer loop still ends with that exit code.
int MessageLoop(int run);
// The milliseconds a loop pass sleeps at its end.
DWORD LoopSleepMilliseconds();

// The 10 ms multimedia timer's callback (timer thread).
void OnTimerTick();
// The same, as the multimedia timer calls it.
void CALLBACK TickTimerCallback(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR dw1,
                                DWORD_PTR dw2);

// One idle pass of the driver (called by MessageLoop). In the loop's passes
// a frame waits for its time on the display's grid before it is drawn, and a
// message that comes meanwhile ends the pass before the frame (the loop
// takes it, the next pass draws); called by other code it draws at once.
void RunFrame();
// Step 4 of the pass alone: advances the script's WaitState. With nothing
// waited for it runs one instruction, or, while a label search runs, the
// search's instructions back to back for about a millisecond.
void StepWaitState();

// What a pass does with the device test's result.
enum class DeviceAction {
    Draw,    // the device works: draw the frame
    Wait,    // another program holds the display: sleep 5 ms, end the pass
    Rebuild, // rebuild the display (wrong mode, or the fifth failed reset)
    Reset,   // reset the device and its view
    Skip,    // lost: end the pass
};
// Maps the result and keeps ResetRetryCount.
DeviceAction DeviceTestAction(HRESULT result);

// The result codes of the device test.
constexpr HRESULT DDERR_SURFACELOST = static_cast<HRESULT>(0x887601C2u);
constexpr HRESULT DDERR_NOEXCLUSIVEMODE = static_cast<HRESULT>(0x887600E1u);
constexpr HRESULT DDERR_EXCLUSIVEMODEALREADYSET = static_cast<HRESULT>(0x88760245u);
constexpr HRESULT DDERR_WRONGMODE = static_cast<HRESULT>(0x8876024Bu);

// The auto delay's target: TickCount + 400 - 4 * AutoSpeed, computed without
// overflow and saturated to the int range.
int AutoDelayTarget(int tickCount, int autoSpeed);

// wanted 0 greys the next-choice menu item, non-zero enables it.
void EnableNextChoiceItem(int wanted);
// Ends movie mode at once.
void StopMovie();
void SetLoadAllowed(int on);
void SetSaveAllowed(int on);
