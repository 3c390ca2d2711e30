// Labels and the label opcode.
#include "script/labels.h"

#include <cstring>

#include "script/interpreter.h"
#include "script/opcodes.h"
#include "script/scene_state.h"
#include "script/script_state.h"

// Registers labels as the script passes them, so that later jumps reach them directly; a label not
// yet passed is found by a search that OpLabel ends.
LabelEntry LabelTable[LabelTableSize];

int LookupLabel(const char* name, int add) {
    int i = 0;
    for (; i < LabelTableSize && LabelTable[i].Name[0]; ++i)
        if (std::strcmp(LabelTable[i].Name, name) == 0) return LabelTable[i].Position;
    if (add && i < LabelTableSize && name[0]) {
        std::strncpy(LabelTable[i].Name, name, sizeof(LabelTable[i].Name) - 1);
        LabelTable[i].Name[sizeof(LabelTable[i].Name) - 1] = 0;
        LabelTable[i].Position = Script.Position;
        // ClearLabelTable empties only entry 0, so an old name may still stand here; the end mark
        // moves with every append.
        if (i + 1 < LabelTableSize) LabelTable[i + 1].Name[0] = 0;
    }
    return 0;
}

void ClearLabelTable() {
    LabelTable[0].Name[0] = 0;
}

void OpLabel() {
    char name[256];
    FetchString(name, sizeof(name));
    LowerLabelName(name);
    // Done during a search too, so labels passed over become known; a repeated name keeps its
    // first position.
    LookupLabel(name, 1);
    if (Script.LabelSearch) {
        if (std::strcmp(name, Scene.LabelName) == 0) Script.LabelSearch = 0;
        return;
    }
    // Reached only outside a search, since during one this buffer holds the target name.
    std::memset(Scene.LabelName, 0, sizeof(Scene.LabelName));
    std::memcpy(Scene.LabelName, name, std::strlen(name));
}
