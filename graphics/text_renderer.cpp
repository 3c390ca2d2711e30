// The text renderer: GDI rasterises each glyph as a 65-level grey bitmap and
// the ramp turns each level into a pixel, the whole black box overwritten
// (transparent where the glyph is blank). The pen moves by whole cells: em / 2
// for single-byte characters, em for double-byte characters.
#include "graphics/text_renderer.h"

#include "graphics/texture.h"
#include "platform/files.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

GlyphColourRampTable GlyphColourRamp;

void BuildGlyphColourRamp(DWORD colour) {
    const DWORD red = (colour >> 16) & 0xFF, green = (colour >> 8) & 0xFF, blue = colour & 0xFF;
    for (DWORD i = 0; i < 64; ++i) {
        GlyphColourRamp.Entries[i] = (4 * i) << 24 | (red * (i + 1) / 64) << 16 |
                                     (green * (i + 1) / 64) << 8 | (blue * (i + 1) / 64);
    }
    GlyphColourRamp.Entries[64] = colour;
    GlyphColourRamp.Colour = colour;
    GlyphColourRamp.Built = 1;
    ++GlyphColourRamp.Builds;
}

namespace {

const MAT2 IdentityMatrix = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
constexpr unsigned long long GlyphBufferCap = 1u << 20;

} // namespace

CTextRenderer::CTextRenderer() : Font(nullptr), Target(nullptr) {}

int CTextRenderer::Reset() {
    Font = nullptr;
    Target = nullptr;
    return 0;
}

int CTextRenderer::SetFont(CGraphicsDevice* /*device*/, HFONT font) {
    Font = font;
    return 0;
}

int CTextRenderer::Begin(CTexture* target) {
    Target = nullptr;
    if (!Font || !target || !target->Texture) return 1;
    // Glyph pixels are written as 32-bit ARGB into a lockable texture; a
    // texture of any other format would be overrun. Each text locks the rows
    // it writes, so only those reach the screen again.
    D3DSURFACE_DESC desc;
    if (target->Texture->GetLevelDesc(0, &desc) < 0 || (desc.Usage & D3DUSAGE_RENDERTARGET) ||
        (desc.Format != D3DFMT_A8R8G8B8 && desc.Format != D3DFMT_X8R8G8B8))
        return 1;
    Target = target;
    return 0;
}

int CTextRenderer::End() {
    if (!Font) return 1;
    Target = nullptr;
    return 0;
}

int CTextRenderer::DrawText(int x, int y, DWORD colour, const char* text) {
    if (!Target || !text || !text[0]) return 1;
    if (!GlyphColourRamp.Built || GlyphColourRamp.Colour != colour) BuildGlyphColourRamp(colour);

    HDC dc = GetDC(nullptr);
    if (!dc) return 1;
    HFONT previous = SelectObject(dc, Font);

    // The box arithmetic is done in 64 bits: x and y may be anywhere.
    const long long width = Target->Width();
    const long long height = Target->Height();
    SIZE extent = {0, 0};
    GetTextExtentPoint32A(dc, text, int(std::strlen(text)), &extent);
    long long left = x, right = left + extent.cx + 1, top = y, bottom = top + extent.cy + 1;
    if (left > width) left = width;
    if (right > width) right = width;
    if (top > height) top = height;
    if (bottom > height) bottom = height;

    TEXTMETRICA metrics;
    if (!GetTextMetricsA(dc, &metrics)) {
        if (previous) SelectObject(dc, previous);
        ReleaseDC(nullptr, dc);
        return 1;
    }
    const long long ascent = metrics.tmAscent;

    // The rows the glyphs may reach: the text box and a cell's height above
    // and below it.
    const long long rowsTop = std::max(0LL, top - metrics.tmHeight);
    const long long rowsBottom = std::min(height, bottom + metrics.tmHeight);
    BYTE* rows = rowsBottom > rowsTop ? Target->LockRows(int(rowsTop), int(rowsBottom)) : nullptr;
    if (!rows) {
        if (previous) SelectObject(dc, previous);
        ReleaseDC(nullptr, dc);
        return rowsBottom > rowsTop ? 1 : 0;
    }

    // One glyph buffer the size of the whole text box serves every glyph (no
    // glyph needs more than the cap, however long the text).
    const unsigned long long box =
        right > left && bottom > top
            ? (((unsigned long long)(right - left) | 3) + 1) * (unsigned long long)(bottom - top)
            : 0;
    const DWORD bufferSize = DWORD(box < GlyphBufferCap ? box : GlyphBufferCap);
    BYTE* buffer = bufferSize ? static_cast<BYTE*>(std::malloc(bufferSize)) : nullptr;

    const int pitch = Target->Pitch;
    long long pen = left;
    const BYTE* p = reinterpret_cast<const BYTE*>(text);
    while (*p) {
        UINT code = *p++;
        const bool doubleByte = IsCp932LeadByte(BYTE(code)) != 0;
        if (doubleByte) {
            if (!*p) break; // a lead byte before the end of the text ends it
            code = code << 8 | *p++;
        }
        GLYPHMETRICS gm = {};
        DWORD result = GDI_ERROR;
        if (code == 0x20 || code == 0x8140) {
            // Spaces only move the pen.
            result = GetGlyphOutlineA(dc, code, GGO_METRICS, &gm, 0, nullptr, &IdentityMatrix);
        } else if (buffer) {
            result = GetGlyphOutlineA(dc, code, GGO_GRAY8_BITMAP, &gm, bufferSize, buffer,
                                      &IdentityMatrix);
            const DWORD rowBytes = (gm.gmBlackBoxX + 3) & ~3u;
            if (result != GDI_ERROR && result != 0 && result <= bufferSize &&
                DWORD(rowBytes * gm.gmBlackBoxY) <= result) {
                const long long baseX = pen + gm.gmptGlyphOrigin.x;
                const long long baseY = ascent - gm.gmptGlyphOrigin.y + top;
                for (UINT r = 0; r < gm.gmBlackBoxY; ++r) {
                    const long long py = baseY + r;
                    if (py < rowsTop || py >= rowsBottom) continue;
                    DWORD* row =
                        reinterpret_cast<DWORD*>(rows + std::ptrdiff_t(py - rowsTop) * pitch);
                    const BYTE* levels = buffer + std::size_t(r) * rowBytes;
                    for (UINT c = 0; c < gm.gmBlackBoxX; ++c) {
                        const long long px = baseX + c;
                        if (px < 0 || px >= width) continue;
                        const BYTE v = levels[c] > 64 ? 64 : levels[c];
                        row[px] = v ? GlyphColourRamp.Entries[v] : 0;
                    }
                }
            }
        }
        if (result == GDI_ERROR && GetGlyphOutlineA(dc, code, GGO_METRICS, &gm, 0, nullptr,
                                                    &IdentityMatrix) == GDI_ERROR) {
            // No metrics at all: the cell is still the grid's.
            gm.gmCellIncX = short(doubleByte ? metrics.tmMaxCharWidth : metrics.tmAveCharWidth);
        }
        pen += gm.gmCellIncX;
    }
    std::free(buffer);
    Target->UnlockRows();

    if (previous) SelectObject(dc, previous);
    ReleaseDC(nullptr, dc);
    return 0;
}
