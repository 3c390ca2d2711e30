// The save slots. The save files are not written yet: WriteSaveFile writes
// nothing and reports the failure, and ScanSaveSlots finds no slot, so that
// every caller already makes its calls where they belong.
#include "save/save_slots.h"

#include <cstring>

SaveSlotInfo SaveSlotTable[SaveSlotCount + 1];
SaveCallCounts SaveCalls;

int WriteSaveFile(int slot) {
    ++SaveCalls.WriteSaveFile;
    SaveCalls.LastSlot = slot;
    // Nothing is written; the slots are rescanned as after a failed open.
    ScanSaveSlots();
    return 0;
}

void ScanSaveSlots() {
    ++SaveCalls.ScanSaveSlots;
    std::memset(SaveSlotTable, 0, sizeof(SaveSlotTable));
}
