// What the player sees of the transitions and effects: the real engine
// (bench/engine_run.h) runs offscreen on a boot script of its own that shows
// a story page (the message window with its text stays up) and then plays one
// transition kind or effect over and over, back and forth between two
// scenes. Measured over MeasureSeconds, after the first round:
//  - frames_per_s: frames presented per second (the device presents at most
//    60 a second);
//  - frame_p50_ms, frame_p90_ms: the time between consecutive presented
//    frames, from the times the platform logs to BRIVALTE_FRAME_LOG;
//  - cpu_percent: the whole process's processor time (every thread, from
//    /proc), percent of one core.
// Each case runs with llvmpipe's rasteriser on one thread (LP_NUM_THREADS=1)
// and on four threads on four processors. The boot case is the boot
// program's own crossfade: black over black with the window hidden, for
// which nothing on screen changes.
//
// BRIVALTE_BENCH_ENGINE names another engine binary to measure (to compare
// two builds side by side); BRIVALTE_BENCH_SECONDS changes the measured
// stretch.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/engine_run.h"

namespace {

constexpr double SettleSeconds = 3.0; // start-up, the first scene and the page's reveal

double MeasureSeconds() {
    const char* given = std::getenv("BRIVALTE_BENCH_SECONDS");
    double seconds = given ? std::atof(given) : 0;
    return seconds > 0 ? seconds : 8.0;
}

// The page over the scene: the window stays up with its text while the
// transitions run (no click wait, so no wait mark turns).
const char* const StoryPage = "SetTextSpeed 24\n"
                              "SetBackground 0, 0, \"BgRoom\"\n"
                              "SetCg 0, 250, 60, \"ChAoi\"\n"
                              "Transition 3, 10\n"
                              "SetSpeaker \"葵\"\n"
                              "ShowMessage \"「おはよう！　やっと起きたね。」\"\n";

struct Case {
    const char* Name;
    const char* Script; // after the page: the loop of the case
};

// Each transition of the loop takes 100 ticks (1 s).
const Case Cases[] = {
    {"crossfade", "loop:\nSetBackground 0, 0, \"BgSky\"\nTransition 3, 100\n"
                  "SetBackground 0, 0, \"BgRoom\"\nTransition 3, 100\nGoto \"loop\"\n"},
    {"soft_wipe", "loop:\nSetBackground 0, 0, \"BgSky\"\nTransitionParam 131, 100, 0x0302\n"
                  "SetBackground 0, 0, \"BgRoom\"\nTransitionParam 131, 100, 0x0302\n"
                  "Goto \"loop\"\n"},
    {"random_lines", "loop:\nSetBackground 0, 0, \"BgSky\"\nTransition 1, 100\n"
                     "SetBackground 0, 0, \"BgRoom\"\nTransition 1, 100\nGoto \"loop\"\n"},
    {"converge_h", "loop:\nSetBackground 0, 0, \"BgSky\"\nTransition 2, 100\n"
                   "SetBackground 0, 0, \"BgRoom\"\nTransition 2, 100\nGoto \"loop\"\n"},
    {"jagged_wipe", "loop:\nSetBackground 0, 0, \"BgSky\"\nTransition 5, 100\n"
                    "SetBackground 0, 0, \"BgRoom\"\nTransition 5, 100\nGoto \"loop\"\n"},
    {"converge_v", "loop:\nSetBackground 0, 0, \"BgSky\"\nTransition 6, 100\n"
                   "SetBackground 0, 0, \"BgRoom\"\nTransition 6, 100\nGoto \"loop\"\n"},
    {"blinds", "loop:\nSetBackground 0, 0, \"BgSky\"\nTransition 7, 100\n"
               "SetBackground 0, 0, \"BgRoom\"\nTransition 7, 100\nGoto \"loop\"\n"},
    {"push", "loop:\nSetBackground 0, 0, \"BgSky\"\nPushTransition 2, 100\n"
             "SetBackground 0, 0, \"BgRoom\"\nPushTransition 6, 100\nGoto \"loop\"\n"},
    // Aoi walks across the room and back.
    {"move", "loop:\nSetCg 0, 450, 60, \"ChAoi\"\nTransition 8, 100\n"
             "SetCg 0, 100, 60, \"ChAoi\"\nTransition 8, 100\nGoto \"loop\"\n"},
    // The whole scene shakes; then only the background, Aoi standing still.
    {"quake", "loop:\nQuake 0, 0x0A06, 100\nGoto \"loop\"\n"},
    {"quake_background", "loop:\nQuake 0x01, 0x0304, 100\nGoto \"loop\"\n"},
    // The boot program's crossfade: the window emptied and hidden, black
    // staged over black, 200 ticks.
    {"boot_black_crossfade", nullptr},
};
constexpr int CaseCount = sizeof Cases / sizeof Cases[0];

std::string ScriptOf(const Case& c) {
    if (!c.Script)
        return "SetSpeaker \"\"\nShowMessage \"\"\n"
               "loop:\nFillLayers 0xFF, 0, 0, 0\nTransition 3, 200\nGoto \"loop\"\n";
    return std::string(StoryPage) + c.Script;
}

// range(0): the case; range(1): llvmpipe's threads (and processors).
void TransitionFrames(benchmark::State& state) {
    const Case& c = Cases[state.range(0)];
    const int threads = static_cast<int>(state.range(1));
    const std::string name =
        std::string(c.Name) + (threads == 1 ? ", 1 thread" : ", 4 threads on 4 cores");
    state.SetLabel(name);
    for (auto _ : state) {
        bench::EngineRun run;
        run.SetEnv("LP_NUM_THREADS", std::to_string(threads));
        if (threads > 1) run.LimitProcessors(threads);
        std::string error;
        if (!run.Start(ScriptOf(c), &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        if (run.FirstFrameSeconds(10.0) < 0) {
            state.SkipWithError("no frame was presented");
            return;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(SettleSeconds));
        bench::EngineRun::CpuWindow window = run.BeginCpu();
        std::this_thread::sleep_for(std::chrono::duration<double>(MeasureSeconds()));
        double cpu = run.EndCpu(&window);
        if (cpu < 0) {
            state.SkipWithError("the engine ended early");
            return;
        }
        std::vector<long long> times = run.PresentTimes();
        std::vector<double> gaps;
        long long last = -1;
        int frames = 0;
        for (long long t : times) {
            if (t < window.From || t > window.To) continue;
            ++frames;
            if (last >= 0) gaps.push_back(static_cast<double>(t - last) / 1e6);
            last = t;
        }
        const double seconds = static_cast<double>(window.To - window.From) / 1e9;
        const double p50 = bench::Quantile(gaps, 0.5), p90 = bench::Quantile(gaps, 0.9);
        state.counters["frames_per_s"] = frames / seconds;
        state.counters["frame_p50_ms"] = p50;
        state.counters["frame_p90_ms"] = p90;
        state.counters["cpu_percent"] = cpu;
        // One line per case: rate, frame times and CPU together.
        char row[160];
        std::snprintf(row, sizeof row,
                      "%s: %.1f frames/s, frame p50 %.1f ms, p90 %.1f ms, %.0f %% of a core",
                      name.c_str(), frames / seconds, p50, p90, cpu);
        state.SetLabel(row);
    }
}

void AllCases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"case", "threads"});
    for (int threads : {1, 4})
        for (int i = 0; i < CaseCount; ++i) b->Args({i, threads});
}
BENCHMARK(TransitionFrames)->Apply(AllCases)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
