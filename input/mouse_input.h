// The client mouse messages: the mouse record, clicks and right clicks.
#pragma once

#include "platform/win32.h"

// WM_MOUSEMOVE, WM_LBUTTONDOWN/UP and WM_RBUTTONDOWN/UP. 0 = handled,
// non-zero = default processing.
int OnMouseMessage(UINT message, LPARAM lParam);
