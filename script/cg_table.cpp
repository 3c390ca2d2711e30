// The gallery's picture table and the start-up state of the definition tables.
#include "script/cg_table.h"

#include <cstring>

#include "script/replay_table.h"

CgEntry CgTable[CgEntryCount];

void ResetDefinitionTables() {
    std::memset(CgTable, 0xFF, sizeof CgTable);
    std::memset(ReplayTable, 0xFF, sizeof ReplayTable);
}
