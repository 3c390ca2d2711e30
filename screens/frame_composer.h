// The frame composer: one frame of the movie or scene, the shown screen with
// its buttons, the click-wait mark and the software cursor; and the
// conventions the screens' opening and closing animations share.
#pragma once

#include "graphics/sprite.h"
#include "platform/types.h"

// The phase flags of the animated elements: 0 until an element's opening
// draw has restarted its countdown, back to 0 at its closing draw.
struct AnimationPhaseFlags {
    int Screen;       // the shown screen (on the game screen: the message window)
    int ChoiceInput;  // the choice plates, the dialog panel and the input box
    int GlossaryPage; // the glossary page panel of the game screen
};
extern AnimationPhaseFlags AnimationPhases;

// A point of two signed 16-bit values.
struct Point16 {
    short X;
    short Y;
};

// Composes and presents one frame. 0 when presented or when the device
// refused to begin the scene; FrameUnchanged when the frame equalled the one
// on screen, so nothing was presented; else the negative presentation
// result.
int DrawFrame();
constexpr int FrameUnchanged = 1;
// The frame overlay (panels 0 and 1) at progress 0..50 (50 = in place).
void DrawFrameOverlay(int progress);

void SetRect16(Rect16* rect, int left, int top, int right, int bottom);
void SetPoint16(Point16* point, int x, int y);

// Shared animation helpers.
// White with alpha 250 - 5c (opening) and 5c (closing).
DWORD OpeningColour(int c);
DWORD ClosingColour(int c);
// The opening draw of an element: when its flag is 0, sets it and restarts
// the countdown at full minus what was left. Returns the countdown.
int BeginOpening(int* flag, int* countdown, int full);
// The closing draw: when its flag is 1, clears it and restarts the countdown
// the same way. Returns the countdown.
int BeginClosing(int* flag, int* countdown, int full);
// The same for the screens whose animations always run their full length:
// the countdown restarts at full, whatever was left.
int RestartOpening(int* flag, int* countdown, int full);
int RestartClosing(int* flag, int* countdown, int full);
// A panel's frame piece (frame texture, BlendAlpha) and its highlight piece
// (highlight texture, BlendAddAlpha) at (x, y), turned by pitch radians about
// the screen's x axis. A panel without texture draws nothing.
void DrawPanelFrame(int panel, int x, int y, DWORD colour, float pitch = 0);
void DrawPanelHighlight(int panel, int x, int y, DWORD colour, float pitch = 0);
// One piece of a panel with any blend and a pitch about the screen's x axis
// (radians): its frame image (lit 0) or its highlight image (lit 1).
void DrawPanelImage(int panel, int lit, int x, int y, DWORD blend, DWORD colour, float pitch);
// White with alpha 0-255 (clamped).
DWORD WhiteWithAlpha(int alpha);
// A black veil over the whole view with the given alpha.
void DrawVeil(int alpha);
