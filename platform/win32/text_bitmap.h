// ARGB bitmaps the window layer draws itself (the menu strip and its pop-up,
// message boxes) and text written into them with the GDI area's glyphs, the
// FreeType and fontconfig text of the game ("ＭＳ ゴシック").
#pragma once

#include "platform/gdi.h"

#include <string>
#include <vector>

struct TextBitmap {
    std::vector<DWORD> Pixels; // ARGB, row 0 at the top
    int Width = 0, Height = 0;
    POINT At{}; // where it lies (window coordinates), for its user
};

// Sets the pixels of [x0, x1) x [y0, y1) (clipped to the bitmap).
void FillBitmap(TextBitmap& b, int x0, int y0, int x1, int y1, DWORD colour);
// The rectangle filled, with a border of one pixel.
void FrameBitmap(TextBitmap& b, int x0, int y0, int x1, int y1, DWORD fill, DWORD border);

// A character of a text as it is drawn: its code page 932 code (lead byte
// times 256 plus trail byte, or one byte) and whether it is underlined.
struct ShownChar {
    UINT Code;
    bool Underlined;
};
// The characters of a code page 932 text as they are, none underlined.
std::vector<ShownChar> PlainCharacters(const std::string& text);

// The face "ＭＳ ゴシック" of the GDI area at an em height, with a screen DC
// it is selected into; both are made at the first use and kept.
struct GlyphFont {
    explicit GlyphFont(int em) : Em(em) {}
    // false when the face cannot be made (no Japanese font installed).
    bool Ready();

    int Em;
    HFONT Font = nullptr;
    HDC Dc = nullptr;
    TEXTMETRICA Metrics{};
};

// The width of the characters: the sum of their cell increments.
int GlyphTextWidth(GlyphFont& font, const std::vector<ShownChar>& text);
// Writes the characters with the top of their line at (x, top), each glyph's
// grey levels blended over the bitmap in colour; an underlined one gets a
// line under it.
void DrawGlyphText(TextBitmap& b, GlyphFont& font, int x, int top,
                   const std::vector<ShownChar>& text, DWORD colour);
