// Script interpreter speed: a label search through about 1 MB of mixed
// opcodes driven by the message loop's idle passes as the engine runs it
// (nothing drawn), first bare, then after the engine's real start-up (the
// single-instance lock, the sample game's configuration, the main window,
// the display, the sound system and the 10 ms tick), the dispatcher alone,
// the cost of a message with references and a link, and one history entry
// once the history is full.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/temp_folder.h"
#include "input/menu_command.h"
#include "platform/shared_int.h"
#include "platform/win32.h"
#include "script/backlog.h"
#include "script/interpreter.h"
#include "script/opcodes.h"
#include "script/scene_state.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "shell/data_folders.h"
#include "shell/frame_driver.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "sound/sound_system.h"

namespace {

void PutString(std::vector<std::uint8_t>* code, const std::string& text) {
    code->push_back(static_cast<std::uint8_t>(text.size()));
    code->insert(code->end(), text.begin(), text.end());
}

// About 1 MB of every opcode in turn, with operands of varied sizes, and the
// label "target" at the end.
std::vector<std::uint8_t> MixedScript(std::size_t size) {
    int count = 0;
    const OpcodeEntry* list = OpcodeList(&count);
    std::vector<std::uint8_t> code;
    std::uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    while (code.size() < size) {
        const OpcodeEntry& entry = list[next() % count];
        code.push_back(static_cast<std::uint8_t>(entry.Byte));
        int lastByte = 0;
        for (const char* op = entry.Operands; *op; ++op) {
            switch (*op) {
            case 'b':
                lastByte = next() % 4;
                code.push_back(static_cast<std::uint8_t>(lastByte));
                break;
            case 'w':
            case 'i':
                code.push_back(static_cast<std::uint8_t>(next()));
                code.push_back(static_cast<std::uint8_t>(next()));
                break;
            case 'd':
                for (int k = 0; k < 4; ++k) code.push_back(static_cast<std::uint8_t>(next()));
                break;
            case 's':
                PutString(&code, std::string(next() % 40, 'a' + next() % 26));
                break;
            case 'h':
                code.insert(code.end(), 30 * lastByte, 0x7F);
                break;
            }
        }
    }
    code.push_back(0x01);
    PutString(&code, "target");
    code.push_back(0x10);
    return code;
}

void StartSearch(const std::vector<std::uint8_t>& code) {
    InstallScriptBuffer(code.data(), static_cast<int>(code.size()));
    std::memset(Scene.LabelName, 0, sizeof(Scene.LabelName));
    std::strcpy(Scene.LabelName, "target");
    Script.LabelSearch = 1;
    Script.WaitState = WaitNone;
}

void SetUpInterpreter() {
    Settings.TextSpeed = 48;
    std::strcpy(Script.StartScriptName, "Start");
    ResetInterpreter(1);
    SharedStore(AppActive, 1);
}

// The instructions a search over code executes until it ends.
std::int64_t SearchLength(const std::vector<std::uint8_t>& code) {
    StartSearch(code);
    std::int64_t instructions = 0;
    while (Script.LabelSearch) {
        ExecuteInstruction();
        ++instructions;
    }
    return instructions;
}

// Searches through code with MessageLoop(0) passes until the label is found;
// reports instructions per second.
void RunSearchThroughMessageLoop(benchmark::State& state, const std::vector<std::uint8_t>& code) {
    const std::int64_t length = SearchLength(code);
    std::int64_t passes = 0;
    for (auto _ : state) {
        StartSearch(code);
        while (Script.LabelSearch) {
            MessageLoop(0);
            ++passes;
        }
    }
    state.SetItemsProcessed(length * state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * code.size());
    state.counters["instructions"] = static_cast<double>(length);
    state.counters["passes"] = static_cast<double>(passes) / state.iterations();
}

// The search as the engine runs it, on the interpreter alone: no window, no
// sound, no tick.
void BM_LabelSearchThroughMessageLoop(benchmark::State& state) {
    SetUpInterpreter();
    RunSearchThroughMessageLoop(state, MixedScript(1 << 20));
}
BENCHMARK(BM_LabelSearchThroughMessageLoop)->Unit(benchmark::kMillisecond);

// WinMain's start-up up to its message loop, on the sample game built into
// the build folder: the instance lock, the configuration, the main window,
// the interpreter, the display, the accelerators, the sound system and the
// 10 ms tick. Offscreen video without a display, dummy audio unless the
// environment names a driver. Once per process.
bool StartEngine() {
    static int state = 0; // 0 not tried, 1 running, -1 failed
    if (state) return state > 0;
    state = -1;
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("BRIVALTE_NO_DIALOGS", "1", 1);
    static BenchTempFolder folder("brivalte-bench-startup");
    if (folder.Path.empty()) return false;
    // A lock and a registry of the bench's own, so a running game or test
    // does not hold them.
    setenv("XDG_RUNTIME_DIR", folder.Path.c_str(), 1);
    const std::string registry = folder.Path + "/registry.reg";
    setenv("BRIVALTE_REGISTRY", registry.c_str(), 1);
    if (FILE* file = std::fopen(registry.c_str(), "wb")) {
        std::fprintf(file,
                     "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kesto\\Brivalte]\n"
                     "\"ScreenMode\"=dword:00000001\n"
                     "\n[HKEY_CURRENT_USER\\Software\\Kesto\\Brivalte\\Install]\n"
                     "\"Root\"=\"%s/game\"\n",
                     BRIVALTE_BINARY_DIR);
        std::fclose(file);
    }
    static HANDLE lock = CreateMutexA(nullptr, FALSE, ApplicationName);
    if (!lock || GetLastError() == ERROR_ALREADY_EXISTS || !LoadConfiguration()) return false;
    std::strcpy(SystemFileName, "System");
    std::strcpy(FrameImageName, "Frame");
    if (!CreateMainWindow(nullptr, SW_SHOWDEFAULT)) return false;
    ResetInterpreter(1);
    std::strcpy(Script.StartScriptName, "Start");
    if (InitDisplay(Settings.ScreenMode) != nullptr) return false;
    if (!MainAccelerators) MainAccelerators = LoadMainAccelerators();
    if (InitSound(MainWindow)) return false;
    TIMECAPS caps{};
    if (timeGetDevCaps(&caps, sizeof caps) == TIMERR_NOERROR) timeBeginPeriod(caps.wPeriodMin);
    ResetRetryCount = 0;
    Script.WaitState = WaitNone;
    TickTimerId = timeSetEvent(10, 1, TickTimerCallback, 0, TIME_PERIODIC);
    SharedStore(AppActive, 1);
    // The window's first messages (shown, focus) are taken before measuring,
    // and the sample game's opening movie, should Env have started it, is
    // stopped as a skip would (the script does not run while it plays).
    for (int i = 0; i < 100; ++i) MessageLoop(0);
    StopMovie();
    state = 1;
    return true;
}

// The same search after the real start-up: what a jump to a label far down
// a script costs in the running engine.
void BM_LabelSearchAfterStartUp(benchmark::State& state) {
    if (!StartEngine()) {
        state.SkipWithError("the engine did not start (no display or no sample game)");
        return;
    }
    RunSearchThroughMessageLoop(state, MixedScript(1 << 20));
}
BENCHMARK(BM_LabelSearchAfterStartUp)->Unit(benchmark::kMillisecond);

// One idle pass after the real start-up while the script runs outside a
// search (one instruction per pass): the message loop's own cost per pass.
void BM_IdlePassAfterStartUp(benchmark::State& state) {
    if (!StartEngine()) {
        state.SkipWithError("the engine did not start (no display or no sample game)");
        return;
    }
    constexpr int Instructions = 4096;
    std::vector<std::uint8_t> code;
    for (int i = 0; i < Instructions; ++i) code.insert(code.end(), {0x40, 0, 0, 1, 0, 0, 0});
    InstallScriptBuffer(code.data(), static_cast<int>(code.size()));
    Script.LabelSearch = 0;
    Script.WaitState = WaitNone;
    for (auto _ : state) {
        if (Script.Position >= static_cast<int>(code.size()) - 7) Script.Position = 0;
        MessageLoop(0);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IdlePassAfterStartUp);

// The dispatcher alone over the same script.
void BM_LabelSearchDispatchOnly(benchmark::State& state) {
    SetUpInterpreter();
    std::vector<std::uint8_t> code = MixedScript(1 << 20);
    std::int64_t instructions = 0;
    for (auto _ : state) {
        StartSearch(code);
        while (Script.LabelSearch) {
            ExecuteInstruction();
            ++instructions;
        }
    }
    state.SetItemsProcessed(instructions);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * code.size());
}
BENCHMARK(BM_LabelSearchDispatchOnly)->Unit(benchmark::kMillisecond);

// One OpShowMessage with an integer and a string reference and a link, on a
// cleared window.
void BM_ShowMessageWithReferencesAndLink(benchmark::State& state) {
    SetUpInterpreter();
    VariableTable[5] = 123456;
    StoreStringVariable(0, "\x82\xA0\x82\xA2\x82\xA4", 6);
    std::vector<std::uint8_t> code = {0x0F, 0x00, 0x00}; // ClearMessage 0, ShowMessage
    PutString(&code, "\x81\x75$S0$\x82\xCD $5$ \x8C\xC2\x82\xCC ~\x97\xD1\x8C\xE7=Gl:fruit~ "
                     "\x82\xF0\x8E\x9D\x82\xC1\x82\xC4\x82\xA2\x82\xE9\x81\x76 $0x10$");
    InstallScriptBuffer(code.data(), static_cast<int>(code.size()));
    for (auto _ : state) {
        Script.Position = 0;
        Script.WaitState = WaitNone;
        ExecuteInstruction(); // ClearMessage 0
        ExecuteInstruction(); // ShowMessage
        benchmark::DoNotOptimize(Scene.Message.MessageLines[0][0]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ShowMessageWithReferencesAndLink);

// One text line appended to a full history: the oldest entry gives way.
void BM_HistoryEntryWhenFull(benchmark::State& state) {
    SetUpInterpreter();
    for (int i = 0; i < BacklogSize; ++i) AddBacklogEntry(BacklogText, "filler", 0);
    const char* line = "\x81\x75The quick brown fox jumps over the ~lazy=Gl:dog~ dog.\x81\x76";
    for (auto _ : state) {
        AddBacklogEntry(BacklogText, line, 0);
        benchmark::DoNotOptimize(BacklogRing.Last);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HistoryEntryWhenFull);

} // namespace
