// Script interpreter speed: a label search through about 1 MB of mixed
// opcodes, one instruction per idle pass of the message loop as the engine
// runs it (nothing drawn), and the cost of a message with references and a
// link.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/shared_int.h"
#include "script/interpreter.h"
#include "script/opcodes.h"
#include "script/scene_state.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "shell/frame_driver.h"
#include "shell/startup.h"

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

// The search as the engine runs it: each idle pass of the message loop runs
// one instruction.
void BM_LabelSearchThroughMessageLoop(benchmark::State& state) {
    SetUpInterpreter();
    std::vector<std::uint8_t> code = MixedScript(1 << 20);
    std::int64_t instructions = 0;
    for (auto _ : state) {
        StartSearch(code);
        while (Script.LabelSearch) {
            MessageLoop(0);
            ++instructions;
        }
    }
    state.SetItemsProcessed(instructions);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * code.size());
    state.counters["instructions"] = static_cast<double>(instructions) / state.iterations();
}
BENCHMARK(BM_LabelSearchThroughMessageLoop)->Unit(benchmark::kMillisecond);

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

} // namespace
