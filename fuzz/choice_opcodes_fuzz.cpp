// Fuzz target: one choice or text-input instruction with arbitrary operands,
// run for real (not in a label search). The first byte is the opcode (another
// byte picks one); the text, image names and hotspot records that follow may
// be cut anywhere. The handler must stay inside the script, keep every line,
// name and input within its field, and leave an offered choice something to
// click.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "script/choice_state.h"
#include "script/interpreter.h"
#include "script/scene_state.h"
#include "script/script_state.h"
#include "script/variables.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("BRIVALTE_NO_DIALOGS", "1", 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    static const std::uint8_t opcodes[] = {0x30, 0x31, 0x32, 0x33, 0x38, 0x39, 0x3A, 0x43};
    if (size < 2 || size > 1 << 16) return 0;
    std::vector<std::uint8_t> code(data, data + size);
    // A choice opcode stays (the seeds start with one); any other byte picks one.
    if (!std::memchr(opcodes, data[0], sizeof opcodes)) code[0] = opcodes[data[0] % sizeof opcodes];
    // Some flags set, from the input's bytes.
    for (int i = 0; i < FlagCount; ++i) FlagTable[i] = data[i % size] & 1;
    std::memset(StringVariableTable[3], 'x', StringVariableSize - 1);
    StringVariableTable[3][StringVariableSize - 1] = 0;
    InstallScriptBuffer(code.data(), static_cast<int>(code.size()));
    Script.LabelSearch = 0;
    Script.WaitState = WaitNone;
    ExecuteInstruction();
    if (Script.Position < 0 || Script.Position > Script.Length) std::abort();
    for (auto& line : ChoiceLines)
        if (strnlen(line, ChoiceLineSize) >= static_cast<size_t>(ChoiceLineSize)) std::abort();
    for (auto& name : Scene.Layers.Names)
        if (strnlen(name, LayerNameSize) >= static_cast<size_t>(LayerNameSize)) std::abort();
    if (Scene.Choice.TextChoiceShown && (Scene.Choice.ItemCount < 1 || Scene.Choice.ItemCount > 3))
        std::abort();
    if ((Scene.Choice.ImageChoiceShown || Scene.Choice.ImageChoicePrepared) &&
        (Scene.Choice.ItemCount < 1 || Scene.Choice.ItemCount > HotspotTableSize))
        std::abort();
    if (StringInput.Active &&
        (StringInput.ByteLimit > 128 ||
         std::strlen(StringInput.Buffer) > static_cast<size_t>(StringInput.ByteLimit)))
        std::abort();
    if (Script.WaitState == WaitImageMap) std::abort(); // the set-up never stays
    // Back to a plain state for the next input.
    Scene.Choice = ChoiceState{};
    StringInput.Active = 0;
    return 0;
}
