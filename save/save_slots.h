// The save slots: the system data file (slot 0, Save00.dat), the game saves
// (slots 1-65, Save01.dat to Save65.dat), the directory of the game slots
// that the save and load screens and the slot-date opcodes read, and the
// writing of a slot.
#pragma once

#include <cstdint>

#include "save/save_records.h"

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
// slot 1-65, then rescans the slots. The file is replaced whole or not at
// all; a failure shows the save-write box and leaves the old file. Slots
// outside 0-65 are ignored (no scan would ever read them). While the save
// writer runs (save/save_writer.h) the system data lands behind the game and
// its failure shows the box from there; a game save first waits for the
// system data on its way, so the files land in the order they were made.
// Returns 1 when the file was written (slot 0: or is on its way), 0 when it
// was not.
int WriteSaveFile(int slot);

// Rebuilds SaveSlotTable from the game slot files: a missing, short, long or
// damaged file is an empty slot. A file whose stamp (identity, size, times)
// is the one it had at the last scan, long enough after its last change, is
// taken as it was found then instead of being read again.
void ScanSaveSlots();

// Puts the saved shown scene of game slot slot into the shown half of the
// LayerSet (names, placements, background position; the five shown layer
// textures are emptied and the caller loads the images). Returns 0 on
// success and for slot 0, -1 when the file is missing or damaged.
int LoadSlotPreview(int slot);

// The path of a slot's file, "<SAVE>\SaveNN.dat", into path (260 bytes).
// 0 when there is no SAVE folder or the path does not fit.
int SaveFilePath(int slot, char* path);

// What reading a slot's file found.
constexpr int SaveReadOk = 0;
constexpr int SaveReadMissing = 1; // no file
constexpr int SaveReadDamaged = 2; // wrong size or a check byte failed

// Reads and decodes game slot slot (1-65) into record.
int ReadGameSave(int slot, SaveRecord* record);

// Builds the record of the current game and of the system data as
// WriteSaveFile writes them (the game record from the scene as it stands:
// WriteSaveFile exchanges a held snapshot in first).
void BuildSaveRecord(SaveRecord* record);
void BuildSystemData(SystemData* data);

// How often the two routines above were called (read by the tests that check
// where the engine writes its files through).
struct SaveCallCounts {
    int WriteSaveFile;
    int ScanSaveSlots;
    int LastSlot; // the slot of the latest WriteSaveFile
};

extern SaveCallCounts SaveCalls;
