// The main window's procedure: every message of the window system is routed
// from here to the input handlers, which only change global state for the
// next idle pass of the frame driver to act on.
#pragma once

#include "platform/win32.h"

// The window class's procedure.
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The life-cycle messages (destroy, move, close, min-max info, display
// change). 0 = handled; 1 = the message goes on to default processing.
int OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam);

// A key release. 1 = handled, 0 = not handled.
int OnKeyUp(int virtualKey);

// One key-down of the Ctrl key (first press or repeat): ends auto mode and
// starts skipping once the game screen is steady and the running transition
// and reveal have had more than 2 ticks.
void OnControlKeyDown();

// The wheel: delta is the signed wheel delta of the message (+-120 a notch).
void OnMouseWheel(int delta);

// The system cursor is hidden over the picture (the frame composer draws the
// game's cursor) and shown again over anything else; each call changes the
// display counter at most once.
void ShowSystemCursor();
void HideSystemCursor();

// "このゲームは%d色モードでは起動できません\n\n16bit(HighColor)以上の色数が使える
// 画面モードに変更して\n起動してください" (code page 932).
extern const char ColourModeText[];
