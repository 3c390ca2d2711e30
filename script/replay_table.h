// The scene replay list defined by the script: the title shown in the list,
// the script and label the replay starts at, the preview picture and the
// flag that unlocks the scene.
#pragma once

#include <cstdint>

constexpr int ReplayEntryCount = 24;
constexpr int ReplayTitleSize = 23;   // 22 bytes and a terminator
constexpr int ReplayScriptSize = 22;  // 21 bytes and a terminator
constexpr int ReplayLabelSize = 129;  // 128 bytes and a terminator
constexpr int ReplayPreviewSize = 22; // 21 bytes and a terminator

struct ReplayEntry {
    char Title[ReplayTitleSize];
    char ScriptName[ReplayScriptSize];
    char Label[ReplayLabelSize];
    char Preview[ReplayPreviewSize];
    std::uint16_t UnlockFlag; // the FlagTable flag that unlocks the scene
};

// Main thread only.
extern ReplayEntry ReplayTable[ReplayEntryCount];

// 1 when the entry's scene is unlocked: its flag lies inside the flag table
// and is 1. Entries outside the table are never unlocked.
int ReplayUnlocked(int entry);
