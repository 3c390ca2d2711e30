// The scene replay list.
#include "script/replay_table.h"

#include "script/variables.h"

// Holds the replay scenes and looks up in FlagTable whether one is unlocked.
ReplayEntry ReplayTable[ReplayEntryCount];

int ReplayUnlocked(int entry) {
    if (entry < 0 || entry >= ReplayEntryCount) return 0;
    int flag = ReplayTable[entry].UnlockFlag;
    // UnlockFlag is unsigned, so only its upper bound needs checking before the table is read.
    return flag < FlagCount && FlagTable[flag] == 1;
}
