// The transition record and its row and column tables.
#include "scene/transition_state.h"

TransitionState Transition;
int TransitionRowTable[TransitionRowCount];
int TransitionColumnTable[TransitionColumnCount];
