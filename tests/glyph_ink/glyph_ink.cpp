/*
 * Draws a line of text into a mask of 0 and 1 bytes: each character's grey bitmap is fetched from
 * GDI, placed by the pen and the ascent, clipped to the cell and cut at half coverage.
 */
#include "tests/glyph_ink/glyph_ink.h"

#include "platform/gdi.h"

std::vector<char> GlyphInk(const std::string& line, int width, int height, int* fontHeight) {
    std::vector<char> ink(size_t(width) * size_t(height), 0);
    HFONT font =
        CreateFontA(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_CHARACTER_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                    "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E");
    if (!font) return ink;
    HDC dc = GetDC(nullptr);
    SelectObject(dc, font);
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    if (fontHeight) *fontHeight = int(metrics.tmHeight);
    const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    int x = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        UINT code = static_cast<unsigned char>(line[i]);
        // A lead byte joins the next byte, as 0x82 0xA0 becomes 0x82A0; one that ends the line
        // stands alone.
        if (((code >= 0x81 && code <= 0x9F) || (code >= 0xE0 && code <= 0xFC)) &&
            i + 1 < line.size())
            code = code << 8 | static_cast<unsigned char>(line[++i]);
        GLYPHMETRICS gm{};
        // This call only asks for the size. It is 0 for a blank such as a space, which still needs
        // its increment below.
        const DWORD size = GetGlyphOutlineA(dc, code, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &identity);
        if (size != GDI_ERROR && size > 0) {
            std::vector<BYTE> levels(size);
            GetGlyphOutlineA(dc, code, GGO_GRAY8_BITMAP, &gm, size, levels.data(), &identity);
            const UINT pitch = (gm.gmBlackBoxX + 3) & ~3u;
            for (UINT r = 0; r < gm.gmBlackBoxY; ++r)
                for (UINT c = 0; c < gm.gmBlackBoxX; ++c) {
                    const int px = x + gm.gmptGlyphOrigin.x + int(c);
                    // The origin's y counts up from the baseline: with an ascent of 14 and an
                    // origin of 12, the box starts in row 2.
                    const int py = metrics.tmAscent - gm.gmptGlyphOrigin.y + int(r);
                    if (px >= 0 && py >= 0 && px < width && py < height &&
                        levels[size_t(r) * pitch + c] >= 32)
                        ink[size_t(py) * size_t(width) + size_t(px)] = 1;
                }
        } else {
            GetGlyphOutlineA(dc, code, GGO_METRICS, &gm, 0, nullptr, &identity);
        }
        x += gm.gmCellIncX;
    }
    ReleaseDC(nullptr, dc);
    DeleteObject(font);
    return ink;
}
