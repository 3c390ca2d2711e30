// The transition record and its row and column tables.
#include "scene/transition_state.h"

#include "platform/win32.h"

// Holds the countdown record and the tables the effects index by progress; kinds 1, 5 and 6 share
// the row table, so it must be refilled when the kind changes.
TransitionState Transition;
int TransitionRowTable[TransitionRowCount];
int TransitionColumnTable[TransitionColumnCount];

void ShuffleTransitionRows() {
    for (int i = 0; i < TransitionRowCount; ++i) TransitionRowTable[i] = i;
    for (int i = 1; i < TransitionRowCount; ++i) {
        if (EngineRand() >= 0x5554) continue;
        int j = EngineRand() * TransitionRowCount / ENGINE_RAND_MAX;
        // A draw equal to ENGINE_RAND_MAX gives 599, one past the last entry.
        if (j > TransitionRowCount - 1) j = TransitionRowCount - 1;
        int kept = TransitionRowTable[i];
        TransitionRowTable[i] = TransitionRowTable[j];
        TransitionRowTable[j] = kept;
    }
}

void FillConvergeRows() {
    // Entry 300 is 150 and entry 598 is 597, so offsets stay valid rows.
    for (int i = 0; i < TransitionRowCount; ++i) TransitionRowTable[i] = i * i / TransitionRowCount;
}

void FillConvergeColumns() {
    for (int i = 0; i < TransitionColumnCount; ++i)
        TransitionColumnTable[i] = i * i / TransitionColumnCount;
}
