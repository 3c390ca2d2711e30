// Fuzz target: a script file of arbitrary bytes loaded by OpLoadScript (plain
// or scrambled), then searched for a label as a load with a label does.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "script/interpreter.h"
#include "script/script_state.h"
#include "shell/data_folders.h"

namespace {

std::string Folder;

void RemoveFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("BRIVALTE_NO_DIALOGS", "1", 1);
    char pattern[] = "/tmp/brivalte-fuzz-load-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    Folder = pattern;
    std::filesystem::create_directories(Folder + "/SCRIPT");
    if (!BuildDataFolders(Folder.c_str())) std::abort();
    std::atexit(RemoveFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    FILE* out = std::fopen((Folder + "/SCRIPT/Fuzz.bin").c_str(), "wb");
    if (!out) return 0;
    if (size) std::fwrite(data, 1, size, out);
    std::fclose(out);

    static const std::uint8_t load[] = {0xF0, 4,   'F', 'u', 'z', 'z', 6,
                                        't',  'a', 'r', 'g', 'e', 't'};
    InstallScriptBuffer(load, sizeof(load));
    Script.LabelSearch = 0;
    Script.WaitState = WaitNone;
    ExecuteInstruction();
    // The search passes one instruction a call; it ends at the label or with
    // the stop program.
    for (size_t steps = 0; Script.LabelSearch && steps <= size + 2; ++steps) ExecuteInstruction();
    if (Script.LabelSearch || Script.Position < 0 || Script.Position > Script.Length) std::abort();
    return 0;
}
