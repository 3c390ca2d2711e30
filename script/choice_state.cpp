// The choice and text-input records that live outside the scene block.
#include "script/choice_state.h"

char ChoiceLines[3][ChoiceLineSize];
StringInputState StringInput;
