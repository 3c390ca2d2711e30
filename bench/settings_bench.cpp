// The start with a settings file that holds many keys of other programs
// (40,000 are 1.9 MB; a registry export of a whole user can hold more):
//  - reading the settings as the start-up does (LoadConfiguration: the
//    eight settings and the installation folder), the file read and parsed
//    afresh each time, in the benchmark's own process;
//  - the real engine from exec to its first presented frame (the title
//    page, the boot script going straight there), the keys in its file.
// Target: the settings cost what the file's size costs, a few milliseconds
// per 10,000 keys, and the first frame comes as soon as without the keys.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/engine_run.h"
#include "bench/temp_folder.h"
#include "shell/startup.h"

namespace {

// Keys of other programs, each with a value or two, as an export has them.
std::string OtherKeys(int count) {
    std::string text;
    char line[200];
    for (int k = 0; k < count; ++k) {
        std::snprintf(line, sizeof line,
                      "[HKEY_CURRENT_USER\\Software\\Vendor%03d\\Product\\Key%06d]\n"
                      "\"Value\"=dword:%08x\n\n",
                      k % 500, k, k);
        text += line;
    }
    return text;
}

bool WriteText(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

void ReadSettings(benchmark::State& state) {
    static BenchTempFolder folder("brivalte-settings-bench");
    const int count = static_cast<int>(state.range(0));
    const std::string path = folder.Path + "/registry.reg";
    const std::string others = OtherKeys(count);
    // Built by appending (GCC 12 warns in error at -O3 over "text" + a string).
    std::string text = "REGEDIT4\n\n";
    text.append(others, 0, others.size() / 2);
    text += "[HKEY_CURRENT_USER\\Software\\Kesto\\Brivalte]\n"
            "\"TextSpeed\"=dword:00000030\n\n"
            "[HKEY_CURRENT_USER\\Software\\Kesto\\Brivalte\\Install]\n"
            "\"Root\"=\"";
    text += folder.Path;
    text += "\"\n\n";
    text.append(others, others.size() / 2, std::string::npos);
    setenv("BRIVALTE_REGISTRY", path.c_str(), 1);
    setenv("BRIVALTE_NO_DIALOGS", "1", 1);
    for (auto _ : state) {
        // A file written anew is read anew.
        state.PauseTiming();
        if (!WriteText(path, text)) {
            state.SkipWithError("cannot write the settings file");
            return;
        }
        state.ResumeTiming();
        if (!LoadConfiguration()) {
            state.SkipWithError("the settings did not read");
            return;
        }
    }
    state.counters["file_mb"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(ReadSettings)
    ->ArgName("keys")
    ->Arg(0)
    ->Arg(40000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// Exec to the first frame of the title page, the keys in the engine's file.
void ExecToFirstFrameWithKeys(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        bench::EngineRun run;
        std::string error;
        if (!run.Prepare("SetTextSpeed 24\nClearMessage 1\nLoadScript \"Start\", \"\"\n", &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        FILE* reg = std::fopen(run.PathOf("registry.reg").c_str(), "a");
        if (!reg) {
            state.SkipWithError("cannot add to the settings file");
            return;
        }
        std::string others = "\n";
        others += OtherKeys(count);
        std::fwrite(others.data(), 1, others.size(), reg);
        std::fclose(reg);
        if (!run.Launch(&error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        // Generous: the engine this replaced took minutes with 100,000 keys.
        double first = run.FirstFrameSeconds(900.0);
        if (first < 0) {
            state.SkipWithError("no frame was presented");
            return;
        }
        total += first;
        ++runs;
    }
    if (runs) state.counters["first_frame_ms"] = total / runs * 1000.0;
}
BENCHMARK(ExecToFirstFrameWithKeys)
    ->ArgName("keys")
    ->Arg(0)
    ->Arg(40000)
    ->Arg(100000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
