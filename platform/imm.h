// The input method (IME) of a window: input contexts, their open and
// conversion status, and where the composition is shown. Only the subset the
// engine uses (see platform/imm/README.md).
#pragma once

#include "platform/types.h"

// Conversion mode bits (ImmGetConversionStatus).
constexpr DWORD IME_CMODE_ALPHANUMERIC = 0x00;
constexpr DWORD IME_CMODE_NATIVE = 0x01;
constexpr DWORD IME_CMODE_KATAKANA = 0x02;
constexpr DWORD IME_CMODE_FULLSHAPE = 0x08;
constexpr DWORD IME_CMODE_ROMAN = 0x10;
constexpr DWORD IME_CMODE_CHARCODE = 0x20;

// Composition window styles.
constexpr DWORD CFS_DEFAULT = 0x0000;
constexpr DWORD CFS_POINT = 0x0002;

struct COMPOSITIONFORM {
    DWORD dwStyle;
    POINT ptCurrentPos; // client coordinates, with CFS_POINT
    RECT rcArea;
};

// The font description the composition is drawn with (the fields used).
constexpr int LF_FACESIZE = 32;
struct LOGFONTA {
    LONG lfHeight; // < 0: the em in pixels; > 0: the cell height
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE]; // code page 932
};

// A new context (NULL when out of memory).
HIMC ImmCreateContext();
// Destroys a context (a window that uses it is left without one); FALSE for
// NULL or an unknown context.
BOOL ImmDestroyContext(HIMC context);
// Associates context (NULL: none) with the window; returns the context
// associated before (NULL when none). With a context the window takes typed
// text through the input method; without one it takes none.
HIMC ImmAssociateContext(HWND window, HIMC context);
// The window's context, NULL when none is associated.
HIMC ImmGetContext(HWND window);
BOOL ImmReleaseContext(HWND window, HIMC context);

// Open while the window's typed text goes through the input method.
BOOL ImmGetOpenStatus(HIMC context);
BOOL ImmSetOpenStatus(HIMC context, BOOL open);
// The conversion mode (IME_CMODE_*) and the sentence mode (0).
BOOL ImmGetConversionStatus(HIMC context, DWORD* conversion, DWORD* sentence);

// Where the composition is drawn: CFS_POINT at a client point, CFS_DEFAULT
// at the client area's top-left corner.
BOOL ImmSetCompositionWindow(HIMC context, const COMPOSITIONFORM* form);
// The font of the composition (face and height are used).
BOOL ImmSetCompositionFontA(HIMC context, const LOGFONTA* font);
