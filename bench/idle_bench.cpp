// What the real engine costs while it waits: the brivalte binary plays the
// sample game (bench/engine_run.h) and the whole process's processor time
// (user and system, every thread, from /proc/<pid>/stat) is measured over
// 30 s (on a shared machine the same engine's cost moves by 10 to 15 % either
// way from one 5 s stretch to the next; a long stretch averages that out):
//  - on the title page's click wait, the wait mark turning (the boot script
//    goes straight to the title, without the opening movie);
//  - on a still screen: a boot script that shows the title picture and then
//    waits without a message window, so nothing moves;
//  - on a story page whose message window the player has hidden with a right
//    click: the scene and nothing else, still (in a window on an Xvfb server
//    of the run's own, so that xdotool can click).
// The click wait is measured also with the engine held to 1, 2 and 4
// processors (its affinity, set before exec): the software rasteriser's
// thread count follows it. The click wait and the hidden page are measured
// on an Xvfb screen too, on 4 processors: in the window on a 1280 x 1024
// screen, and full screen on 1280 x 1024 and on 1920 x 1080, where the
// picture is scaled to the screen.
// Also the time from exec to the first presented frame, which the platform
// writes to the file named by BRIVALTE_FRAME_LOG.
//
// The counters: cpu_percent is percent of one core. BRIVALTE_BENCH_ENGINE
// names another engine binary to measure instead of this build's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "bench/engine_run.h"

namespace {

constexpr double SettleSeconds = 5.0; // start-up, the title's fade and its text reveal
constexpr double MeasureSeconds = 30.0;

// How the run boots: the sample game as it is (opening movie, then the
// title), straight to the title page, to a still picture, or to a story page
// whose window is then hidden.
enum class Boot { Sample, Title, Still, HiddenWindow };

const char* BootScript(Boot boot) {
    switch (boot) {
    case Boot::Title:
        return "SetTextSpeed 24\nClearMessage 1\nLoadScript \"Start\", \"\"\n";
    case Boot::Still:
        return "SetBackground 0, 0, \"Title\"\nTransition 3, 10\nWait 60000\nWait 60000\n";
    case Boot::HiddenWindow:
        return "SetTextSpeed 24\n"
               "SetBackground 0, 0, \"BgRoom\"\n"
               "SetCg 0, 250, 60, \"ChAoi\"\n"
               "Transition 3, 10\n"
               "SetSpeaker \"葵\"\n"
               "ShowMessage "
               "\"「今夜は流星群が見られるんだって。\\n　一緒に丘まで見に行こうよ！」\"\n"
               "WaitClick\n"
               "WaitClick\n";
    default:
        return "";
    }
}

// Where the engine shows its picture: the offscreen driver (no size), or an
// Xvfb screen of the size, in the window or full screen.
struct Desktop {
    int Width = 0, Height = 0;
    bool FullScreen = false;
};

bool Start(bench::EngineRun& run, Boot boot, benchmark::State& state, Desktop desktop = {}) {
    if (desktop.Width > 0)
        run.UseWindow(desktop.Width, desktop.Height, desktop.FullScreen);
    else if (boot == Boot::HiddenWindow)
        run.UseWindow();
    std::string error;
    if (run.Start(BootScript(boot), &error)) return true;
    state.SkipWithError(error.c_str());
    return false;
}

// processors: 0 for all those this process may use.
void Idle(benchmark::State& state, Boot boot, int processors = 0, Desktop desktop = {}) {
    for (auto _ : state) {
        bench::EngineRun run;
        if (processors > 0) run.LimitProcessors(processors);
        if (!Start(run, boot, state, desktop)) return;
        double first = run.FirstFrameSeconds(SettleSeconds);
        if (first < 0) {
            state.SkipWithError("no frame was presented");
            return;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(SettleSeconds));
        if (boot == Boot::HiddenWindow) {
            // The right click hides the window over the page's click wait;
            // the pointer then rests on the menu strip, so that the picture
            // shows no cursor of the game's own (which turns over the
            // picture).
            if (!run.RightClick(400, 300) || !run.MovePointer(400, -8)) {
                state.SkipWithError("no engine window to click");
                return;
            }
            std::this_thread::sleep_for(std::chrono::seconds(2)); // the window's closing
        }
        double cpu = run.CpuPercent(MeasureSeconds);
        if (cpu < 0) {
            state.SkipWithError("the engine ended early");
            return;
        }
        state.counters["cpu_percent"] = cpu;
        state.counters["first_frame_ms"] = first * 1000.0;
        char row[80];
        std::snprintf(row, sizeof row, "%.1f %% of a core", cpu);
        state.SetLabel(row);
    }
}

void AnimatedClickWait(benchmark::State& state) {
    Idle(state, Boot::Title);
}
BENCHMARK(AnimatedClickWait)->Iterations(1)->Unit(benchmark::kSecond);

// The same on a given number of processors.
void AnimatedClickWaitOnCores(benchmark::State& state) {
    Idle(state, Boot::Title, static_cast<int>(state.range(0)));
}
BENCHMARK(AnimatedClickWaitOnCores)
    ->ArgName("cores")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

void StillScreen(benchmark::State& state) {
    Idle(state, Boot::Still);
}
BENCHMARK(StillScreen)->Iterations(1)->Unit(benchmark::kSecond);

// A story page with its message window hidden by a right click: the text
// stays in the message lines, nothing on screen moves.
void HiddenWindowPage(benchmark::State& state) {
    Idle(state, Boot::HiddenWindow);
}
BENCHMARK(HiddenWindowPage)->Iterations(1)->Unit(benchmark::kSecond);

// The click wait (0) or the hidden page (1) on an Xvfb screen of w x h, in
// the window (full 0) or full screen (full 1), on 4 processors: full screen
// should cost about what the window costs.
void OnDesktop(benchmark::State& state) {
    const Boot boot = state.range(0) ? Boot::HiddenWindow : Boot::Title;
    const Desktop desktop{static_cast<int>(state.range(2)), static_cast<int>(state.range(3)),
                          state.range(1) != 0};
    Idle(state, boot, 4, desktop);
}
BENCHMARK(OnDesktop)
    ->ArgNames({"hidden", "full", "w", "h"})
    ->Args({0, 0, 1280, 1024})
    ->Args({0, 1, 1280, 1024})
    ->Args({0, 1, 1920, 1080})
    ->Args({1, 0, 1280, 1024})
    ->Args({1, 1, 1280, 1024})
    ->Args({1, 1, 1920, 1080})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// Exec to the first presented frame, a few runs: of the sample game as it
// is (its first frame is the opening movie's) and of the title page.
void ExecToFirstFrame(benchmark::State& state) {
    const Boot boot = state.range(0) ? Boot::Title : Boot::Sample;
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        bench::EngineRun run;
        if (!Start(run, boot, state)) return;
        double first = run.FirstFrameSeconds(10.0);
        if (first < 0) {
            state.SkipWithError("no frame was presented");
            return;
        }
        total += first;
        ++runs;
    }
    if (runs) state.counters["first_frame_ms"] = total / runs * 1000.0;
}
BENCHMARK(ExecToFirstFrame)
    ->ArgName("title")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace
