/*
 * Draws code page 932 text into a 32-bit pixel buffer, using GDI only to rasterise single glyphs.
 * PlainCharacters turns bytes into character codes, GlyphTextWidth measures them and DrawGlyphText
 * blends them in, both through a GlyphFont that is set up on first use. Measuring and drawing
 * advance by the same cell widths, so a measured width matches what is drawn. Drawing is clipped
 * to the bitmap.
 */
#include "platform/win32/text_bitmap.h"

#include "platform/files.h"

#include <algorithm>

namespace {

// "ＭＳ ゴシック"
const char Face[] = "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E";

// Each pair is a fraction and a whole part, so this is 1, 0, 0, 1: glyphs are not scaled or
// turned.
const MAT2 Identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// Mixes each colour channel separately and forces alpha to opaque. Level 32 of 255 over 0 gives
// 255 * 32 / 64 = 127.
DWORD Blend(DWORD under, DWORD over, int level) { // level 0..64
    DWORD out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        int a = (under >> shift) & 0xFF, b = (over >> shift) & 0xFF;
        out |= static_cast<DWORD>((a * (64 - level) + b * level) / 64) << shift;
    }
    return out;
}

} // namespace

// x1 and y1 are exclusive. After clipping, an empty or reversed rectangle paints nothing.
void FillBitmap(TextBitmap& b, int x0, int y0, int x1, int y1, DWORD colour) {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, b.Width), y1 = std::min(y1, b.Height);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) b.Pixels[static_cast<size_t>(y) * b.Width + x] = colour;
}

// The border is what the inset fill leaves uncovered, one pixel wide; a box two pixels wide or
// less is all border.
void FrameBitmap(TextBitmap& b, int x0, int y0, int x1, int y1, DWORD fill, DWORD border) {
    FillBitmap(b, x0, y0, x1, y1, border);
    FillBitmap(b, x0 + 1, y0 + 1, x1 - 1, y1 - 1, fill);
}

std::vector<ShownChar> PlainCharacters(const std::string& text) {
    std::vector<ShownChar> out;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The bytes 82 6C become the single code 0x826C. A lead byte at the very end has no
        // partner and is kept as a single-byte code.
        if (IsCp932LeadByte(c) && i + 1 < text.size()) {
            out.push_back(ShownChar{
                static_cast<UINT>(c << 8 | static_cast<unsigned char>(text[i + 1])), false});
            ++i;
            continue;
        }
        out.push_back(ShownChar{c, false});
    }
    return out;
}

// Each call retries only what is still missing. The negative height asks for character height
// rather than cell height.
bool GlyphFont::Ready() {
    if (!Font)
        Font = CreateFontA(-Em, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_CHARACTER_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                           Face);
    if (!Font) return false;
    if (!Dc) {
        Dc = GetDC(nullptr);
        if (!Dc) return false;
        SelectObject(Dc, Font);
        GetTextMetricsA(Dc, &Metrics);
    }
    return true;
}

int GlyphTextWidth(GlyphFont& font, const std::vector<ShownChar>& text) {
    if (!font.Ready()) return 0;
    int width = 0;
    for (const ShownChar& ch : text) {
        GLYPHMETRICS gm{};
        if (GetGlyphOutlineA(font.Dc, ch.Code, GGO_METRICS, &gm, 0, nullptr, &Identity) !=
            GDI_ERROR)
            width += gm.gmCellIncX;
    }
    return width;
}

void DrawGlyphText(TextBitmap& b, GlyphFont& font, int x, int top,
                   const std::vector<ShownChar>& text, DWORD colour) {
    if (!font.Ready()) return;
    std::vector<BYTE> glyph;
    for (const ShownChar& ch : text) {
        GLYPHMETRICS gm{};
        DWORD size =
            GetGlyphOutlineA(font.Dc, ch.Code, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &Identity);
        if (size != GDI_ERROR && size > 0) {
            glyph.assign(size, 0);
            if (GetGlyphOutlineA(font.Dc, ch.Code, GGO_GRAY8_BITMAP, &gm, size, glyph.data(),
                                 &Identity) != GDI_ERROR) {
                // GDI pads glyph rows to four bytes: a width of 5 has a pitch of 8.
                int pitch = static_cast<int>((gm.gmBlackBoxX + 3) & ~3u);
                int left = x + gm.gmptGlyphOrigin.x;
                // The origin is measured upwards from the baseline: top 10, ascent 13 and origin
                // 11 put the first row at 12.
                int rowTop = top + font.Metrics.tmAscent - gm.gmptGlyphOrigin.y;
                for (UINT r = 0; r < gm.gmBlackBoxY; ++r)
                    for (UINT c = 0; c < gm.gmBlackBoxX; ++c) {
                        int level = glyph[static_cast<size_t>(r) * pitch + c];
                        int px = left + static_cast<int>(c), py = rowTop + static_cast<int>(r);
                        if (level == 0 || px < 0 || py < 0 || px >= b.Width || py >= b.Height)
                            continue;
                        DWORD& p = b.Pixels[static_cast<size_t>(py) * b.Width + px];
                        p = Blend(p, colour, std::min(level, 64));
                    }
            }
        } else if (size == GDI_ERROR) {
            // Takes no width, as in GlyphTextWidth.
            continue;
        } else {
            // Size 0 means no pixels, as for a space; the metrics still supply the advance.
            GetGlyphOutlineA(font.Dc, ch.Code, GGO_METRICS, &gm, 0, nullptr, &Identity);
        }
        if (ch.Underlined) {
            int y = top + font.Metrics.tmAscent + 1;
            FillBitmap(b, x, y, x + gm.gmCellIncX, y + 1, colour);
        }
        x += gm.gmCellIncX;
    }
}
