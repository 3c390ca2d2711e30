// Labels: the table of labels passed since the script was loaded.
#pragma once

#include <cstdint>

constexpr int LabelTableSize = 256;

struct LabelEntry {
    char Name[260];        // lower case, terminated; empty marks the end of the table
    std::int32_t Position; // offset just after the OpLabel that registered it
};

extern LabelEntry LabelTable[LabelTableSize];

// Position of the first entry named exactly name (lower case), or 0 when
// there is none. With add 1 an absent name is appended at the current
// script position (a full table takes no more names).
int LookupLabel(const char* name, int add);

// Empties the table.
void ClearLabelTable();
