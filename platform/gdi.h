// GDI text: fonts, the screen device context, text metrics and glyph
// bitmaps, for text in code page 932. Only the subset the engine uses.
#pragma once

#include "platform/types.h"

// CreateFontA arguments the engine passes.
constexpr DWORD SHIFTJIS_CHARSET = 128;
constexpr int FW_NORMAL = 400;
constexpr int FW_MEDIUM = 500;
constexpr int FW_SEMIBOLD = 600;
constexpr int FW_BOLD = 700;
constexpr DWORD OUT_DEFAULT_PRECIS = 0;
constexpr DWORD CLIP_CHARACTER_PRECIS = 1;
constexpr DWORD ANTIALIASED_QUALITY = 4;
constexpr DWORD DEFAULT_PITCH = 0;
constexpr DWORD FF_DONTCARE = 0;

// GetGlyphOutlineA formats.
constexpr UINT GGO_METRICS = 0;
constexpr UINT GGO_GRAY8_BITMAP = 6;
constexpr DWORD GDI_ERROR = 0xFFFFFFFFu;

struct FIXED {
    WORD fract;
    short value;
};

struct MAT2 {
    FIXED eM11;
    FIXED eM12;
    FIXED eM21;
    FIXED eM22;
};

struct GLYPHMETRICS {
    UINT gmBlackBoxX;
    UINT gmBlackBoxY;
    POINT gmptGlyphOrigin; // x: from the pen; y: from the baseline up to the box's top
    short gmCellIncX;
    short gmCellIncY;
};

struct TEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};

// height < 0: the em (character height) in pixels; height > 0: the cell height
// (ascent + descent); 0: a 16-pixel em. The face name is code page 932;
// "ＭＳ ゴシック" (and other Japanese gothic names) resolve to a Japanese gothic
// face installed on the system. NULL when no such face is found.
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR faceName);
BOOL DeleteObject(HFONT font);

// The screen's device context (window NULL). A device context holds the
// selected font; text calls on a context without a font fail.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
// Returns the previously selected font (NULL the first time), or NULL for a
// bad context or font.
HFONT SelectObject(HDC dc, HFONT font);

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);
// Single-byte characters advance em / 2, double-byte characters em.
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* size);
// code: a code page 932 character (one byte, or lead byte * 256 + trail byte).
// GGO_METRICS fills metrics only and returns 0; GGO_GRAY8_BITMAP writes the
// black box as rows padded to 4 bytes with levels 0 to 64 and returns its size
// (size 0 for a glyph without ink), or with no buffer returns the size needed.
// Only the identity transformation is supported. GDI_ERROR on failure.
DWORD GetGlyphOutlineA(HDC dc, UINT code, UINT format, GLYPHMETRICS* metrics, DWORD bufferSize,
                       LPVOID buffer, const MAT2* transform);
