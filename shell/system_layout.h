// The system layout file SYSTEM\System.Dat: where the game cursor, the
// click-wait mark, the system buttons and the window panels are found in the
// system images and where they go on the screen. Read at every display
// initialisation into fixed tables the screens address by index.
#pragma once

#include "graphics/sprite.h"
#include "platform/types.h"

#include <cstddef>

constexpr int CursorFrameCount = 12;   // 4 frames of each of 3 cursor shapes
constexpr int WaitMarkFrameCount = 32; // click-wait mark animation
constexpr int WaitMarkAngleCount = 64;
constexpr int ButtonDefCount = 89; // button definitions 0-88; one more entry for the end marker
constexpr int PanelCount = 44;

// Record sizes and limits of the file's chunks.
constexpr std::size_t LayoutCursorBodySize = 96;   // 12 frames of x, y, w, h
constexpr std::size_t LayoutMarkBodySize = 384;    // 32 frames of x, y, w, h, dx, dy
constexpr std::size_t LayoutButtonRecordSize = 44; // 22 16-bit values
constexpr std::size_t LayoutPanelRecordSize = 16;  // 8 16-bit values
constexpr int LayoutButtonRecordLimit = 255;       // a button chunk ends after this many records
constexpr int LayoutPanelRecordLimit = 64;         // a panel chunk ends after this many records
constexpr WORD LayoutEndMarker = 0xFFFF;           // owner / id of the record that ends a chunk

// A frame of the click-wait mark and its drawing offset.
struct WaitMarkFrame {
    Rect16 Source;
    short Dx;
    short Dy;
};

// One system button. Owner is the ScreenKind it is shown on; LayoutEndMarker
// ends the table.
struct ButtonDef {
    WORD Owner;
    WORD Texture;
    Rect16 Normal;
    short X;
    short Y;
    Rect16 Hit; // on the screen
    Rect16 Hover;
    short DrawX;
    short DrawY;
    Rect16 Pressed;
    Rect16 On; // a switched-on button, the filled part of a slider
};

// One panel or plate: a rectangle of window frame image 17 + Texture drawn at X, Y.
struct PanelDef {
    WORD Id;
    WORD Texture;
    Rect16 Source;
    short X;
    short Y;
};

extern Rect16 CursorFrameTable[CursorFrameCount];
extern WaitMarkFrame WaitMarkTable[WaitMarkFrameCount];
extern float WaitMarkAngles[WaitMarkAngleCount];
extern ButtonDef ButtonDefTable[ButtonDefCount + 1];
extern PanelDef PanelTable[PanelCount];
extern RECT MessageWindowRect;

// What the last ParseSystemLayout changed, for the quads built from the tables.
struct LayoutChanges {
    int CursorFrames;        // 1 when a cursor chunk was read
    BYTE Panels[PanelCount]; // 1 for each panel entry stored
};
extern LayoutChanges LastLayoutChanges;

// Reads a layout file image of size bytes into the tables. 0 when it does not
// start with "RySD" (nothing is touched), else 1. A record cut by the end of
// the data is not stored; the chunks read before it stay.
int ParseSystemLayout(const BYTE* data, std::size_t size);

// Reads the layout file at path (a plain file or a pack-archive member) into
// the tables and brings the cursor and layout quads up to date. A file that
// cannot be opened or does not start with "RySD" changes nothing.
void ReadSystemLayoutFile(const char* path);

// Reads SYSTEM\System.Dat of the data folders (the last step of every
// display initialisation).
void ReadSystemLayout();

// The window frame texture a panel draws from: slot 17 + its texture index;
// NULL for an index past the four frame images (0-3), so such a panel draws
// nothing.
class CTexture;
CTexture* PanelFrameTexture(const PanelDef& panel);

// The texture a button draws from: slot 17 + its texture index; NULL for an
// index past the four frame images (0-3), so such a button draws nothing.
CTexture* ButtonTexture(const ButtonDef& button);

// Fills WaitMarkAngles: entry i turns by (i - 32) x 2.9625 degrees, folded
// into -90 ... 90 where it passes 90.
void BuildWaitMarkAngles();
