// The speed of the driver's paths that carry no drawing: one idle pass of
// the message loop while the script runs (the rate at which a stretch of
// instructions without a wait executes), one tick of the timer, and reading
// the whole configuration from the registry file at start-up.
#include <benchmark/benchmark.h>

#include "platform/win32.h"
#include "screens/screen_stack.h"
#include "script/interpreter.h"
#include "script/script_state.h"
#include "shell/frame_driver.h"
#include "shell/startup.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Instructions = 4096;
constexpr int InstructionSize = 7; // set variable 0 to 1

void InstallLongScript() {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < Instructions; ++i) bytes.insert(bytes.end(), {0x40, 0, 0, 1, 0, 0, 0});
    InstallScriptBuffer(bytes.data(), static_cast<int>(bytes.size()));
}

void BM_IdlePassRunningScript(benchmark::State& state) {
    setenv("BRIVALTE_NO_DIALOGS", "1", 1);
    InstallLongScript();
    Script.WaitState = WaitNone;
    AppActive = 1;
    ScreenStack = ScreenStackState{};
    for (auto _ : state) {
        if (Script.Position >= (Instructions - 1) * InstructionSize) Script.Position = 0;
        MessageLoop(0);
    }
    state.SetItemsProcessed(state.iterations());
    std::free(Script.Buffer);
    Script.Buffer = nullptr;
}
BENCHMARK(BM_IdlePassRunningScript);

void BM_TimerTick(benchmark::State& state) {
    AppActive = 1;
    for (auto _ : state) {
        AnimationTimers.Screen = 1000;
        OnTimerTick();
    }
}
BENCHMARK(BM_TimerTick);

void BM_LoadConfiguration(benchmark::State& state) {
    char folder[] = "/tmp/brivalte-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::string registry = std::string(folder) + "/registry.reg";
    setenv("BRIVALTE_REGISTRY", registry.c_str(), 1);
    setenv("BRIVALTE_NO_DIALOGS", "1", 1);
    if (FILE* file = std::fopen(registry.c_str(), "wb")) {
        std::fputs("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kesto\\Brivalte]\n"
                   "\"TextSpeed\"=dword:00000030\n\"AutoSpeed\"=dword:00000019\n"
                   "\n[HKEY_CURRENT_USER\\Software\\Kesto\\Brivalte\\Install]\n"
                   "\"Root\"=\"/srv/game\"\n",
                   file);
        std::fclose(file);
    }
    for (auto _ : state) benchmark::DoNotOptimize(LoadConfiguration());
    if (SettingsRootKey) RegCloseKey(SettingsRootKey);
    SettingsRootKey = nullptr;
    std::remove(registry.c_str());
    rmdir(folder);
}
BENCHMARK(BM_LoadConfiguration);

} // namespace
