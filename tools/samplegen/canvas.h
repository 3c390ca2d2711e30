// The drawing surface of the sample game's pictures: an RGBA canvas with a
// few shapes, the glyphs of the engine's font layer for labels, and the
// writers of the .mrl files and folders.
#pragma once

#include "platform/gdi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

struct Rgba {
    int R, G, B, A;
};

class CCanvas {
public:
    CCanvas(int width, int height)
        : Width(width), Height(height), Pixels(size_t(width) * height * 4) {}

    void Put(int x, int y, Rgba c) {
        if (x < 0 || y < 0 || x >= Width || y >= Height) return;
        BYTE* p = &Pixels[(size_t(y) * Width + x) * 4];
        p[0] = BYTE(std::clamp(c.R, 0, 255));
        p[1] = BYTE(std::clamp(c.G, 0, 255));
        p[2] = BYTE(std::clamp(c.B, 0, 255));
        p[3] = BYTE(std::clamp(c.A, 0, 255));
    }

    // Source-over blend of c with coverage (0..1) onto the pixel.
    void Blend(int x, int y, Rgba c, double coverage) {
        if (x < 0 || y < 0 || x >= Width || y >= Height || coverage <= 0) return;
        BYTE* p = &Pixels[(size_t(y) * Width + x) * 4];
        const double a = std::clamp(coverage, 0.0, 1.0) * c.A / 255.0;
        const double da = p[3] / 255.0;
        const double oa = a + da * (1 - a);
        if (oa <= 0) return;
        auto mix = [&](int s, BYTE d) { return int((s * a + d * da * (1 - a)) / oa + 0.5); };
        p[0] = BYTE(std::clamp(mix(c.R, p[0]), 0, 255));
        p[1] = BYTE(std::clamp(mix(c.G, p[1]), 0, 255));
        p[2] = BYTE(std::clamp(mix(c.B, p[2]), 0, 255));
        p[3] = BYTE(std::clamp(int(oa * 255 + 0.5), 0, 255));
    }

    void Fill(int x, int y, int w, int h, Rgba c) {
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i) Put(i, j, c);
    }

    void BlendRect(int x, int y, int w, int h, Rgba c) {
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i) Blend(i, j, c, 1);
    }

    void VerticalGradient(int x, int y, int w, int h, Rgba top, Rgba bottom) {
        for (int j = 0; j < h; ++j) {
            const double t = h > 1 ? double(j) / (h - 1) : 0;
            Rgba c{int(top.R + (bottom.R - top.R) * t), int(top.G + (bottom.G - top.G) * t),
                   int(top.B + (bottom.B - top.B) * t), int(top.A + (bottom.A - top.A) * t)};
            for (int i = 0; i < w; ++i) Put(x + i, y + j, c);
        }
    }

    // Antialiased filled ellipse.
    void Ellipse(double cx, double cy, double rx, double ry, Rgba c) {
        for (int j = int(cy - ry - 1); j <= int(cy + ry + 1); ++j)
            for (int i = int(cx - rx - 1); i <= int(cx + rx + 1); ++i) {
                const double dx = (i + 0.5 - cx) / rx, dy = (j + 0.5 - cy) / ry;
                const double d = (1 - std::sqrt(dx * dx + dy * dy)) * std::min(rx, ry);
                Blend(i, j, c, std::clamp(d + 0.5, 0.0, 1.0));
            }
    }

    // A rectangle outline of the given thickness.
    void Frame(int x, int y, int w, int h, int t, Rgba c) {
        BlendRect(x, y, w, t, c);
        BlendRect(x, y + h - t, w, t, c);
        BlendRect(x, y + t, t, h - 2 * t, c);
        BlendRect(x + w - t, y + t, t, h - 2 * t, c);
    }

    // A trapezoid, top edge of width topW and bottom edge of width bottomW,
    // centred on cx.
    void Trapezoid(double cx, int y0, int y1, double topW, double bottomW, Rgba c) {
        for (int j = y0; j < y1; ++j) {
            const double t = double(j - y0) / std::max(1, y1 - y0);
            const double half = (topW + (bottomW - topW) * t) / 2;
            for (int i = int(cx - half - 1); i <= int(cx + half + 1); ++i) {
                const double edge = half - std::fabs(i + 0.5 - cx);
                Blend(i, j, c, std::clamp(edge + 0.5, 0.0, 1.0));
            }
        }
    }

    int Width, Height;
    std::vector<BYTE> Pixels;
};

// Glyphs of the engine's font layer: Japanese gothic, code page 932 text.
class CLabelFont {
public:
    explicit CLabelFont(int em) {
        Dc = GetDC(NULL);
        // "ＭＳ ゴシック"
        Font = CreateFontA(-em, 0, 0, 0, 400, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, ANTIALIASED_QUALITY,
                           0, "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e");
        if (Font) SelectObject(Dc, Font);
        TEXTMETRICA tm{};
        if (Font && GetTextMetricsA(Dc, &tm)) Ascent = tm.tmAscent;
        Em = em;
    }
    ~CLabelFont() {
        if (Font) DeleteObject(Font);
        ReleaseDC(NULL, Dc);
    }

    int Ok() const { return Font != NULL; }

    // Advance width of text in pixels.
    int Measure(const char* text) const {
        SIZE size{};
        if (!Font || !GetTextExtentPoint32A(Dc, text, int(std::strlen(text)), &size)) return 0;
        return size.cx;
    }

    // Draws text with its cell's top at y.
    void Draw(CCanvas& canvas, int x, int y, const char* text, Rgba colour) const {
        if (!Font) return;
        const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
        const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
        int pen = x;
        while (*p) {
            UINT code = *p++;
            if (((code >= 0x81 && code <= 0x9F) || (code >= 0xE0 && code <= 0xFC)) && *p)
                code = code * 256 + *p++;
            GLYPHMETRICS gm{};
            const DWORD need =
                GetGlyphOutlineA(Dc, code, GGO_GRAY8_BITMAP, &gm, 0, NULL, &identity);
            if (need == GDI_ERROR) continue;
            std::vector<BYTE> bits(need ? need : 1);
            if (need && GetGlyphOutlineA(Dc, code, GGO_GRAY8_BITMAP, &gm, need, bits.data(),
                                         &identity) != GDI_ERROR) {
                const int pitch = (int(gm.gmBlackBoxX) + 3) & ~3;
                const int left = pen + gm.gmptGlyphOrigin.x;
                const int top = y + Ascent - gm.gmptGlyphOrigin.y;
                for (UINT j = 0; j < gm.gmBlackBoxY; ++j)
                    for (UINT i = 0; i < gm.gmBlackBoxX; ++i)
                        canvas.Blend(left + int(i), top + int(j), colour,
                                     bits[size_t(j) * pitch + i] / 64.0);
            }
            pen += gm.gmCellIncX;
        }
    }

    // Draws text centred in the box.
    void Centre(CCanvas& canvas, int x, int y, int w, int h, const char* text, Rgba colour) const {
        Draw(canvas, x + (w - Measure(text)) / 2, y + (h - Em) / 2, text, colour);
    }

private:
    HDC Dc = NULL;
    HFONT Font = NULL;
    int Ascent = 0;
    int Em = 0;
};

bool MakeDirs(const std::string& path);
bool WriteBytes(const std::string& path, const std::vector<BYTE>& bytes);
// Scene backgrounds and the screens' tile are drawn without alpha, which the
// engine blends with the source colour as its own factor: what shows is the
// square of each stored channel. They are stored as the square root of the
// picture so that they show as drawn.
void ForOpaqueDraw(CCanvas& canvas, int x0, int y0, int w, int h);
// The canvas as an .mrl file, with its alpha plane when alpha is 1.
bool WriteMrl(const std::string& path, const CCanvas& canvas, int alpha);
