// The application window and the display objects that live from one display
// initialisation to the next: the movie quad, the cursor and layout quads,
// the text renderers; and the four UI fonts made once with the window.
#pragma once

#include "graphics/sprite.h"
#include "platform/d3d8.h"
#include "platform/types.h"

// The application window (defined with the start-up code, which keeps the
// menu and accelerators beside it); NULL until CreateMainWindow made it.
extern HWND MainWindow;

constexpr int CursorQuadCount = 12; // entry 4k + i: frame i of cursor shape k
constexpr int LayoutQuadCount = 44; // one for each panel of the layout file

extern CSpriteQuad* CursorQuads[CursorQuadCount];
extern CSpriteQuad* LayoutQuads[LayoutQuadCount];
