// The write-through of one system value as the running game makes it: the
// system data encoded and handed to the save writer's thread (which writes
// its temporary file, syncs it and puts it in place), then the 65 game slots
// scanned, every one of them an existing save the player made a while ago. Also the
// same write-through waited for until it has landed (temporary file, fsync,
// rename, folder sync: what the disk takes), the scan alone over unchanged
// slots, a game save with its scan, and the scan over 65 slots another
// program has just changed (every file read again).
// Target: a write-through under 5 ms in every iteration, not only on
// average: each benchmark reports its worst and its median iteration (wall
// clock) beside the mean.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "save/save_slots.h"
#include "save/save_writer.h"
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
        // The slots as a player has them: saved more than a few seconds ago
        // (a file changed within the last seconds is read at every scan).
        std::this_thread::sleep_for(std::chrono::milliseconds(3500));
        ScanSaveSlots();
        StartSaveWriter();
    }
    ~BenchFolder() {
        StopSaveWriter();
        std::error_code ignored;
        std::filesystem::remove_all(Root, ignored);
    }
};

BenchFolder& Folder() {
    static BenchFolder folder;
    return folder;
}

// Times every iteration of body on the wall clock (prepare runs before
// each, untimed): the mean is the benchmark's time, the worst and the
// median iteration its counters.
template <typename Prepare, typename Body>
void TimeEachIteration(benchmark::State& state, Prepare prepare, Body body) {
    std::vector<double> times;
    for (auto _ : state) {
        prepare();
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

template <typename Body> void TimeEachIteration(benchmark::State& state, Body body) {
    TimeEachIteration(
        state, [] {}, body);
}

void BM_SystemValueWriteThrough(benchmark::State& state) {
    Folder();
    TimeEachIteration(state, [&] {
        ++VariableTable[FirstSystemVariable];
        if (!WriteSaveFile(0)) state.SkipWithError("the write failed");
        benchmark::DoNotOptimize(SaveSlotTable[65].Exists);
    });
    FlushSaveWrites();
}
BENCHMARK(BM_SystemValueWriteThrough)->UseManualTime()->MinTime(1.0)->Unit(benchmark::kMillisecond);

void BM_SystemValueWriteThroughLanded(benchmark::State& state) {
    Folder();
    TimeEachIteration(state, [&] {
        ++VariableTable[FirstSystemVariable];
        if (!WriteSaveFile(0)) state.SkipWithError("the write failed");
        FlushSaveWrites();
        benchmark::DoNotOptimize(SaveSlotTable[65].Exists);
    });
}
BENCHMARK(BM_SystemValueWriteThroughLanded)->UseManualTime()->Unit(benchmark::kMillisecond);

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

// Last: the files it touches are read again by every scan for a few seconds.
void BM_ScanSixtyFiveChangedSlots(benchmark::State& state) {
    const std::string root = Folder().Root;
    TimeEachIteration(
        state,
        [&] {
            // Another program touches every slot file: each one's change time
            // moves on, so the scan reads all 65 again.
            for (int slot = 1; slot <= SaveSlotCount; ++slot) {
                char name[32];
                std::snprintf(name, sizeof name, "/SAVE/Save%02d.dat", slot);
                utimensat(AT_FDCWD, (root + name).c_str(), nullptr, 0);
            }
        },
        [] {
            ScanSaveSlots();
            benchmark::DoNotOptimize(SaveSlotTable[65].Exists);
        });
}
BENCHMARK(BM_ScanSixtyFiveChangedSlots)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
