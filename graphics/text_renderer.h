// CTextRenderer: writes code page 932 text glyph by glyph into a locked
// 32-bit texture with one GDI font, each grey level of a glyph becoming a
// finished ARGB pixel through the GlyphColourRamp of the text colour.
#pragma once

#include "platform/gdi.h"
#include "platform/types.h"

class CGraphicsDevice;
class CTexture;

// One ramp for the whole program, shared by all renderers and rebuilt only when
// the text colour changes.
struct GlyphColourRampTable {
    int Built;         // 0 until the first build
    DWORD Colour;      // the colour the entries were built for
    DWORD Entries[65]; // by GDI grey level 0 to 64
    int Builds;        // how many times the entries were built
};

extern GlyphColourRampTable GlyphColourRamp;

// Builds the ramp for colour: entry i < 64 has alpha 4 i and each colour
// channel C scaled to floor(C (i + 1) / 64); entry 64 is the colour itself,
// its own alpha included.
void BuildGlyphColourRamp(DWORD colour);

class CTextRenderer {
public:
    CTextRenderer();

    // Forgets font, target and bits (nothing is released or unlocked); 0.
    int Reset();
    // Binds font (not owned; the device plays no part); 0.
    int SetFont(CGraphicsDevice* device, HFONT font);
    // Takes target for drawing: 0, or 1 without a font or target, or when
    // the target is not a lockable 32-bit texture. Each DrawText locks only
    // the rows it may write.
    int Begin(CTexture* target);
    // Forgets the target: 0, or 1 without a font.
    int End();
    // Writes NUL-terminated text with its text box's top-left at pixel (x, y)
    // of the target in ARGB colour. 1 without a target or with empty text,
    // else 0. Pixels outside the target are never written.
    int DrawText(int x, int y, DWORD colour, const char* text);

    HFONT Font;
    CTexture* Target;
};
