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
// The kind of the top entry; -1 when the top index lies outside the stack.
int TopScreenKind();
// 1 when no change is pending (the shown entry is the top entry).
int ScreenStackSteady();

// Requests a screen: top index + 1, then the kind at the new top. A push onto
// the last entry is refused (0) and leaves the stack alone; else 1.
int PushScreen(int kind);
// Drops the top request. Refused (0) at the bottom entry; else 1.
int PopScreen();
// The save/load switch, made only while no change is pending: toKind
// ScreenLoad turns the save screen into the load screen, ScreenSave (only
// with saving allowed) the load screen into the save screen. The old screen
// closes from the entry above the top. 0 when refused.
int SwitchSaveLoad(int toKind);
// Back to the game screen alone on the stack; the screen that was shown gets
// its leave actions through CommitScreenChange. commit 0 leaves the closing
// animation to run (the save loader's nested pump); 1 commits at once.
void ResetScreenStack(int commit);
// Withdraws a save request while saving is not allowed: a pending switch from
// the load screen is undone, any other save request dropped.
void ApplySaveGuard();

// Makes the top entry the shown one with the leave actions of the old screen
// and the enter actions of the new one.
void CommitScreenChange();

// The program ends: when the configuration screen is still the shown one
// (steady, or in its closing animation when the window was closed or a
// signal came), writes what leaving it writes, the speeds and volumes and
// the system data with the voice switches, since its leave actions will
// never run. Nothing otherwise.
void WriteConfigSettingsAtExit();
