// The menu and accelerator commands.
#pragma once

#include "platform/win32.h"

constexpr int CmdSystemInfo = 40003;
constexpr int CmdQuit = 40005;
constexpr int CmdQuitKey = 40006;
constexpr int CmdHideWindow = 40013;
constexpr int CmdToggleScreenMode = 40014;
constexpr int CmdHideWindowKey = 40015;
constexpr int CmdAdvance = 40016;
constexpr int CmdReturnToTitleKey = 40041;
constexpr int CmdReturnToTitle = 40042;
constexpr int CmdSkipKey = 40048;
constexpr int CmdNextChoice = 40049;
constexpr int CmdSystemInfoKey = 40050;

// The command id is the low word of wParam; lParam is not used.
void OnMenuCommand(HWND window, WPARAM wParam, LPARAM lParam);

// The accelerator table of the game's keys (Alt+I, Alt+T, Alt+F4, Shift+Left,
// Enter, Alt+Enter, Shift+Right, Shift, Ctrl+Space, Tab). NULL on failure.
HACCEL LoadMainAccelerators();
