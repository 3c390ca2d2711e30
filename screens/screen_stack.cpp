// The screen stack record.
#include "screens/screen_stack.h"

ScreenStackState ScreenStack;

int ShownScreenKind() {
    if (ScreenStack.ShownIndex >= ScreenStackSize) return -1;
    return ScreenStack.Modes[ScreenStack.ShownIndex];
}

int ScreenStackSteady() {
    return ScreenStack.ShownIndex == ScreenStack.TopIndex;
}
