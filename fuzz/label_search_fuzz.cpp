// Fuzz target: a label search over arbitrary bytecode. Every instruction is
// passed over without effect until the label or the end of the script; the
// search must neither read outside the script nor leave it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "script/interpreter.h"
#include "script/scene_state.h"
#include "script/script_state.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("BRIVALTE_NO_DIALOGS", "1", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    InstallScriptBuffer(data, static_cast<int>(size));
    std::memset(Scene.LabelName, 0, sizeof(Scene.LabelName));
    std::strcpy(Scene.LabelName, "target");
    Script.LabelSearch = 1;
    Script.WaitState = WaitNone;
    size_t steps = 0;
    while (Script.LabelSearch) {
        int before = Script.Position;
        ExecuteInstruction();
        // Each instruction moves forward (or the stop program replaced the script).
        if (Script.LabelSearch && Script.Position <= before) std::abort();
        if (Script.Position < 0 || Script.Position > Script.Length) std::abort();
        if (++steps > size + 2) std::abort();
        if (Script.LabelSearch && Script.WaitState != WaitNone) std::abort();
    }
    return 0;
}
