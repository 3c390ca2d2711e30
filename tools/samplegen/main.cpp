// samplegen: draws the sample game's pictures and synthesises its sounds.
//
//   samplegen images DIR     writes the .mrl pictures under DIR (System/, Bmp/, BmpPack/)
//   samplegen sounds DIR     writes the .wav sounds under DIR (Sound/, VoicePack/, BGM/)
//   samplegen movie DIR      writes the opening movie under DIR (Avi/Opening.avi)
//   samplegen movieseeds DIR writes tiny movies into DIR (the movie fuzz target's seeds)
//
// Everything is drawn or computed here from code: gradients, shapes and, for
// the labels of the buttons and the title, glyphs of the engine's own font
// layer. The sheet geometry matches sample/system/layout.txt.
#include "graphics/mrl_encoder.h"
#include "platform/dshow/movie_writer.h"
#include "platform/gdi.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;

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

bool MakeDirs(const std::string& path) {
    std::string part;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!part.empty()) mkdir(part.c_str(), 0755);
        }
        if (i < path.size()) part += path[i];
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteBytes(const std::string& path, const std::vector<BYTE>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Scene backgrounds and the screens' tile are drawn without alpha, which the
// engine blends with the source colour as its own factor: what shows is the
// square of each stored channel. They are stored as the square root of the
// picture so that they show as drawn.
void ForOpaqueDraw(CCanvas& canvas, int x0, int y0, int w, int h) {
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            BYTE* p = &canvas.Pixels[(size_t(y) * canvas.Width + x) * 4];
            for (int c = 0; c < 3; ++c) p[c] = BYTE(std::lround(std::sqrt(p[c] / 255.0) * 255));
        }
}

bool WriteMrl(const std::string& path, const CCanvas& canvas, int alpha) {
    std::vector<BYTE> file;
    if (!EncodeMrl(canvas.Pixels.data(), DWORD(canvas.Width), DWORD(canvas.Height), 0, alpha,
                   file)) {
        std::fprintf(stderr, "samplegen: cannot encode %s\n", path.c_str());
        return false;
    }
    return WriteBytes(path, file);
}

// ---------------------------------------------------------------- pictures

// Button labels, code page 932.
struct ButtonLabel {
    const char* Text;
};
const ButtonLabel ButtonRows[] = {
    {"\x83\x8d\x83\x4f"},                         // 0 ログ
    {"\x83\x49\x81\x5b\x83\x67"},                 // 1 オート
    {"\x83\x58\x83\x4c\x83\x62\x83\x76"},         // 2 スキップ
    {"\x90\xdd\x92\xe8"},                         // 3 設定
    {"\x83\x8d\x81\x5b\x83\x68"},                 // 4 ロード
    {"\x83\x5a\x81\x5b\x83\x75"},                 // 5 セーブ
    {"\x83\x5e\x83\x43\x83\x67\x83\x8b"},         // 6 タイトル
    {"\x82\xcd\x82\xa2"},                         // 7 はい
    {"\x82\xa2\x82\xa2\x82\xa6"},                 // 8 いいえ
    {"\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45"}, // 9 ウィンドウ
    {"\x91\x53\x89\xe6\x96\xca"},                 // 10 全画面
    {"\x8f\x89\x8a\xfa\x92\x6c"},                 // 11 初期値
    {"\x81\xa3"},                                 // 12 ▲
    {"\x81\xa5"},                                 // 13 ▼
    {"\x8d\xc4\x90\xb6"},                         // 14 再生
    {"\x92\xe2\x8e\x7e"},                         // 15 停止
    {"\x83\x49\x83\x93"},                         // 16 オン
    {"\x83\x49\x83\x74"},                         // 17 オフ
    {""},                                         // 18 plain tab
};
constexpr int ButtonRowCount = int(sizeof(ButtonRows) / sizeof(ButtonRows[0]));
// Labels of a second column of buttons, at x 448 from row 0.
const ButtonLabel ButtonRows2[] = {
    {"\x97\x70\x8c\xea"}, // 0 用語
};
constexpr int ButtonRow2Count = int(sizeof(ButtonRows2) / sizeof(ButtonRows2[0]));
constexpr int ButtonColumn2 = 448;
constexpr int ButtonW = 112, ButtonH = 28, ButtonTop = 464;

// A glass panel: translucent dark body, a light border, a soft top sheen.
void Panel(CCanvas& c, int x, int y, int w, int h, Rgba body, Rgba border) {
    for (int j = 0; j < h; ++j) {
        const double t = double(j) / std::max(1, h - 1);
        Rgba row{int(body.R * (1.1 - 0.3 * t)), int(body.G * (1.1 - 0.3 * t)),
                 int(body.B * (1.1 - 0.2 * t)), body.A};
        for (int i = 0; i < w; ++i) c.Put(x + i, y + j, row);
    }
    c.Frame(x, y, w, h, 3, border);
    c.Frame(x + 5, y + 5, w - 10, h - 10, 1, Rgba{border.R, border.G, border.B, 120});
}

// The highlight of a panel: only its rim, added over the frame piece.
void PanelRim(CCanvas& c, int x, int y, int w, int h, Rgba rim) {
    c.Frame(x, y, w, h, 2, rim);
    for (int i = 0; i < w; ++i) c.Blend(x + i, y + 3, Rgba{rim.R, rim.G, rim.B, rim.A / 3}, 1);
}

bool FrameSheets(const std::string& dir) {
    CLabelFont font(18);
    if (!font.Ok()) std::fprintf(stderr, "samplegen: no Japanese face; labels left out\n");
    // Sheet 0: the game screen's furniture.
    CCanvas f0(1024, 1024), f0a(1024, 1024);
    const Rgba navy{20, 32, 72, 200}, gold{230, 200, 120, 255};
    Panel(f0, 0, 0, 800, 24, Rgba{10, 16, 40, 200}, gold);    // panel 0: top bar
    Panel(f0, 0, 24, 800, 24, Rgba{10, 16, 40, 200}, gold);   // panel 1: bottom bar
    Panel(f0, 0, 48, 768, 160, navy, gold);                   // panel 2: message window
    Panel(f0, 0, 208, 320, 40, Rgba{90, 40, 80, 230}, gold);  // panel 8: name plate
    Panel(f0, 0, 256, 600, 360, navy, gold);                  // panel 3: glossary page
    Panel(f0, 0, 688, 500, 120, Rgba{30, 50, 90, 230}, gold); // panel 7: dialog, input box
    Panel(f0, 0, 816, 420, 150, Rgba{60, 20, 40, 235}, gold); // panel 36: confirmation
    PanelRim(f0a, 0, 0, 800, 24, Rgba{255, 240, 200, 90});
    PanelRim(f0a, 0, 24, 800, 24, Rgba{255, 240, 200, 90});
    PanelRim(f0a, 0, 48, 768, 160, Rgba{255, 240, 200, 110});
    PanelRim(f0a, 0, 208, 320, 40, Rgba{255, 240, 200, 110});
    PanelRim(f0a, 0, 256, 600, 360, Rgba{255, 240, 200, 110});
    PanelRim(f0a, 0, 688, 500, 120, Rgba{255, 240, 200, 110});
    PanelRim(f0a, 0, 816, 420, 150, Rgba{255, 240, 200, 110});

    // Sheet 1: the system screens' panels and every button.
    CCanvas f1(1024, 1024), f1a(1024, 1024);
    Panel(f1, 0, 0, 720, 460, Rgba{24, 36, 70, 230}, gold); // the screens' main panel
    PanelRim(f1a, 0, 0, 720, 460, Rgba{255, 240, 200, 110});
    const Rgba states[4] = {Rgba{40, 60, 110, 235}, Rgba{70, 110, 190, 245}, Rgba{150, 90, 40, 250},
                            Rgba{60, 130, 80, 245}};
    for (int r = 0; r < ButtonRowCount; ++r) {
        const int y = ButtonTop + r * ButtonH;
        for (int s = 0; s < 4; ++s) {
            const int x = s * ButtonW;
            Panel(f1, x, y, ButtonW, ButtonH, states[s], s == 1 ? Rgba{255, 255, 255, 255} : gold);
            font.Centre(f1, x, y, ButtonW, ButtonH, ButtonRows[r].Text, Rgba{255, 255, 255, 255});
        }
    }
    for (int r = 0; r < ButtonRow2Count; ++r) {
        const int y = ButtonTop + r * ButtonH;
        for (int s = 0; s < 4; ++s) {
            const int x = ButtonColumn2 + s * ButtonW;
            Panel(f1, x, y, ButtonW, ButtonH, states[s], s == 1 ? Rgba{255, 255, 255, 255} : gold);
            font.Centre(f1, x, y, ButtonW, ButtonH, ButtonRows2[r].Text, Rgba{255, 255, 255, 255});
        }
    }
    // The tile under the system screens (64 x 64 at 736, 0): a dim diagonal
    // weave.
    for (int j = 0; j < 64; ++j)
        for (int i = 0; i < 64; ++i) {
            const int band = ((i + j) / 8 + (i - j + 64) / 8) & 1;
            f1.Put(736 + i, j, band ? Rgba{40, 44, 80, 255} : Rgba{28, 30, 60, 255});
        }
    ForOpaqueDraw(f1, 736, 0, 64, 64);
    // Slider track (normal and hover) and fill (on), 300 x 16.
    const int sy = ButtonTop + ButtonRowCount * ButtonH + 8;
    Panel(f1, 0, sy, 300, 16, Rgba{30, 30, 50, 230}, gold);
    Panel(f1, 300, sy, 300, 16, Rgba{60, 60, 90, 240}, Rgba{255, 255, 255, 255});
    Panel(f1, 600, sy, 300, 16, Rgba{220, 150, 60, 250}, gold);

    // Sheet 2: the choice plates (panels 4-6), tall enough for a row of the
    // 32-pixel font 32 pixels below their top; the list and gallery screens'
    // panels below them.
    CCanvas f2(1024, 1024), f2a(1024, 1024);
    Panel(f2, 0, 0, 600, 96, Rgba{40, 40, 90, 210}, gold);
    PanelRim(f2a, 0, 0, 600, 96, Rgba{255, 240, 200, 110});
    // Title bars (panels 9, 10, 11), 720 x 56 each from row 128.
    CLabelFont titleFont(28);
    const char* titles[3] = {"\x97\x70\x8c\xea\x8f\x57",                  // 用語集
                             "\x89\xf1\x91\x7a",                          // 回想
                             "\x83\x4d\x83\x83\x83\x89\x83\x8a\x81\x5b"}; // ギャラリー
    for (int k = 0; k < 3; ++k) {
        const int y = 128 + 56 * k;
        Panel(f2, 0, y, 720, 56, Rgba{30, 44, 90, 235}, gold);
        titleFont.Centre(f2, 0, y, 720, 56, titles[k], Rgba{255, 230, 160, 255});
        PanelRim(f2a, 0, y, 720, 56, Rgba{255, 240, 200, 120});
    }
    // The list screens' left panel (page or preview, 456 x 352, panels 30
    // and 31) and right panel (the list, 320 x 360, panels 33 and 34).
    Panel(f2, 0, 304, 456, 352, Rgba{24, 36, 70, 230}, gold);
    PanelRim(f2a, 0, 304, 456, 352, Rgba{255, 240, 200, 110});
    Panel(f2, 464, 304, 320, 360, Rgba{24, 36, 70, 230}, gold);
    PanelRim(f2a, 464, 304, 320, 360, Rgba{255, 240, 200, 110});
    // The gallery's row plate (panels 16-19, 720 x 88) and the locked cell
    // (panel 43, 80 x 60, drawn without alpha).
    Panel(f2, 0, 672, 720, 88, Rgba{24, 36, 70, 230}, gold);
    PanelRim(f2a, 0, 672, 720, 88, Rgba{255, 240, 200, 110});
    f2.Fill(728, 672, 80, 60, Rgba{36, 40, 64, 255});
    f2.Frame(728, 672, 80, 60, 2, Rgba{120, 110, 90, 255});
    titleFont.Centre(f2, 728, 672, 80, 60, "\x81\x48", Rgba{150, 140, 120, 255}); // ？
    ForOpaqueDraw(f2, 728, 672, 80, 60);

    return WriteMrl(dir + "/Frame0.Mrl", f0, 1) && WriteMrl(dir + "/Frame0A.Mrl", f0a, 1) &&
           WriteMrl(dir + "/Frame1.Mrl", f1, 1) && WriteMrl(dir + "/frame1a.mrl", f1a, 1) &&
           WriteMrl(dir + "/Frame2.Mrl", f2, 1) && WriteMrl(dir + "/Frame2A.Mrl", f2a, 1);
}

// The system sprite sheet: cursor frames (row 0-95), wait marks (row 96).
bool SystemSheet(const std::string& dir) {
    CCanvas s(256, 128);
    for (int shape = 0; shape < 3; ++shape)
        for (int f = 0; f < 4; ++f) {
            const int x = f * 32, y = shape * 32;
            const Rgba fill = shape == 0   ? Rgba{255, 255, 255, 255}
                              : shape == 1 ? Rgba{255, 220, 120, 255}
                                           : Rgba{255, 140, 140, 255};
            // An arrow: a triangle with its point at the frame's top left.
            for (int j = 0; j < 22; ++j)
                for (int i = 0; i <= j * 2 / 3; ++i) {
                    const bool edge = i == 0 || i == j * 2 / 3 || j == 21;
                    s.Put(x + 1 + i, y + 1 + j, edge ? Rgba{20, 20, 40, 255} : fill);
                }
            s.Ellipse(x + 20, y + 22, 2 + f, 2 + f, Rgba{fill.R, fill.G, fill.B, 160});
        }
    // Wait marks: a diamond that brightens and dims over the 32 frames
    // (frames 0-7 drawn, the layout repeats them).
    for (int f = 0; f < 8; ++f) {
        const int x = f * 24, y = 96;
        const double glow = 0.6 + 0.4 * std::sin(f * Pi / 4);
        for (int j = 0; j < 24; ++j)
            for (int i = 0; i < 24; ++i) {
                const int d = std::abs(i - 12) + std::abs(j - 12);
                if (d <= 10)
                    s.Put(x + i, y + j,
                          Rgba{255, int(200 * glow + 40), int(80 * glow), d >= 9 ? 255 : 230});
            }
    }
    return WriteMrl(dir + "/System.Mrl", s, 1);
}

void Stars(CCanvas& c, int count, unsigned seed, int maxY) {
    for (int k = 0; k < count; ++k) {
        seed = seed * 1103515245u + 12345u;
        const int x = int((seed >> 8) % unsigned(c.Width));
        seed = seed * 1103515245u + 12345u;
        const int y = int((seed >> 8) % unsigned(maxY));
        const double r = 0.8 + (seed >> 4) % 3 * 0.5;
        c.Ellipse(x, y, r, r, Rgba{255, 255, 230, 230});
    }
}

void Hill(CCanvas& c, double baseY, double amp, double freq, Rgba colour) {
    for (int i = 0; i < c.Width; ++i) {
        const double top = baseY - amp * std::sin(i * freq + 0.7);
        for (int j = int(top); j < c.Height; ++j) c.Blend(i, j, colour, j == int(top) ? 0.5 : 1);
    }
}

// A picture scaled down (nearest pixel) into a thumbnail cell of a sheet.
void Thumbnail(CCanvas& sheet, int cell, const CCanvas& from, double light, Rgba rim) {
    const int x0 = 8 + 88 * (cell % 4), y0 = 8 + 72 * (cell / 4);
    for (int j = 0; j < 60; ++j)
        for (int i = 0; i < 80; ++i) {
            const BYTE* p = &from.Pixels[(size_t(j * 600 / 60) * from.Width + i * 800 / 80) * 4];
            sheet.Put(x0 + i, y0 + j,
                      Rgba{int(p[0] * light), int(p[1] * light), int(p[2] * light), 255});
        }
    if (rim.A) sheet.Frame(x0, y0, 80, 60, 2, rim);
}

// The gallery's tall picture: the night sky over the hill (CgStarsa, the
// upper half) and the three friends on the hill under it (CgStarsb), with
// the whole as one picture (CgStars) for its thumbnail; and the thumbnail
// sheets of gallery page 1 (cgthm00E the normal look, cgthm00A the hovered),
// whose second row starts with the town.
bool Gallery(const std::string& plain, const CCanvas& room, const CCanvas& sky,
             const CCanvas& night, const CCanvas& town) {
    CCanvas whole(800, 1200);
    whole.VerticalGradient(0, 0, 800, 1200, Rgba{2, 4, 20, 255}, Rgba{40, 36, 90, 255});
    Stars(whole, 600, 23, 900);
    for (int k = 0; k < 9; ++k)
        for (int t = 0; t < 80; ++t)
            whole.Ellipse(60 + k * 80 + t * 2, 80 + k * 70 + t, 1.5, 1.5,
                          Rgba{255, 250, 200, 255 - t * 3});
    Hill(whole, 960, 40, 0.006, Rgba{12, 36, 24, 255});
    for (int k = 0; k < 3; ++k) {
        const double cx = 300 + 100 * k;
        whole.Ellipse(cx, 900, 18, 20, Rgba{6, 10, 16, 255});
        whole.Trapezoid(cx, 916, 1000, 20, 56, Rgba{6, 10, 16, 255});
    }
    CCanvas upper(800, 600), lower(800, 600), small(800, 600);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            std::memcpy(&upper.Pixels[(size_t(y) * 800 + x) * 4],
                        &whole.Pixels[(size_t(y) * 800 + x) * 4], 4);
            std::memcpy(&lower.Pixels[(size_t(y) * 800 + x) * 4],
                        &whole.Pixels[(size_t(y + 600) * 800 + x) * 4], 4);
            std::memcpy(&small.Pixels[(size_t(y) * 800 + x) * 4],
                        &whole.Pixels[(size_t(y * 2) * 800 + x) * 4], 4);
        }
    CCanvas normal(360, 296), hovered(360, 296);
    const CCanvas* cells[5] = {&room, &small, &sky, &night, &town};
    for (int c = 0; c < 5; ++c) {
        Thumbnail(normal, c, *cells[c], 0.75, Rgba{0, 0, 0, 0});
        Thumbnail(hovered, c, *cells[c], 1.0, Rgba{255, 230, 160, 255});
    }
    for (CCanvas* c : {&upper, &lower, &small, &normal, &hovered})
        ForOpaqueDraw(*c, 0, 0, c->Width, c->Height);
    return WriteMrl(plain + "/CgStars.mrl", small, 0) &&
           WriteMrl(plain + "/CgStarsa.mrl", upper, 0) &&
           WriteMrl(plain + "/CgStarsb.mrl", lower, 0) &&
           WriteMrl(plain + "/cgthm00E.mrl", normal, 0) &&
           WriteMrl(plain + "/cgthm00A.mrl", hovered, 0);
}

// The town in the afternoon: an orange sky over a row of houses, the street
// and the shopping street's sign board (the script writes its name on it).
// Its band rows (600-615) are the warm light of a passing train's windows.
CCanvas TownPicture() {
    CCanvas town(800, 616);
    town.VerticalGradient(0, 0, 800, 430, Rgba{250, 170, 100, 255}, Rgba{255, 230, 180, 255});
    const Rgba walls[3] = {{236, 224, 200, 255}, {210, 180, 150, 255}, {226, 206, 170, 255}};
    const Rgba roofs[3] = {{150, 50, 40, 255}, {80, 90, 110, 255}, {120, 70, 50, 255}};
    for (int k = 0; k < 6; ++k) {
        const int x = 10 + k * 132, top = 230 + (k % 2) * 30;
        town.Fill(x, top, 120, 430 - top, walls[k % 3]);
        town.Trapezoid(x + 60, top - 50, top, 10, 136, roofs[k % 3]);
        town.Fill(x + 20, top + 30, 30, 30, Rgba{120, 160, 200, 255});
        town.Fill(x + 70, top + 30, 30, 30, Rgba{120, 160, 200, 255});
        town.Fill(x + 44, 380, 32, 50, Rgba{110, 70, 40, 255});
    }
    town.VerticalGradient(0, 430, 800, 170, Rgba{160, 150, 140, 255}, Rgba{120, 110, 104, 255});
    for (int x = 0; x < 800; x += 80) town.Fill(x, 520, 40, 6, Rgba{235, 235, 225, 255});
    town.Fill(30, 30, 300, 60, Rgba{96, 64, 40, 255});
    town.Frame(30, 30, 300, 60, 4, Rgba{60, 40, 24, 255});
    town.Fill(0, 600, 800, 16, Rgba{255, 200, 110, 110});
    return town;
}

// The town map of the image-map choice: three places on paper, each in a
// 200 x 160 cell. Look 0 is the map itself (the shortcut only pencilled in),
// 1 the highlight under the mouse (a gold rim), 2 the pressed look.
constexpr int MapCellW = 200, MapCellH = 160;
const int MapCells[3][2] = {{60, 90}, {300, 40}, {540, 130}};

void MapCell(CCanvas& c, int x, int y, int place, int look) {
    const Rgba fill = look == 1   ? Rgba{255, 246, 206, 255}
                      : look == 2 ? Rgba{214, 192, 146, 255}
                                  : Rgba{240, 228, 192, 255};
    const Rgba rim = look == 1   ? Rgba{236, 170, 30, 255}
                     : look == 2 ? Rgba{170, 60, 40, 255}
                                 : Rgba{150, 120, 80, 255};
    c.Fill(x, y, MapCellW, MapCellH, fill);
    c.Frame(x, y, MapCellW, MapCellH, look ? 5 : 2, rim);
    const double cx = x + MapCellW / 2.0;
    if (place == 0) { // the sweet shop: a small house with a red roof
        c.Fill(int(cx) - 40, y + 60, 80, 50, Rgba{236, 226, 206, 255});
        c.Trapezoid(cx, y + 24, y + 60, 8, 100, Rgba{196, 50, 40, 255});
        c.Fill(int(cx) - 12, y + 80, 24, 30, Rgba{110, 70, 40, 255});
    } else if (place == 1) { // the shrine: a red gate
        c.Fill(int(cx) - 56, y + 26, 112, 12, Rgba{200, 44, 30, 255});
        c.Fill(int(cx) - 44, y + 46, 88, 8, Rgba{200, 44, 30, 255});
        c.Fill(int(cx) - 40, y + 38, 10, 72, Rgba{200, 44, 30, 255});
        c.Fill(int(cx) + 30, y + 38, 10, 72, Rgba{200, 44, 30, 255});
    } else { // the shortcut: a dotted path up to a star
        for (int k = 0; k < 8; ++k)
            c.Ellipse(x + 30 + k * 18, y + 104 - k * 9, 4, 4,
                      look ? Rgba{90, 60, 40, 255} : Rgba{160, 140, 110, 255});
        c.Ellipse(x + 170, y + 30, 12, 12, Rgba{240, 190, 40, look ? 255 : 120});
    }
    static const char* const names[3] = {"\x91\xca\x89\xd9\x8e\x71\x89\xae", // 駄菓子屋
                                         "\x90\x5f\x8e\xd0",                 // 神社
                                         "\x8b\xdf\x93\xb9"};                // 近道
    CLabelFont font(24);
    font.Centre(c, x, y + 118, MapCellW, 30, names[place],
                look || place != 2 ? Rgba{70, 44, 30, 255} : Rgba{150, 130, 100, 255});
}

// The map background, its highlight and pressed sheets (MapHi, MapPush: the
// three places side by side) and the shrine at dusk.
bool TownMap(const std::string& plain, const std::string& packed) {
    CCanvas map(800, 616);
    map.VerticalGradient(0, 0, 800, 600, Rgba{232, 216, 172, 255}, Rgba{220, 200, 150, 255});
    map.Fill(0, 330, 800, 26, Rgba{120, 170, 220, 255}); // the river
    map.Fill(380, 0, 22, 600, Rgba{170, 150, 120, 255}); // the main street
    map.Fill(0, 270, 800, 14, Rgba{170, 150, 120, 255}); // the road along the river
    for (int k = 0; k < 3; ++k) MapCell(map, MapCells[k][0], MapCells[k][1], k, 0);
    {
        CLabelFont font(32);
        font.Draw(map, 600, 20, "\x90\xaf\x8c\xa9\x92\xac", Rgba{90, 56, 36, 255}); // 星見町
    }
    map.Fill(0, 600, 800, 16, Rgba{255, 255, 255, 60});
    CCanvas high(3 * MapCellW, MapCellH), press(3 * MapCellW, MapCellH);
    for (int k = 0; k < 3; ++k) {
        MapCell(high, k * MapCellW, 0, k, 1);
        MapCell(press, k * MapCellW, 0, k, 2);
    }
    CCanvas shrine(800, 616);
    shrine.VerticalGradient(0, 0, 800, 600, Rgba{110, 70, 140, 255}, Rgba{250, 150, 90, 255});
    Hill(shrine, 330, 30, 0.01, Rgba{30, 60, 40, 255});
    shrine.Trapezoid(400, 420, 600, 60, 300, Rgba{150, 146, 140, 255});
    shrine.Fill(280, 150, 240, 26, Rgba{200, 40, 30, 255});
    shrine.Fill(300, 200, 200, 16, Rgba{200, 40, 30, 255});
    shrine.Fill(320, 176, 24, 360, Rgba{200, 40, 30, 255});
    shrine.Fill(456, 176, 24, 360, Rgba{200, 40, 30, 255});
    shrine.Fill(0, 600, 800, 16, Rgba{255, 255, 255, 60});
    for (CCanvas* c : {&map, &high, &press, &shrine}) ForOpaqueDraw(*c, 0, 0, c->Width, c->Height);
    return WriteMrl(plain + "/BgMap.mrl", map, 0) && WriteMrl(plain + "/MapHi.mrl", high, 0) &&
           WriteMrl(plain + "/MAPPUSH.MRL", press, 0) &&
           WriteMrl(packed + "/BgShrine.mrl", shrine, 0);
}

bool Backgrounds(const std::string& plain, const std::string& packed) {
    // The title: night sky, stars, a hill and the title in large glyphs.
    CCanvas title(800, 616);
    title.VerticalGradient(0, 0, 800, 600, Rgba{8, 10, 40, 255}, Rgba{70, 40, 110, 255});
    Stars(title, 220, 7, 420);
    Hill(title, 470, 40, 0.006, Rgba{20, 24, 50, 255});
    title.Fill(0, 600, 800, 16, Rgba{30, 30, 60, 255});
    {
        CLabelFont big(64);
        // "星降る丘の約束"
        const char* name = "\x90\xaf\x8d\x7e\x82\xe9\x8b\x75\x82\xcc\x96\xf1\x91\xa9";
        big.Centre(title, 4, 164, 800, 64, name, Rgba{0, 0, 0, 160});
        big.Centre(title, 0, 160, 800, 64, name, Rgba{255, 225, 140, 255});
    }
    // The room: warm wall, floor, a window with the day outside.
    CCanvas room(800, 616);
    room.VerticalGradient(0, 0, 800, 420, Rgba{200, 160, 110, 255}, Rgba{170, 120, 80, 255});
    room.VerticalGradient(0, 420, 800, 180, Rgba{110, 70, 40, 255}, Rgba{80, 50, 30, 255});
    room.VerticalGradient(520, 60, 220, 200, Rgba{120, 190, 250, 255}, Rgba{200, 230, 255, 255});
    room.Frame(516, 56, 228, 208, 8, Rgba{240, 235, 220, 255});
    room.Fill(626, 56, 8, 208, Rgba{240, 235, 220, 255});
    room.Fill(0, 600, 800, 16, Rgba{255, 255, 255, 60});
    // The sky: a bright day with clouds over the hill.
    CCanvas sky(800, 616);
    sky.VerticalGradient(0, 0, 800, 600, Rgba{60, 140, 230, 255}, Rgba{190, 225, 255, 255});
    for (int k = 0; k < 6; ++k) {
        const double cx = 80 + k * 130, cy = 90 + (k % 3) * 50;
        sky.Ellipse(cx, cy, 60, 24, Rgba{255, 255, 255, 230});
        sky.Ellipse(cx + 30, cy - 14, 40, 22, Rgba{255, 255, 255, 230});
    }
    Hill(sky, 460, 50, 0.005, Rgba{70, 150, 70, 255});
    sky.Fill(0, 600, 800, 16, Rgba{255, 255, 255, 80});
    // The hill at night: the falling stars.
    CCanvas night(800, 616);
    night.VerticalGradient(0, 0, 800, 600, Rgba{4, 6, 24, 255}, Rgba{30, 30, 80, 255});
    Stars(night, 320, 11, 440);
    for (int k = 0; k < 5; ++k)
        for (int t = 0; t < 60; ++t)
            night.Ellipse(150 + k * 120 + t * 2, 60 + k * 30 + t, 1.5, 1.5,
                          Rgba{255, 255, 200, 255 - t * 4});
    Hill(night, 480, 30, 0.008, Rgba{10, 30, 20, 255});
    night.Fill(0, 600, 800, 16, Rgba{120, 160, 255, 90});

    CCanvas town = TownPicture();

    if (!Gallery(plain, room, sky, night, town) || !TownMap(plain, packed)) return false;
    for (CCanvas* c : {&title, &room, &sky, &night, &town})
        ForOpaqueDraw(*c, 0, 0, c->Width, c->Height);
    return WriteMrl(plain + "/Title.mrl", title, 0) && WriteMrl(packed + "/BgRoom.mrl", room, 0) &&
           WriteMrl(packed + "/BGSKY.MRL", sky, 0) && WriteMrl(packed + "/bgnight.mrl", night, 0) &&
           WriteMrl(packed + "/BgTown.MRL", town, 0);
}

// A standing figure with a transparent surround: hair, face, dress.
void Figure(CCanvas& c, Rgba hair, Rgba dress, int longHair) {
    const double cx = c.Width / 2.0;
    const Rgba skin{250, 220, 195, 255};
    if (longHair) c.Trapezoid(cx, 60, 250, 150, 170, hair);
    c.Trapezoid(cx, 180, 500, 90, 250, dress);
    c.Trapezoid(cx, 170, 200, 40, 60, skin);
    c.Ellipse(cx, 110, 70, 80, skin);
    c.Ellipse(cx, 70, 78, 48, hair);
    c.Ellipse(cx - 25, 120, 7, 10, Rgba{40, 30, 60, 255});
    c.Ellipse(cx + 25, 120, 7, 10, Rgba{40, 30, 60, 255});
    c.Ellipse(cx, 160, 12, 4, Rgba{220, 100, 110, 255});
}

bool Characters(const std::string& plain) {
    CCanvas aoi(300, 500), haru(300, 500);
    Figure(aoi, Rgba{40, 50, 120, 255}, Rgba{50, 110, 220, 255}, 1);
    Figure(haru, Rgba{120, 60, 30, 255}, Rgba{220, 60, 60, 255}, 0);
    return WriteMrl(plain + "/ChAoi.MRL", aoi, 1) && WriteMrl(plain + "/chHaru.mrl", haru, 1);
}

// ---------------------------------------------------------------- sounds

constexpr int Rate = 22050;

bool WriteWav(const std::string& path, const std::vector<double>& left,
              const std::vector<double>* right) {
    const int channels = right ? 2 : 1;
    const uint32_t frames = uint32_t(left.size());
    const uint32_t dataBytes = frames * 2 * channels;
    std::vector<BYTE> out;
    out.reserve(44 + size_t(dataBytes));
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(BYTE(v >> (8 * i)));
    };
    auto u16 = [&](uint32_t v) {
        out.push_back(BYTE(v));
        out.push_back(BYTE(v >> 8));
    };
    auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
    tag("RIFF");
    u32(36 + dataBytes);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);
    u16(channels);
    u32(Rate);
    u32(Rate * 2 * channels);
    u16(2 * channels);
    u16(16);
    tag("data");
    u32(dataBytes);
    for (uint32_t i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch) {
            const double v = ch ? (*right)[i] : left[i];
            const int s = int(std::lround(std::clamp(v, -1.0, 1.0) * 32000));
            u16(uint32_t(uint16_t(int16_t(s))));
        }
    return WriteBytes(path, out);
}

double NoteHz(int semitone) {
    return 440.0 * std::pow(2.0, (semitone - 9) / 12.0);
}

// Adds a soft plucked note (sine with a little second harmonic, quick attack,
// exponential decay) at the given start.
void AddNote(std::vector<double>& track, double start, double length, double hz, double level) {
    const size_t from = size_t(start * Rate);
    const size_t n = size_t(length * Rate);
    for (size_t i = 0; i < n && from + i < track.size(); ++i) {
        const double t = double(i) / Rate;
        const double env = std::min(1.0, t * 200) * std::exp(-3.0 * t / length);
        track[from + i] +=
            level * env * (std::sin(2 * Pi * hz * t) + 0.3 * std::sin(4 * Pi * hz * t));
    }
}

// One bar-based tune: melody semitones (relative to C4, -100 = rest) of eighth
// notes at the given tempo, with a bass note at the start of every bar.
std::vector<double> Tune(const std::vector<int>& melody, const std::vector<int>& bass, double bpm) {
    const double eighth = 30.0 / bpm;
    std::vector<double> track(size_t(melody.size() * eighth * Rate), 0.0);
    for (size_t k = 0; k < melody.size(); ++k)
        if (melody[k] > -100) AddNote(track, k * eighth, eighth * 1.8, NoteHz(melody[k]), 0.25);
    for (size_t b = 0; b < bass.size(); ++b)
        AddNote(track, b * 8 * eighth, 8 * eighth, NoteHz(bass[b] - 12), 0.2);
    return track;
}

// A short tune of eighth notes walking a five-note scale, from a seed: the
// music room's tracks. Eight notes a bar, a bass note each bar.
std::vector<double> WalkingTune(unsigned seed, int bars, double bpm, bool minor) {
    static const int Major[] = {0, 2, 4, 7, 9, 12, 14, 16};
    static const int Minor[] = {0, 3, 5, 7, 10, 12, 15, 17};
    const int* scale = minor ? Minor : Major;
    std::vector<int> melody, bass;
    int step = 3;
    for (int k = 0; k < bars * 8; ++k) {
        seed = seed * 1103515245u + 12345u;
        const int move = int((seed >> 16) % 5) - 2; // -2 .. 2 scale steps
        step = std::clamp(step + move, 0, 7);
        // The last two eighths of a phrase rest.
        melody.push_back(k % 16 >= 14 ? -100 : scale[step]);
    }
    for (int b = 0; b < bars; ++b) bass.push_back(scale[(b * 3) % 5] - (minor ? 3 : 0));
    return Tune(melody, bass, bpm);
}

// The music room's tracks: number, intro and loop (A and B files) or one
// file, and tempo, as the engine's track table lists them.
bool MusicRoomTracks(const std::string& dir) {
    struct {
        int Number;
        bool IntroLoop;
        double Bpm;
        bool Minor;
    } tracks[] = {{3, true, 96, false}, {4, false, 88, false},   {5, false, 110, false},
                  {6, false, 64, true}, {7, true, 55, true},     {8, false, 120, false},
                  {9, false, 70, true}, {10, false, 60, true},   {11, false, 150, false},
                  {12, true, 84, true}, {13, false, 132, false}, {14, false, 100, false},
                  {16, true, 90, false}};
    for (const auto& t : tracks) {
        char name[32];
        const unsigned seed = 7919u * unsigned(t.Number);
        if (t.IntroLoop) {
            std::snprintf(name, sizeof name, "/BGM%02dA.wav", t.Number);
            if (!WriteWav(dir + name, WalkingTune(seed, 1, t.Bpm, t.Minor), NULL)) return false;
            std::snprintf(name, sizeof name, "/BGM%02dB.wav", t.Number);
            if (!WriteWav(dir + name, WalkingTune(seed + 1, 2, t.Bpm, t.Minor), NULL)) return false;
        } else {
            std::snprintf(name, sizeof name, "/BGM%02d.wav", t.Number);
            if (!WriteWav(dir + name, WalkingTune(seed, 2, t.Bpm, t.Minor), NULL)) return false;
        }
    }
    return true;
}

bool Music(const std::string& dir) {
    // Track 1, intro and loop: a gentle tune in C major.
    const std::vector<int> intro = {0, 4, 7, 12, 11, 7, 4, 2, 0, 4, 7, 9, 7, -100, -100, -100};
    const std::vector<int> loop = {12, 11, 9, 7, 9, 7, 4, 2, 4, 5, 7, 9, 7, 4,    2,    0,
                                   5,  4,  2, 0, 2, 4, 5, 7, 4, 2, 0, 2, 0, -100, -100, -100};
    const std::vector<int> introBass = {0, -5};
    const std::vector<int> loopBass = {0, -7, -3, -5};
    // Track 2, one piece that loops: a slow minor tune for the night.
    const std::vector<int> night = {9, 12, 16, 12, 9, 12, 16, 14, 7, 11, 14, 11, 7, 11, 14,   12,
                                    5, 9,  12, 9,  5, 9,  12, 11, 4, 8,  11, 8,  4, 8,  -100, -100};
    const std::vector<int> nightBass = {-3, -5, -7, -8};
    const std::vector<double> a = Tune(intro, introBass, 100), b = Tune(loop, loopBass, 100),
                              c = Tune(night, nightBass, 72);
    return WriteWav(dir + "/BGM01A.WAV", a, NULL) && WriteWav(dir + "/BGM01B.wav", b, NULL) &&
           WriteWav(dir + "/bgm02.wav", c, NULL) && MusicRoomTracks(dir);
}

bool Effects(const std::string& dir) {
    // A chime: three bell partials, decaying.
    std::vector<double> chime(size_t(1.5 * Rate), 0.0);
    for (size_t i = 0; i < chime.size(); ++i) {
        const double t = double(i) / Rate;
        chime[i] = 0.5 * std::exp(-3 * t) *
                   (std::sin(2 * Pi * 880 * t) + 0.5 * std::sin(2 * Pi * 1320 * t + 1) +
                    0.25 * std::sin(2 * Pi * 2217 * t + 2));
    }
    // A knock on a door: two low thumps of filtered noise.
    std::vector<double> knock(size_t(0.7 * Rate), 0.0);
    unsigned seed = 1;
    double lp = 0;
    for (size_t i = 0; i < knock.size(); ++i) {
        const double t = double(i) / Rate;
        seed = seed * 1664525u + 1013904223u;
        const double noise = ((seed >> 9) / double(1u << 23)) * 2 - 1;
        lp += 0.15 * (noise - lp);
        const double env = std::exp(-40 * t) + (t > 0.3 ? std::exp(-40 * (t - 0.3)) : 0);
        knock[i] = 1.6 * env * (lp + 0.6 * std::sin(2 * Pi * 110 * t));
    }
    // Wind: slowly swelling noise, in stereo, for a loop.
    std::vector<double> windL(size_t(3.0 * Rate)), windR(windL.size());
    double l1 = 0, l2 = 0;
    for (size_t i = 0; i < windL.size(); ++i) {
        const double t = double(i) / Rate;
        seed = seed * 1664525u + 1013904223u;
        const double n1 = ((seed >> 9) / double(1u << 23)) * 2 - 1;
        seed = seed * 1664525u + 1013904223u;
        const double n2 = ((seed >> 9) / double(1u << 23)) * 2 - 1;
        l1 += 0.05 * (n1 - l1);
        l2 += 0.05 * (n2 - l2);
        const double swell = 0.6 + 0.4 * std::sin(2 * Pi * t / 3.0);
        windL[i] = 1.5 * swell * l1;
        windR[i] = 1.5 * swell * l2;
    }
    // A railway crossing's bell for a loop: two pitches in turn, each ding
    // decaying before the next.
    std::vector<double> bell(size_t(1.2 * Rate), 0.0);
    for (size_t i = 0; i < bell.size(); ++i) {
        const double t = double(i) / Rate;
        const int ding = int(t / 0.3);
        const double since = t - ding * 0.3, hz = ding % 2 ? 700 : 760;
        bell[i] = 0.45 * std::exp(-9 * since) *
                  (std::sin(2 * Pi * hz * t) + 0.4 * std::sin(2 * Pi * 2.7 * hz * t));
    }
    return WriteWav(dir + "/Chime.wav", chime, NULL) && WriteWav(dir + "/KNOCK.WAV", knock, NULL) &&
           WriteWav(dir + "/wind.wav", windL, &windR) &&
           WriteWav(dir + "/Crossing.wav", bell, NULL);
}

// A voice line: a buzzing source through two vowel formants, syllable by
// syllable, with a falling pitch contour.
std::vector<double> Voice(double basePitch, const std::vector<std::pair<double, double>>& vowels) {
    const double syllable = 0.18;
    std::vector<double> out(size_t(syllable * vowels.size() * Rate + 0.2 * Rate), 0.0);
    double phase = 0;
    // Two resonators per formant pair.
    double y1[2] = {0, 0}, y2[2] = {0, 0};
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / Rate;
        const size_t k = std::min(vowels.size() - 1, size_t(t / syllable));
        const double inSyl = t - k * syllable;
        const double pitch = basePitch * (1.1 - 0.2 * t / (syllable * vowels.size()));
        phase += pitch / Rate;
        const double src = (phase - std::floor(phase)) * 2 - 1; // sawtooth
        double sum = 0;
        const double f[2] = {vowels[k].first, vowels[k].second};
        for (int r = 0; r < 2; ++r) {
            const double bw = 120, rr = std::exp(-Pi * bw / Rate);
            const double a1 = 2 * rr * std::cos(2 * Pi * f[r] / Rate), a2 = -rr * rr;
            const double y = (1 - rr) * src + a1 * y1[r] + a2 * y2[r];
            y2[r] = y1[r];
            y1[r] = y;
            sum += y;
        }
        const double env = t < syllable * vowels.size()
                               ? std::min(1.0, inSyl * 60) * std::min(1.0, (syllable - inSyl) * 40)
                               : 0;
        out[i] = 0.6 * env * sum;
    }
    return out;
}

bool Voices(const std::string& dir) {
    // Vowel formants (Hz): a, i, u, e, o.
    const std::pair<double, double> A{800, 1200}, I{300, 2300}, U{350, 1300}, E{500, 1900},
        O{500, 800};
    return WriteWav(dir + "/aoi001.wav", Voice(260, {O, A, O, U, O, A, E, A}), NULL) &&
           WriteWav(dir + "/aoi002.wav", Voice(270, {I, U, O, A, I, E, U, O, A}), NULL) &&
           WriteWav(dir + "/HARU001.WAV", Voice(150, {O, U, A, E, O, I}), NULL);
}

// ---------------------------------------------------------------- movie

// The opening: four seconds of a dusk sky over the hill, a shooting star
// crossing it from left to right, and a chord that swells and chimes. The
// engine draws movie frames without alpha as it draws backgrounds, so the
// frames hold the square root of the picture.
constexpr int MovieWidth = 640, MovieHeight = 480, MovieFps = 25, MovieFrames = 100;

void OpeningFrame(int n, unsigned char* rgb) {
    const double t = double(n) / MovieFrames;
    const double starX = 40 + t * (MovieWidth - 80), starY = 110 + 30 * t;
    for (int y = 0; y < MovieHeight; ++y)
        for (int x = 0; x < MovieWidth; ++x) {
            const double v = double(y) / MovieHeight;
            // Orange near the horizon, violet above; the hill dark.
            double r = 120 + 120 * v, g = 50 + 90 * v, b = 140 - 60 * v;
            const double hill = 360 + 30 * std::sin(x / 90.0 + 0.5);
            if (y > hill) r = 30, g = 25, b = 40;
            // The star and its fading tail.
            const double dx = x - starX, dy = y - starY;
            if (dx < 6) {
                const double tail = dx < 0 ? std::max(0.0, 1 + dx / 160) : 1.0;
                const double core = std::exp(-(dy - dx * 0.05) * (dy - dx * 0.05) / 8.0) * tail;
                const double glow = std::exp(-(dx * dx + dy * dy) / 60.0);
                const double k = std::min(1.0, core + glow);
                r += (255 - r) * k, g += (255 - g) * k, b += (255 - b) * k;
            }
            unsigned char* p = rgb + (size_t(y) * MovieWidth + x) * 3;
            p[0] = BYTE(std::lround(std::sqrt(std::clamp(r, 0.0, 255.0) / 255) * 255));
            p[1] = BYTE(std::lround(std::sqrt(std::clamp(g, 0.0, 255.0) / 255) * 255));
            p[2] = BYTE(std::lround(std::sqrt(std::clamp(b, 0.0, 255.0) / 255) * 255));
        }
}

bool OpeningMovie(const std::string& dir) {
    const double seconds = double(MovieFrames) / MovieFps;
    std::vector<double> left(size_t(seconds * Rate), 0.0), right(left.size(), 0.0);
    // A swelling C major chord, then the chime as the star passes the middle.
    for (int semitone : {0, 4, 7, 12}) {
        const double hz = NoteHz(semitone - 12);
        for (size_t i = 0; i < left.size(); ++i) {
            const double t = double(i) / Rate;
            const double env = std::min(1.0, t / 1.5) * std::min(1.0, (seconds - t) / 0.5);
            left[i] += 0.09 * env * std::sin(2 * Pi * hz * t);
            right[i] += 0.09 * env * std::sin(2 * Pi * hz * 1.003 * t);
        }
    }
    AddNote(left, 2.0, 1.5, NoteHz(24), 0.2);
    AddNote(right, 2.05, 1.5, NoteHz(28), 0.2);
    MovieWriterSpec spec;
    spec.Width = MovieWidth;
    spec.Height = MovieHeight;
    spec.FramesPerSecond = MovieFps;
    spec.FrameCount = MovieFrames;
    spec.SoundRate = Rate;
    spec.SoundChannels = 2;
    std::string error;
    auto sound = [&](long long first, short* samples, int count) {
        for (int i = 0; i < count; ++i) {
            const size_t k = size_t(first + i);
            const double l = k < left.size() ? left[k] : 0, r = k < right.size() ? right[k] : 0;
            samples[2 * i] = short(std::lround(std::clamp(l, -1.0, 1.0) * 32000));
            samples[2 * i + 1] = short(std::lround(std::clamp(r, -1.0, 1.0) * 32000));
        }
    };
    if (!WriteMovieFile(dir + "/Opening.avi", spec, OpeningFrame, sound, &error)) {
        std::fprintf(stderr, "samplegen: %s\n", error.c_str());
        return false;
    }
    return true;
}

// Two tiny movies, with and without sound, for the movie fuzz target.
bool MovieSeeds(const std::string& dir) {
    MovieWriterSpec spec;
    spec.Width = 24;
    spec.Height = 16;
    spec.FrameCount = 3;
    spec.SoundRate = 8000;
    spec.SoundChannels = 1;
    auto frame = [](int n, unsigned char* rgb) {
        for (int i = 0; i < 24 * 16 * 3; ++i) rgb[i] = BYTE(i * 5 + n * 40);
    };
    auto sound = [](long long first, short* samples, int count) {
        for (int i = 0; i < count; ++i) samples[i] = short(((first + i) % 40) * 800 - 16000);
    };
    std::string error;
    if (!WriteMovieFile(dir + "/tone.avi", spec, frame, sound, &error)) return false;
    spec.SoundRate = 0;
    return WriteMovieFile(dir + "/silent.avi", spec, frame, sound, &error) == 1;
}

int Usage() {
    std::fprintf(stderr, "usage: samplegen images|sounds|movie|movieseeds DIR\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) return Usage();
    const std::string what = argv[1], dir = argv[2];
    if (what == "images") {
        const std::string system = dir + "/System", bmp = dir + "/Bmp", pack = dir + "/BmpPack";
        if (!MakeDirs(system) || !MakeDirs(bmp) || !MakeDirs(pack)) return 1;
        if (!FrameSheets(system) || !SystemSheet(system) || !Backgrounds(bmp, pack) ||
            !Characters(bmp))
            return 1;
        return 0;
    }
    if (what == "sounds") {
        const std::string sound = dir + "/Sound", voice = dir + "/VoicePack", bgm = dir + "/BGM";
        if (!MakeDirs(sound) || !MakeDirs(voice) || !MakeDirs(bgm)) return 1;
        if (!Music(bgm) || !Effects(sound) || !Voices(voice)) return 1;
        return 0;
    }
    if (what == "movieseeds") return MakeDirs(dir) && MovieSeeds(dir) ? 0 : 1;
    if (what == "movie") {
        const std::string avi = dir + "/Avi";
        if (!MakeDirs(avi) || !OpeningMovie(avi)) return 1;
        return 0;
    }
    return Usage();
}
