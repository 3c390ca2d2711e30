// The save slots: the system data file (slot 0, Save00.dat), the game saves
// (slots 1-65, Save01.dat to Save65.dat) and the directory of the game slots
// that the save and load screens and the slot-date opcodes read.
#pragma once

#include <cstdint>

constexpr int SaveSlotCount = 65;     // game slots 1-65
constexpr int SaveSlotTitleSize = 43; // 42 bytes of the save's title and a terminator

// One game slot as the last scan found it.
struct SaveSlotInfo {
    int Exists;         // 1 for a readable slot with good check bytes
    std::uint16_t Year; // modulo 100, local time of saving
    std::uint8_t Month;
    std::uint8_t Day;
    std::uint8_t Hour;
    std::uint8_t Minute;
    std::uint8_t Second;
    char Title[SaveSlotTitleSize]; // empty when the slot does not exist
};

// Indexed by slot number; entry 0 is never used (slot 0 is the system data).
extern SaveSlotInfo SaveSlotTable[SaveSlotCount + 1];

// Writes slot 0 (the system data) or a game save of the current state into
// slot 1-65, then rescans the slots. Returns 1 when the file was written,
// 0 when it was not.
int WriteSaveFile(int slot);

// Rebuilds SaveSlotTable from the game slot files.
void ScanSaveSlots();

// How often the two routines above were called (read by the tests that check
// where the engine writes its files through).
struct SaveCallCounts {
    int WriteSaveFile;
    int ScanSaveSlots;
    int LastSlot; // the slot of the latest WriteSaveFile
};

extern SaveCallCounts SaveCalls;
