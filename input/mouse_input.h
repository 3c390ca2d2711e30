// The client mouse messages: the mouse record, clicks and right clicks.
#pragma once

#include "platform/win32.h"

// WM_MOUSEMOVE, WM_LBUTTONDOWN/UP and WM_RBUTTONDOWN/UP. 0 = handled,
// non-zero = default processing.
int OnMouseMessage(UINT message, LPARAM lParam);

// Calls the script's right-click event: the interrupted instruction is
// pushed on the Gosub stack, the scene is kept in the snapshot and the event
// script runs from label through a stub that restores the scene and returns.
// A full Gosub stack is the overflow script error and calls nothing.
void CallRightClickScript(const char* script, const char* label);
