// The buttons of the shown screen, collected from the layout file's button
// definitions when a screen becomes the shown one.
#pragma once

#include "graphics/sprite.h"

#include <cstdint>

constexpr int ButtonTableSize = 256;
constexpr std::uint16_t ButtonNone = 0xFFFF;

// One button on screen.
struct ButtonEntry {
    std::uint16_t DefId; // index into ButtonDefTable
    int Param;           // given by the adder; 0 for the buttons of BuildButtonTable
    int State;           // non-zero: drawn with its on image
    short X;             // where the normal image is drawn
    short Y;
    Rect16 Hit;  // screen pixels, edges included
    short DrawX; // where the hover, pressed and on images are drawn
    short DrawY;
};

struct ButtonTableState {
    ButtonEntry Entries[ButtonTableSize];
    int Count;             // entries in use from index 0
    std::uint16_t Hovered; // the entry under the mouse, ButtonNone for none
};
extern ButtonTableState ButtonTable;

// 1 while the table may be hit-tested (from the first frame of the slide-in
// to the first frame of the slide-out).
extern int ButtonsActive;

// The definitions offered while a scene replay runs, ended by 89.
extern const std::uint16_t ReplayButtonIds[];

// Appends one entry moved by (dx, dy). 1, or 0 when the table is full (the
// button is not added).
int AddButton(int dx, int dy, int defId, int param);
// Collects the buttons of the shown screen, subject to the script's
// permissions.
void BuildButtonTable();
// The setting a slider (ids 58-62) moves: BGMVol, SEVol, VoiceVol,
// AutoSpeed, TextSpeed; NULL for every other id.
int* SliderSetting(int defId);
// out = source; for the five sliders (ids 58-62) cut to the setting's share
// of the width. 1 for a slider, else 0.
int GetSliderFillRect(Rect16* out, const Rect16* source, int defId);
// Draws the table: slides in and out, on states, slider fills, the hovered
// button.
void DrawButtons();
