// The message loop, the 10 ms tick and the per-frame driver.
//
// The main thread runs one idle pass of RunFrame whenever no message waits;
// the timer thread runs OnTimerTick every 10 ms. The integers both threads
// touch stay plain fields of their records and are accessed through
// platform/shared_int.h.
#include "shell/frame_driver.h"

#include "graphics/graphics_device.h"
#include "input/click.h"
#include "movie/movie_mode.h"
#include "movie/movie_player.h"
#include "movie/texture_renderer.h"
#include "platform/shared_int.h"
#include "platform/win32.h"
#include "save/save_writer.h"
#include "scene/thumbnails.h"
#include "scene/transition_state.h"
#include "screens/frame_composer.h"
#include "screens/screen_stack.h"
#include "script/choice_state.h"
#include "script/interpreter.h"
#include "script/scene_state.h"
#include "script/script_state.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "shell/system_textures.h"
#include "sound/bgm.h"
#include "sound/sound_system.h"

#include <algorithm>
#include <chrono>
#include <climits>

int TickCount;
int AppActive;
AnimationCountdowns AnimationTimers;
int ResetRetryCount;
int NextChoiceItemState;
int LoadAllowed;
int SaveAllowed;

namespace {

// 1 when the last pass drew a frame equal to the one on screen, and the
// TickCount it was drawn at (main thread).
int LastFrameUnchanged;
int LastFrameTick;

// What ends the loop's wait for a tick (shared with the timer thread):
// LoopAwake while it does not wait; LoopWakesOnCountdownTicks when any tick
// that runs a countdown ends it; LoopWakesOnCountdownEnds when the only
// countdown running is a plain timed wait's, whose ticks change nothing on
// screen, so that only the tick that ends it does.
int LoopWaitsForTick;
constexpr int LoopAwake = 0;
constexpr int LoopWakesOnCountdownTicks = 1;
constexpr int LoopWakesOnCountdownEnds = 2;
// While the loop waits: the TickCount at which a tick ends the wait even
// though no countdown ran (shared with the timer thread). NoTickWake: only a
// countdown, a message or the wait's cap ends it.
int LoopWakeTick;

// 1 when the frame of this pass drew something that follows TickCount
// (main thread).
int PassWatchesTick;

// 1 while MessageLoop runs the pass (main thread): its frame then waits for
// its time before it is drawn, and a message that comes meanwhile ends the
// pass (FrameLeftForInput := 1) so that the loop takes it first. A pass run
// by other code draws at once and its present waits instead.
int LoopRunsPass;
int FrameLeftForInput;

// The longest wait of a loop that no tick wakes: what polls from the pass
// (a save that failed behind the game) is still seen about four times a
// second.
constexpr DWORD QuietWaitCap = 250;

// Signalled by a tick while the loop waits for one.
HANDLE TickEvent() {
    static HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    return event;
}

// Whether the transition countdown times a plain wait (no transition kind):
// nothing is drawn from it, and only its end lets the script go on.
int PlainWaitRunning() {
    return Transition.Kind == TransitionNone && SharedLoad(Transition.Remaining) > 0;
}

// Whether a countdown the timer runs is still running, other than a plain
// wait's: each tick then changes something the passes read.
int CountdownRunning() {
    return (SharedLoad(Transition.Remaining) > 0 && Transition.Kind != TransitionNone) ||
           SharedLoad(MessageRun.RevealRemaining) > 0 || SharedLoad(BgmState.fadeRemaining) > 0 ||
           SharedLoad(Scene.Wave.Remaining) > 0 || SharedLoad(AnimationTimers.Screen) > 0 ||
           SharedLoad(AnimationTimers.Overlay) > 0 || SharedLoad(AnimationTimers.ButtonBar) > 0 ||
           SharedLoad(AnimationTimers.GlossaryPanel) > 0;
}

int ChoiceShown();
int TextInputActive();

} // namespace

// The next tick while the frame follows the tick, a countdown runs (they are
// started only by the passes themselves), or the pass polls something that
// ends on its own (a sound, a choice's time limit, auto or skip mode). A tick
// wait or a plain timed wait matters only at its end. On a still page waiting
// for a click nothing but a message changes anything: the ticks then let the
// loop sleep.
int NextTickThatMatters(int drawnTick) {
    const int next = drawnTick + 1;
    if (PassWatchesTick || CountdownRunning() || MovieMode || SkipMode || AutoMode) return next;
    if (ChoiceShown() || TextInputActive() || ThumbnailAtlas.Rebuilding) return next;
    if (SoundObjects.soundEffect || SoundObjects.voice) return next;
    // The tick that brings the plain wait's countdown to zero: the countdown
    // has not run more ticks than the clock since the frame was drawn, so
    // this is never later than that tick (the timer wakes the loop there in
    // any case).
    const int plainWaitEnd =
        PlainWaitRunning() ? drawnTick + SharedLoad(Transition.Remaining) : NoTickWake;
    switch (Script.WaitState) {
    case WaitNone:
    case WaitClick:
    case WaitImageMap:
        return plainWaitEnd;
    case WaitTick:
        return std::min(Script.WaitTarget > drawnTick ? Script.WaitTarget : next, plainWaitEnd);
    case WaitTimer:
        return plainWaitEnd != NoTickWake ? plainWaitEnd : next;
    default:
        return next;
    }
}

namespace {

// The end of a pass whose frame equalled the one on screen: nothing can
// change before the next tick that matters or a message, so the loop waits
// for one of them instead of drawing the same frame again (at most two
// ticks, should the timer not run, or QuietWaitCap when no tick matters).
// drawnTick is the TickCount the frame was drawn at; a tick that matters
// since then ends the wait at once.
void WaitForTickOrMessage(int drawnTick) {
    HANDLE tick = TickEvent();
    if (!tick) {
        Sleep(1);
        return;
    }
    const int wakeTick = NextTickThatMatters(drawnTick);
    const bool nextTick = wakeTick == drawnTick + 1;
    SharedStore(LoopWakeTick, wakeTick);
    // Past the next tick no countdown matters but a plain wait's end.
    SharedStore(LoopWaitsForTick, nextTick ? LoopWakesOnCountdownTicks : LoopWakesOnCountdownEnds);
    if (SharedLoad(TickCount) < wakeTick)
        MsgWaitForMultipleObjects(1, &tick, FALSE, nextTick ? 20 : QuietWaitCap, QS_ALLINPUT);
    SharedStore(LoopWaitsForTick, LoopAwake);
}

// The longest a movie pass lasts when no new frame comes (a movie without
// video, a confirmation over the movie): the passes then still come at the
// movie's usual 25 frames a second.
constexpr auto MoviePassLength = std::chrono::milliseconds(40);

// The end of a pass in movie mode: waits until the renderer has written a
// frame after the one drawn, a message arrives, or the pass has lasted
// MoviePassLength, so that each frame is shown as soon as it is due, whatever
// the movie's frame rate and however long the pass's own work took. Returns
// 1 when a new frame waits to be shown.
int WaitForMovieFrame(std::chrono::steady_clock::time_point passStart) {
    if (!MovieFrameEvent) {
        Sleep(1);
        return 0;
    }
    const auto left = passStart + MoviePassLength - std::chrono::steady_clock::now();
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    const DWORD wait = milliseconds > 0 ? static_cast<DWORD>(milliseconds) : 0;
    return MsgWaitForMultipleObjects(1, &MovieFrameEvent, FALSE, wait, QS_ALLINPUT) ==
           WAIT_OBJECT_0;
}

// The wait before a frame is drawn: until the device would present a
// changed frame at once (its point of the display's 60 Hz grid), so that
// what the player does meanwhile is in the frame rather than in the next
// one. 1 when the frame's time came, 0 when a message came first.
int WaitForFrameTime() {
    const DWORD wait = Device->PresentWaitMilliseconds();
    if (!wait) return 1;
    return MsgWaitForMultipleObjects(0, nullptr, FALSE, wait, QS_ALLINPUT) != WAIT_OBJECT_0;
}

int ChoiceShown() {
    return SharedLoad(Scene.Choice.TextChoiceShown) != 0 ||
           SharedLoad(Scene.Choice.ImageChoiceShown) != 0;
}

int TextInputActive() {
    return StringInput.Active != 0;
}

// The script runs on the game screen: shown entry on top and ScreenGame.
int GameScreenOnTop() {
    return ScreenStackSteady() && ShownScreenKind() == ScreenGame;
}

// Whether the sound effect and the voice exist and report playing.
int SoundEffectPlaying() {
    return SoundObjects.soundEffect && SoundObjects.soundEffect->IsPlaying() == 1;
}
int VoicePlaying() {
    return SoundObjects.voice && SoundObjects.voice->IsPlaying() == 1;
}
// Whether the movie player exists and reports playing.
int MoviePlaying() {
    return MoviePlayer && MoviePlayer->IsPlaying() == 1;
}

// During a label search every instruction only passes over its operands and
// nothing is drawn, so a pass runs the search's instructions back to back
// instead of one per pass, for about a millisecond (the clock is read every
// SearchClockStride instructions), then ends so that messages, the music and
// the tick's effects get their turn. The run stops as soon as the search
// ends or the script could no longer run.
constexpr auto SearchSlice = std::chrono::microseconds(1000);
constexpr int SearchClockStride = 32;

int ScriptMayRun() {
    return Script.WaitState == WaitNone && !MovieMode && GameScreenOnTop();
}

void RunScript() {
    ExecuteInstruction();
    if (!Script.LabelSearch) return;
    const auto end = std::chrono::steady_clock::now() + SearchSlice;
    for (int n = 1; Script.LabelSearch && ScriptMayRun(); ++n) {
        if (n % SearchClockStride == 0 && std::chrono::steady_clock::now() >= end) return;
        ExecuteInstruction();
    }
}

void StepWaitClick() {
    if (AutoMode) {
        // Auto mode ends at a choice or a text input.
        if (!ChoiceShown() && !TextInputActive())
            Script.WaitState = WaitAutoVoice;
        else
            AutoMode = 0;
        return;
    }
    if (Script.LabelSearch) Script.WaitState = WaitNone;
    if (ChoiceShown()) {
        if (SharedLoad(Scene.Choice.TimeLimit) == 0) {
            // Timed out: nothing chosen.
            Scene.Choice.Selection = 0;
            SharedStore(Scene.Choice.TextChoiceShown, 0);
            SharedStore(Scene.Choice.ImageChoiceShown, 0);
            Script.WaitState = WaitNone;
            return;
        }
        if (Scene.Choice.Selection != 0) {
            Script.ClickWait = 1; // the player may confirm
            return;
        }
    }
    if (TextInputActive() && StringInput.Buffer[0] != '\0') Script.ClickWait = 1;
}

} // namespace

int TickForDrawing() {
    PassWatchesTick = 1;
    return SharedLoad(TickCount);
}

int AutoDelayTarget(int tickCount, int autoSpeed) {
    long long target = static_cast<long long>(tickCount) + 400 - 4LL * autoSpeed;
    if (target > INT_MAX) return INT_MAX;
    if (target < INT_MIN) return INT_MIN;
    return static_cast<int>(target);
}

void StepWaitState() {
    if (Script.WaitState < WaitNone || Script.WaitState > WaitImageMap) Script.WaitState = WaitNone;
    switch (Script.WaitState) {
    case WaitNone:
        if (!MovieMode && GameScreenOnTop()) RunScript();
        break;
    case WaitClick:
        StepWaitClick();
        break;
    case WaitTimer:
        if (Transition.Kind == TransitionNone && SharedLoad(Transition.Remaining) <= 0 &&
            SharedLoad(MessageRun.RevealRemaining) <= 0)
            Script.WaitState = WaitNone;
        break;
    case WaitSoundEffect:
        if (!SoundEffectPlaying()) Script.WaitState = WaitNone;
        break;
    case WaitVoice:
        if (!VoicePlaying()) Script.WaitState = WaitNone;
        break;
    case WaitTick:
        if (SharedLoad(TickCount) >= Script.WaitTarget) Script.WaitState = WaitNone;
        break;
    case WaitMovie:
        if (!MoviePlaying()) Script.WaitState = WaitNone;
        break;
    case WaitAutoVoice:
        if (VoicePlaying()) break;
        Script.WaitTarget = AutoDelayTarget(SharedLoad(TickCount), Settings.AutoSpeed);
        Script.WaitState = WaitAutoDelay;
        break;
    case WaitAutoDelay:
        if (!AutoMode) {
            Script.WaitState = WaitClick;
            break;
        }
        // The delay has run: the page advances as a click would, on the game
        // screen only (a system screen shown meanwhile ends auto mode there).
        if (SharedLoad(TickCount) >= Script.WaitTarget && GameScreenOnTop()) ProcessClick(0);
        break;
    case WaitImageMap:
        break;
    }
}

DeviceAction DeviceTestAction(HRESULT result) {
    if (result >= 0) {
        ResetRetryCount = 0;
        return DeviceAction::Draw;
    }
    if (result == DDERR_NOEXCLUSIVEMODE || result == DDERR_EXCLUSIVEMODEALREADYSET)
        return DeviceAction::Wait;
    if (result == DDERR_WRONGMODE) return DeviceAction::Rebuild;
    if (result == static_cast<HRESULT>(0x88760869u)) { // D3DERR_DEVICENOTRESET
        if (++ResetRetryCount < 5) return DeviceAction::Reset;
        ResetRetryCount = 0;
        return DeviceAction::Rebuild;
    }
    return DeviceAction::Skip;
}

void RunFrame() {
    const auto passStart = std::chrono::steady_clock::now();
    PassWatchesTick = 0;
    // 1. Counts the timer ran below zero are read as ended.
    if (SharedLoad(Transition.Remaining) < 0) SharedStore(Transition.Remaining, 0);
    if (SharedLoad(MessageRun.RevealRemaining) < 0) SharedStore(MessageRun.RevealRemaining, 0);

    // 2. Sound effects and voices that have finished are deleted.
    DeleteFinishedSounds();
    // A save file that failed to land behind the game shows its box.
    ReportSaveWriteFailure();

    // 3. A movie whose player reports that it stopped playing ends here.
    if (MovieMode == 1 && MoviePlayer && !MoviePlaying()) StopMovie();

    // 4. The script's wait state.
    StepWaitState();

    // 5. A frame is drawn only when there is a device and the script does
    // not simply run on the game screen.
    int scriptRuns = ScriptMayRun();
    LastFrameUnchanged = 0;
    if (Device && !scriptRuns) {
        // 6. The device test and the frame, except during a label search.
        if (!Script.LabelSearch) {
            switch (DeviceTestAction(Device->TestCooperativeLevel())) {
            case DeviceAction::Draw: {
                // The frame is drawn when it is due, not drawn and then held
                // back: a click that comes while it waits ends the pass, and
                // the next pass draws the frame with the click in it.
                if (LoopRunsPass && !WaitForFrameTime()) {
                    FrameLeftForInput = 1;
                    return;
                }
                LastFrameTick = SharedLoad(TickCount);
                // The wait after the frame looks for movie frames written
                // from here on (one written while this frame is drawn may be
                // in it already: the next pass then finds nothing new).
                if (MovieMode && MovieFrameEvent) ResetEvent(MovieFrameEvent);
                int drawn = DrawFrame();
                if (drawn == DDERR_SURFACELOST) LoadSystemTextures();
                LastFrameUnchanged = drawn == FrameUnchanged;
                break;
            }
            case DeviceAction::Wait:
                Sleep(5);
                return;
            case DeviceAction::Rebuild:
                InitDisplay(Settings.ScreenMode);
                return;
            case DeviceAction::Reset:
                Device->ResetDevice();
                Device->UpdateViewRect();
                return;
            case DeviceAction::Skip:
                return;
            }
        }
        // 7. A movie pass waits for the movie's next frame; one that came
        // is shown by the next pass at once.
        if (MovieMode && WaitForMovieFrame(passStart)) LastFrameUnchanged = 0;
    }

    // 8. The next-choice item and skip mode, while no screen change is under
    // way.
    if (!ScreenStackSteady()) return;
    if (!TextInputActive() && !ChoiceShown() && Scene.Display.SystemButtons) {
        EnableNextChoiceItem(SkipAllowed);
    } else {
        SkipMode = 0;
        EnableNextChoiceItem(0);
    }
    // Skip and auto mode advance the story on the game screen only (a
    // replay's too). A system screen, such as the save screen the script
    // opens at its save point, ends both as a choice does: their clicks
    // would pick its rows, slots and answers by themselves, and the player's
    // first click there would only stop them.
    if (ShownScreenKind() != ScreenGame) {
        SkipMode = 0;
        AutoMode = 0;
    }
    // With skip mode on and skipping allowed the script advances once per pass.
    if (SkipMode && SkipAllowed == 1) ProcessClick(1);
}

DWORD LoopSleepMilliseconds() {
    if (!SharedLoad(AppActive)) return 16;
    if (Script.WaitState != WaitNone) return 1;
    if (MovieMode) return 16;
    return 0;
}

int MessageLoop(int run) {
    int result = 0;
    bool quit = false;
    do {
        MSG msg;
        int idle = 0;
        int leftForInput = 0;
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            // The music manager's pass comes first.
            UpdateBgm();
            // Put back afterwards: a loop nested in an instruction of a pass
            // returns to that pass.
            const int outer = LoopRunsPass;
            LoopRunsPass = 1;
            FrameLeftForInput = 0;
            RunFrame();
            LoopRunsPass = outer;
            leftForInput = FrameLeftForInput;
            FrameLeftForInput = 0;
            idle = 1;
        } else if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                result = static_cast<int>(static_cast<LONG_PTR>(msg.wParam));
                quit = true;
                // A nested pass must not swallow the quit: the outer loop
                // ends the program with it.
                if (!run) PostQuitMessage(result);
            } else {
                // The accelerators see the message first.
                if (!MainAccelerators ||
                    !TranslateAcceleratorA(MainWindow, MainAccelerators, &msg)) {
                    TranslateMessage(&msg);
                    DispatchMessageA(&msg);
                }
            }
        }
        // A pass that left its frame for a message takes the message at once.
        if (idle && leftForInput) continue;
        if (idle && LastFrameUnchanged && SharedLoad(AppActive))
            WaitForTickOrMessage(LastFrameTick);
        else
            Sleep(LoopSleepMilliseconds());
    } while (run && !quit);
    return result;
}

void OnTimerTick() {
    if (!SharedLoad(AppActive)) return;
    SharedAdd(TickCount, 1);
    int ran = SharedDecrementIfPositive(Transition.Remaining);
    // A plain wait (or a transition) that ends with this tick.
    const int transitionEnded = ran && SharedLoad(Transition.Remaining) == 0;
    ran |= SharedDecrementIfPositive(MessageRun.RevealRemaining);
    ran |= SharedDecrementIfPositive(BgmState.fadeRemaining);
    ran |= SharedDecrementIfPositive(Scene.Wave.Remaining);
    ran |= SharedDecrementIfPositive(AnimationTimers.Screen);
    ran |= SharedDecrementIfPositive(AnimationTimers.Overlay);
    ran |= SharedDecrementIfPositive(AnimationTimers.ButtonBar);
    ran |= SharedDecrementIfPositive(AnimationTimers.GlossaryPanel);
    // The choice's time limit runs only while nothing else animates.
    if (!ran && ChoiceShown()) SharedDecrementIfPositive(Scene.Choice.TimeLimit);
    // A loop waiting for something new to show goes on when this tick can
    // change what it shows.
    const int waits = SharedLoad(LoopWaitsForTick);
    const int countdownMatters = waits == LoopWakesOnCountdownTicks ? ran : transitionEnded;
    if (waits != LoopAwake &&
        (countdownMatters || SharedLoad(TickCount) >= SharedLoad(LoopWakeTick)))
        if (HANDLE tick = TickEvent()) SetEvent(tick);
}

void CALLBACK TickTimerCallback(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    OnTimerTick();
}

void EnableNextChoiceItem(int wanted) {
    if (wanted == NextChoiceItemState) return;
    if (MainMenu) {
        EnableMenuItem(MainMenu, CommandNextChoice,
                       MF_BYCOMMAND | (wanted ? MF_ENABLED : MF_GRAYED));
        // Windowed, the bar is detached and attached again so it is redrawn.
        if (Settings.ScreenMode == 1 && MainWindow) {
            SetMenu(MainWindow, nullptr);
            SetMenu(MainWindow, MainMenu);
        }
    }
    NextChoiceItemState = wanted;
}

void StopMovie() {
    if (!MovieMode) return;
    MovieMode = 0;
    if (MainWindow) SetFocus(MainWindow);
    if (MoviePlayer) MoviePlayer->Stop();
}

void SetLoadAllowed(int on) {
    LoadAllowed = on;
}
void SetSaveAllowed(int on) {
    SaveAllowed = on;
}
