// The program's own resources: the menu bar (menu 101) and the window icon
// (icon group 126). The accelerator table (103) is the input area's
// (input/menu_command.h).
#pragma once

#include "platform/win32.h"

constexpr int MenuResourceMain = 101;
constexpr int IconResourceMain = 126;

// Menu 101: the pop-up "ファイル(&F)" with "タイトルに戻る(&T)" (40042), a
// separator and "終了(Alt+F4)" (40005); then "Textウィンドウ消去" (40013),
// "システム情報表示(&I)" (40003) and "次の選択肢(TAB)" (40049), all enabled.
// The caller owns it (DestroyMenu); NULL when it cannot be made.
HMENU LoadMainMenu();

// Icon group 126 at its one size, IconSide x IconSide: made once and kept
// for the run. NULL when it cannot be made.
constexpr int IconSide = 32;
HICON LoadMainIcon();
// The icon's pixels (BGRA, top row first) and AND mask, as the icon holds them.
void MainIconImage(BYTE pixels[IconSide * IconSide * 4], BYTE mask[IconSide * IconSide / 8]);
