// How soon a click shows: the brivalte binary plays two pages of its own in
// a window on an Xvfb server of the run's own (bench/engine_run.h), a red
// room and a blue one, each waiting for a click with the wait mark turning
// (a frame every display period, as on every page of the game). The
// benchmark clicks on the picture through the X server's XTest extension
// (the X server takes the click as it would a mouse's) at moments spread
// over the display period, and reads from the engine's frame log
// (BRIVALTE_FRAME_LOG) when the first frame that changed the picture over
// most of its area came: the new room. The time from the click to that
// frame, over the clicks: median, worst, and how many took longer than one
// and a half display periods (25 ms).
//
// Rows: in the window on a 1024 x 768 screen, and full screen on 1280 x 1024
// (the picture scaled). BRIVALTE_BENCH_ENGINE names another engine binary to
// measure instead of this build's.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/engine_run.h"

namespace {

constexpr int Clicks = 75;
constexpr double SettleSeconds = 4.0; // start-up and the first page
// A frame that changed at least this many of the picture's 480,000 pixels
// is the new room; the turning wait mark and the game's cursor change a few
// hundred.
constexpr long long RoomPixels = 200000;

// The two rooms, one page each, for ever. Goto searches the label from the
// script's start.
const char BootScript[] = "SetTextSpeed 24\n"
                          "ClearMessage 1\n"
                          "rooms:\n"
                          "FillLayers 1, 40, 40, 200\n"
                          "Transition 0, 0\n"
                          "ShowMessage \"赤い部屋。\"\n"
                          "WaitClick\n"
                          "FillLayers 1, 200, 40, 40\n"
                          "Transition 0, 0\n"
                          "ShowMessage \"青い部屋。\"\n"
                          "WaitClick\n"
                          "Goto \"rooms\"\n";

// XTest's button call, from the library xdotool uses (declared here: its
// development header is not needed for one call).
using FakeButtonEvent = int (*)(Display*, unsigned int button, int press, unsigned long delay);

struct XTestClicker {
    Display* X = nullptr;
    void* Library = nullptr;
    FakeButtonEvent FakeButton = nullptr;

    bool Open(const std::string& display) {
        Library = dlopen("libXtst.so.6", RTLD_NOW);
        if (Library)
            FakeButton = reinterpret_cast<FakeButtonEvent>(dlsym(Library, "XTestFakeButtonEvent"));
        X = XOpenDisplay(display.c_str());
        return X && FakeButton;
    }
    // A left click where the pointer is; the time it was sent.
    long long Click() {
        const long long at = bench::MonotonicNanoseconds();
        FakeButton(X, 1, 1, 0);
        FakeButton(X, 1, 0, 0);
        XFlush(X);
        return at;
    }
    ~XTestClicker() {
        if (X) XCloseDisplay(X);
        if (Library) dlclose(Library);
    }
};

// w x h: the Xvfb screen; full: full screen instead of the window.
void ClickToFrame(benchmark::State& state) {
    const int width = static_cast<int>(state.range(1)), height = static_cast<int>(state.range(2));
    const bool full = state.range(0) != 0;
    for (auto _ : state) {
        bench::EngineRun run;
        run.UseWindow(width, height, full);
        std::string error;
        if (!run.Start(BootScript, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        if (run.FirstFrameSeconds(10.0) < 0) {
            state.SkipWithError("no frame was presented");
            return;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(SettleSeconds));
        XTestClicker clicker;
        if (!run.MovePointer(400, 300) || !clicker.Open(run.DisplayName())) {
            state.SkipWithError("no engine window, X server or XTest to click with");
            return;
        }
        // The clicks come at moments that do not follow the display's
        // period, so that they fall on every part of it.
        std::mt19937 random(48);
        std::uniform_int_distribution<int> pause(350, 550);
        std::vector<double> latencies;
        int missed = 0;
        for (int i = 0; i < Clicks; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
            const long long clicked = clicker.Click();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            double latency = -1;
            for (const bench::EngineRun::Present& p : run.Presents())
                if (p.At > clicked && p.Changed >= RoomPixels) {
                    latency = static_cast<double>(p.At - clicked) / 1e6;
                    break;
                }
            if (latency < 0)
                ++missed;
            else
                latencies.push_back(latency);
        }
        if (latencies.empty()) {
            state.SkipWithError("no click changed the picture (is the engine's frame log the "
                                "one with changed pixels?)");
            return;
        }
        const double median = bench::Quantile(latencies, 0.5);
        const double worst = *std::max_element(latencies.begin(), latencies.end());
        const auto late =
            std::count_if(latencies.begin(), latencies.end(), [](double ms) { return ms > 25.0; });
        state.counters["median_ms"] = median;
        state.counters["worst_ms"] = worst;
        state.counters["over_25ms"] = static_cast<double>(late);
        state.counters["clicks"] = static_cast<double>(latencies.size());
        state.counters["missed"] = missed;
        char row[96];
        std::snprintf(row, sizeof row, "median %.1f ms, worst %.1f ms, %d of %zu over 25 ms",
                      median, worst, static_cast<int>(late), latencies.size());
        state.SetLabel(row);
    }
}
BENCHMARK(ClickToFrame)
    ->ArgNames({"full", "w", "h"})
    ->Args({0, 1024, 768})
    ->Args({1, 1280, 1024})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace
