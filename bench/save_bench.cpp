// The write-through of one system value: the system data encoded and
// written whole (temporary file, fsync, rename, folder sync), then the 65
// game slots scanned, every one of them an existing save. Also the parts
// alone: the scan, and a game save with its scan.
// Target: a write-through under 5 ms in every iteration, not only on
// average: each benchmark reports its worst and its median iteration (wall
// clock) beside the mean.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "save/save_slots.h"
#include "script/variables.h"
#include "shell/data_folders.h"

namespace {

struct BenchFolder {
    std::string Root;
    BenchFolder() {
        setenv("BRIVALTE_NO_DIALOGS", "1", 1);
        char pattern[] = "/tmp/brivalte-save-bench-XXXXXX";
        Root = mkdtemp(pattern);
        BuildDataFolders(Root.c_str());
        for (int slot = 1; slot <= SaveSlotCount; ++slot) WriteSaveFile(slot);
        WriteSaveFile(0);
    }
    ~BenchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(Root, ignored);
    }
};

BenchFolder& Folder() {
    static BenchFolder folder;
    return folder;
}

// Times every iteration of body on the wall clock: the mean is the
// benchmark's time, the worst and the median iteration its counters.
template <typename Body> void TimeEachIteration(benchmark::State& state, Body body) {
    std::vector<double> times;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        body();
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        times.push_back(took.count());
    }
    if (times.empty()) return;
    std::sort(times.begin(), times.end());
    state.counters["worst_ms"] = times.back() * 1e3;
    state.counters["median_ms"] = times[times.size() / 2] * 1e3;
}

void BM_SystemValueWriteThrough(benchmark::State& state) {
    Folder();
    TimeEachIteration(state, [&] {
        ++VariableTable[FirstSystemVariable];
        if (!WriteSaveFile(0)) state.SkipWithError("the write failed");
        benchmark::DoNotOptimize(SaveSlotTable[65].Exists);
    });
}
BENCHMARK(BM_SystemValueWriteThrough)->UseManualTime()->MinTime(1.0)->Unit(benchmark::kMillisecond);

void BM_ScanSixtyFiveSlots(benchmark::State& state) {
    Folder();
    TimeEachIteration(state, [] {
        ScanSaveSlots();
        benchmark::DoNotOptimize(SaveSlotTable[65].Exists);
    });
}
BENCHMARK(BM_ScanSixtyFiveSlots)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_GameSave(benchmark::State& state) {
    Folder();
    TimeEachIteration(state, [&] {
        if (!WriteSaveFile(3)) state.SkipWithError("the write failed");
    });
}
BENCHMARK(BM_GameSave)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
