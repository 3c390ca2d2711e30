// The picture gallery defined by the script: for every picture its file name
// in the BMP folder and the gallery cell it belongs to. Entry i is unlocked
// while flag i of the flag table is 1.
#pragma once

#include <cstdint>

constexpr int CgEntryCount = 1024;
constexpr int CgNameSize = 22; // 20 bytes of name; the definition zeroes 21
constexpr int CgNameLength = 20;
constexpr std::uint16_t CgNoGroup = 0xFFFF; // an entry the script never defined

struct CgEntry {
    char Name[CgNameSize];
    std::uint16_t Group; // gallery page * 16 + cell
};

// Main thread only. Every byte is 0xFF until the script defines an entry.
extern CgEntry CgTable[CgEntryCount];

// Empties the gallery and the replay list (every byte 0xFF), as at start-up.
void ResetDefinitionTables();
