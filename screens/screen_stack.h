// The stack of screen modes. Requests only edit the stack; while the shown
// index differs from the top index the shown screen plays its closing
// animation, whose end commits the change.
#pragma once

#include <cstdint>

// The screen kinds stored in the stack.
constexpr int ScreenGame = 0; // the script runs only while it is shown and on top
constexpr int ScreenBacklog = 1;
constexpr int ScreenGlossary = 2;
constexpr int ScreenReplay = 3;
constexpr int ScreenCgGallery = 4;
constexpr int ScreenMusicRoom = 5;
constexpr int ScreenConfig = 6;
constexpr int ScreenSave = 7;
constexpr int ScreenLoad = 8;
constexpr int ScreenCgViewer = 9; // only over the gallery
constexpr int ScreenSystemInfo = 10;
constexpr int ScreenConfirm = 254;

constexpr int ScreenStackSize = 10;

// Main thread only.
struct ScreenStackState {
    int Modes[ScreenStackSize]; // entry 0 is ScreenGame after every interpreter reset
    std::uint16_t ShownIndex;   // the entry being drawn (steady, or closing)
    std::uint16_t TopIndex;     // the entry requested last
};

extern ScreenStackState ScreenStack;

// The kind of the shown entry; -1 when the shown index lies outside the stack.
int ShownScreenKind();
// 1 when no change is pending (the shown entry is the top entry).
int ScreenStackSteady();
