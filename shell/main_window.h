// The application window and the display objects that live from one display
// initialisation to the next: the movie quad, the cursor and layout quads,
// the text renderers; and the four UI fonts made once with the window.
#pragma once

#include "graphics/sprite.h"
#include "platform/d3d8.h"
#include "platform/gdi.h"
#include "platform/win32.h"

class CTextRenderer;

// The application window (defined with the start-up code, which keeps the
// menu and accelerators beside it); NULL until CreateMainWindow made it.
extern HWND MainWindow;
// The window procedure the main window's class is registered with: the
// input side's MainWindowProc.
extern WNDPROC MainWindowProcedure;

constexpr int CursorQuadCount = 12;  // entry 4k + i: frame i of cursor shape k
constexpr int LayoutQuadCount = 44;  // one for each panel of the layout file
constexpr int UiFontCount = 4;       // heights 26, 16, 24 and 32 pixels, in that order
constexpr int TextRendererCount = 4; // bound to the fonts of 26, 16, 32 and 24 pixels

// 1 when the desktop is at most 800 x 600: the program then always runs full
// screen and the screen mode cannot be changed, and the mode stored in the
// settings stays the player's own choice (it is not written while locked).
extern int ScreenModeLocked;
// Where the window stood in windowed mode (screen coordinates).
extern RECT SavedWindowRect;
extern HFONT UiFonts[UiFontCount];
extern CTextRenderer* TextRenderers[TextRendererCount];
// Its first four vertices: the full-screen quad the movie frame is drawn on.
extern IDirect3DVertexBuffer8* MovieQuadBuffer;
extern CSpriteQuad* CursorQuads[CursorQuadCount];
extern CSpriteQuad* LayoutQuads[LayoutQuadCount];

// The texts of the display failures (code page 932). InitDisplay returns one
// of the last five.
extern const char NoDirectXText[];
extern const char NoDirectXCaption[];
extern const char NoFontText[];
extern const char UiFontFace[];
extern const char DirectXInitFailedText[];
extern const char ColourDepthText[];
extern const char VideoCardText[];
extern const char ScreenMemoryText[];
extern const char FontInitFailedText[];

// Creates the device wrapper, the window (centred, windowed size), the four
// fonts and the empty texture objects. 1, or 0 after a failure (the no-DirectX
// and missing-font boxes are shown; a window that cannot be made shows none).
int CreateMainWindow(HINSTANCE instance, int showCommand);
// Brings the display up windowed (1) or full screen (0) and makes every
// display object, the system textures and the layout tables anew. NULL on
// success, else one of the five failure texts.
const char* InitDisplay(int windowed);
// Switches to the wanted screen mode. 1 when nothing had to change or the
// switch worked; 0 when it failed (the device is gone and the quit message
// with -1 has been posted).
int SetScreenMode(int wanted);
// Moves and sizes the window for the mode (the Z order stays).
void PlaceMainWindow(int windowed);
// Windowed: SavedWindowRect becomes the window's rectangle, so a window the
// player moved stays where it was put when the program is activated again.
// Full screen: nothing.
void RememberWindowPlace();
// Both tracking sizes become the window size of the current mode.
void OnGetMinMaxInfo(MINMAXINFO* info);
// Releases everything InitDisplay and the texture loading made.
void ReleaseGraphics();
// Deletes the device wrapper.
void ReleaseDeviceObjects();

// 1 when a desktop of width x height is too small for a window.
int DesktopLocksScreenMode(int width, int height);

// The outer window size for an 800 x 600 client area (with the menu bar when
// windowed).
SIZE MainWindowSize(int windowed);
