// The write-through of one system value: the system data encoded and
// written whole (temporary file, fsync, rename, folder sync), then the 65
// game slots scanned, every one of them an existing save. Also the parts
// alone: the scan, and a game save with its scan.
// Target: a write-through under 5 ms, which whole-file buffered I/O reaches
// and byte-by-byte file I/O does not.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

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

void BM_SystemValueWriteThrough(benchmark::State& state) {
    Folder();
    for (auto _ : state) {
        ++VariableTable[FirstSystemVariable];
        if (!WriteSaveFile(0)) state.SkipWithError("the write failed");
        benchmark::DoNotOptimize(SaveSlotTable[65].Exists);
    }
}
BENCHMARK(BM_SystemValueWriteThrough)->Unit(benchmark::kMillisecond);

void BM_ScanSixtyFiveSlots(benchmark::State& state) {
    Folder();
    for (auto _ : state) {
        ScanSaveSlots();
        benchmark::DoNotOptimize(SaveSlotTable[65].Exists);
    }
}
BENCHMARK(BM_ScanSixtyFiveSlots)->Unit(benchmark::kMillisecond);

void BM_GameSave(benchmark::State& state) {
    Folder();
    for (auto _ : state) {
        if (!WriteSaveFile(3)) state.SkipWithError("the write failed");
    }
}
BENCHMARK(BM_GameSave)->Unit(benchmark::kMillisecond);

} // namespace
