// Inside the platform: what the window layer and the Direct3D layer tell the
// input-method area, and what it draws for them.
#pragma once

#include "platform/imm.h"

struct SDL_Window;

// The input method's composition for hwnd changed (SDL_TEXTEDITING): utf8 is
// the text being composed (empty when none), cursor its caret in characters.
// Committed text (SDL_TEXTINPUT) ends the composition with an empty text.
void ImmCompositionChanged(HWND hwnd, const char* utf8, int cursor);

// A count that changes whenever what the overlay shows changes, so that a
// presenter that skips unchanged frames still shows a new composition.
unsigned ImmOverlaySerial();

// Draws the composition over the window's picture into the current GL
// context's window framebuffer (bound for drawing): at the composition point,
// scaled like the picture, which lies at picture (window drawable pixels,
// top-left origin) inside a drawable of drawableHeight rows. Nothing when no
// composition runs for window. Leaves the GL state it touched as it found it.
void ImmDrawCompositionOverlay(SDL_Window* window, RECT picture, int drawableHeight);

// For tests: the composition as the overlay draws it (ARGB, row 0 at the
// top), its size and its client position; false when nothing is composed.
bool ImmCompositionBitmap(const DWORD** pixels, int* width, int* height, POINT* at);

// Within the area: where and with which font the window's open context shows
// its composition; false when the window has no open context.
bool ImmContextLook(HWND window, POINT* at, LOGFONTA* font, bool* hasFont);
