// Fuzz target: arbitrary bytecode run as the engine runs a script, on a copy
// of the sample game (so names in the seeds reach real scripts, pictures and
// sounds), with the real device on SDL's offscreen driver and real sound on
// the dummy audio driver. Each input becomes the running script and is
// driven pass by pass through the frame driver for a bounded number of
// passes; where it waits, the passes give it ticks, clicks and cancels as a
// player and the timer would. The interpreter's registers, the screen stack
// and the message state must stay within their bounds throughout.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "input/click.h"
#include "input/text_input.h"
#include "movie/movie_mode.h"
#include "movie/movie_player.h"
#include "platform/shared_int.h"
#include "platform/win32.h"
#include "scene/transition_state.h"
#include "screens/frame_composer.h"
#include "screens/screen_stack.h"
#include "script/backlog.h"
#include "script/interpreter.h"
#include "script/jumps.h"
#include "script/labels.h"
#include "script/links.h"
#include "script/scene_state.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "shell/data_folders.h"
#include "shell/frame_driver.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "sound/bgm.h"
#include "sound/sound_system.h"

namespace {

// Passes of the frame driver per input; each runs at most one instruction.
constexpr int MaxPasses = 600;
// Frames drawn per input: one every DrawEvery passes that wait, MaxFrames at
// most.
constexpr int DrawEvery = 16;
constexpr int MaxFrames = 4;
// A wait still standing after this many passes is ended by force.
constexpr int StuckPasses = 24;

std::string Folder;

void Check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "script_run: %s\n", what);
    std::abort();
}

void CheckState() {
    Check(Script.Position >= 0 && Script.Position <= Script.Length, "position outside the script");
    Check(Script.InstructionStart >= 0 && Script.InstructionStart <= Script.Length,
          "instruction start outside the script");
    Check(Script.WaitState >= WaitNone && Script.WaitState <= WaitImageMap, "unknown wait state");
    Check(ScreenStack.TopIndex < ScreenStackSize && ScreenStack.ShownIndex < ScreenStackSize,
          "screen stack index outside the stack");
    Check(Scene.Message.LinesInUse >= 0 && Scene.Message.LinesInUse <= MessageLineCount,
          "message lines in use");
    Check(PageLinks.Count <= static_cast<std::uint32_t>(PageLinkCount), "page link count");
    Check(BacklogRing.Last >= 0 && BacklogRing.Last < BacklogSize, "history index");
    Check(SharedLoad(MessageRun.RevealRemaining) <= SharedLoad(MessageRun.RevealTotal) ||
              SharedLoad(MessageRun.RevealTotal) == 0,
          "reveal beyond its total");
}

// Messages the passes posted (a quit opcode's close request, screen mode
// changes) are dropped: the window must last for every input.
void DropMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

// What the player and the timer give a script that waits.
void Nudge(int pass, int stuck) {
    if (!ScreenStackSteady() || ShownScreenKind() != ScreenGame) {
        for (int i = 0; i < 8; ++i) OnTimerTick();
        if (stuck > 2) ProcessCancel();
        if (stuck > StuckPasses) ResetScreenStack(1);
        return;
    }
    for (int i = 0; i < 40; ++i) OnTimerTick();
    switch (Script.WaitState) {
    case WaitClick:
    case WaitAutoDelay:
        if (pass % 7 == 3)
            ProcessCancel();
        else
            ProcessClick(pass % 5 == 0 ? 0 : 1);
        break;
    case WaitTick:
        if (stuck > 2) SharedStore(TickCount, Script.WaitTarget);
        break;
    default:
        break;
    }
    if (stuck > StuckPasses) {
        SharedStore(Transition.Remaining, 0);
        SharedStore(MessageRun.RevealRemaining, 0);
        Script.WaitState = WaitNone;
    }
}

// The frame driver's pass up to its frame: the counts, the finished sounds,
// the finished movie and the wait state.
void PassWithoutFrame() {
    if (SharedLoad(Transition.Remaining) < 0) SharedStore(Transition.Remaining, 0);
    if (SharedLoad(MessageRun.RevealRemaining) < 0) SharedStore(MessageRun.RevealRemaining, 0);
    DeleteFinishedSounds();
    if (MovieMode == 1 && MoviePlayer && MoviePlayer->IsPlaying() != 1) StopMovie();
    StepWaitState();
}

void ResetForInput() {
    if (MovieMode) StopMovie();
    ResetInterpreter(0);
    EventScriptTable[0].Present = 0;
    CommentInput.Active = 0;
    std::memset(VariableTable, 0, sizeof VariableTable);
    std::memset(FlagTable, 0, sizeof FlagTable);
    std::memset(StringVariableTable, 0, sizeof StringVariableTable);
    std::memset(GlossaryTable, 0, sizeof GlossaryTable);
    std::memset(&PageLinks, 0, sizeof PageLinks);
    PageLinks.Hovered = -1;
    ClearLabelTable();
    Transition = TransitionState{};
    MessageRun = MessageRuntime{};
    MessageRun.SpeedFactor = 32;
    AnimationTimers = AnimationCountdowns{};
    AutoMode = 0;
    SkipMode = 0;
    Script.ClickSkip = 0;
    SharedStore(TickCount, 0);
    SharedStore(AppActive, 1);
    std::strcpy(Script.ScriptName, "Fuzz");
}

void Shutdown() {
    ShutdownSound();
    ReleaseGraphics();
    ReleaseDeviceObjects();
    if (MainWindow) DestroyWindow(MainWindow);
    MainWindow = nullptr;
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    setenv("BRIVALTE_NO_DIALOGS", "1", 1);
    setenv("BRIVALTE_PRESENT_NOWAIT", "1", 0); // frames are not paced to the display
    char pattern[] = "/tmp/brivalte-fuzz-run-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    Folder = pattern;
    setenv("BRIVALTE_REGISTRY", (Folder + "/registry.reg").c_str(), 1);
    std::error_code error;
    std::filesystem::copy(BRIVALTE_BINARY_DIR "/game", Folder + "/game",
                          std::filesystem::copy_options::recursive, error);
    if (error) {
        std::fprintf(stderr, "script_run: cannot copy %s (build the sample_game target)\n",
                     BRIVALTE_BINARY_DIR "/game");
        std::abort();
    }
    if (!BuildDataFolders((Folder + "/game").c_str())) std::abort();
    Settings = SettingsState{};
    Settings.TextSpeed = 48;
    Settings.AutoSpeed = 25;
    Settings.BGMVol = Settings.SEVol = Settings.VoiceVol = Settings.MovieVol = 75;
    Settings.ScreenMode = 1;
    std::strcpy(SystemFileName, "System");
    std::strcpy(FrameImageName, "Frame");
    std::strcpy(Script.StartScriptName, "Start");
    if (!CreateMainWindow(nullptr, SW_SHOW)) std::abort();
    ResetInterpreter(1);
    if (InitDisplay(1)) std::abort();
    if (InitSound(MainWindow)) std::abort();
    // The shutdown joins the music worker, which waits on the kernel layer's
    // shared wait state; an event signalled here makes that state before the
    // handler is registered, so it is destroyed after the handler ran.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    SetEvent(event);
    CloseHandle(event);
    std::atexit(Shutdown);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    ResetForInput();
    if (!InstallScriptBuffer(data, static_cast<int>(size))) return 0;
    int stuck = 0;
    int lastWait = -1;
    int lastPosition = -1;
    int frames = 0;
    for (int pass = 0; pass < MaxPasses; ++pass) {
        // The frame driver's pass, with a frame drawn now and then only (a
        // software frame costs as much as hundreds of instructions).
        UpdateBgm();
        if (pass % DrawEvery == 0 && frames < MaxFrames) {
            RunFrame();
            ++frames;
        } else {
            PassWithoutFrame();
        }
        DropMessages();
        CheckState();
        int running =
            Script.WaitState == WaitNone && ScreenStackSteady() && ShownScreenKind() == ScreenGame;
        if (running) {
            stuck = 0;
            continue;
        }
        stuck = Script.WaitState == lastWait && Script.Position == lastPosition ? stuck + 1 : 0;
        lastWait = Script.WaitState;
        lastPosition = Script.Position;
        Nudge(pass, stuck);
        CheckState();
    }
    // Whatever it left playing stops before the next input.
    if (MovieMode) StopMovie();
    if (SoundObjects.soundEffect) DestroySound(&SoundObjects.soundEffect);
    if (SoundObjects.voice) DestroySound(&SoundObjects.voice);
    BgmState.requestedTrack = 0;
    UpdateBgm();
    return 0;
}
