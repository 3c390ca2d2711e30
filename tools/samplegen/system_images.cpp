// The sample game's system images: the frame sheets with the panels and
// every button of the screens, and the system sprite sheet with the cursor,
// the click-wait mark and the music room's beat indicator. The sheet
// geometry matches sample/system/layout.txt.
#include "tools/samplegen/canvas.h"
#include "tools/samplegen/samplegen.h"

#include <cstdio>

namespace {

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

// The name plate: a glass panel without a left border, since the engine
// draws the speaker's name from the plate's left edge; its rims run along
// the top, the bottom and the right.
void OpenPlate(CCanvas& c, int x, int y, int w, int h, Rgba body, Rgba border) {
    for (int j = 0; j < h; ++j) {
        const double t = double(j) / std::max(1, h - 1);
        Rgba row{int(body.R * (1.1 - 0.3 * t)), int(body.G * (1.1 - 0.3 * t)),
                 int(body.B * (1.1 - 0.2 * t)), body.A};
        for (int i = 0; i < w; ++i) c.Put(x + i, y + j, row);
    }
    const Rgba inner{border.R, border.G, border.B, 120};
    c.BlendRect(x, y, w, 3, border);
    c.BlendRect(x, y + h - 3, w, 3, border);
    c.BlendRect(x + w - 3, y + 3, 3, h - 6, border);
    c.BlendRect(x, y + 5, w - 5, 1, inner);
    c.BlendRect(x, y + h - 6, w - 5, 1, inner);
    c.BlendRect(x + w - 6, y + 6, 1, h - 12, inner);
}

void OpenPlateRim(CCanvas& c, int x, int y, int w, int h, Rgba rim) {
    c.BlendRect(x, y, w, 2, rim);
    c.BlendRect(x, y + h - 2, w, 2, rim);
    c.BlendRect(x + w - 2, y + 2, 2, h - 4, rim);
    for (int i = 0; i < w; ++i) c.Blend(x + i, y + 3, Rgba{rim.R, rim.G, rim.B, rim.A / 3}, 1);
}

// The four looks of every button, side by side: normal, hover, pressed, on.
const Rgba ButtonStates[4] = {Rgba{40, 60, 110, 235}, Rgba{70, 110, 190, 245},
                              Rgba{150, 90, 40, 250}, Rgba{60, 130, 80, 245}};
constexpr Rgba Gold{230, 200, 120, 255};
constexpr Rgba White{255, 255, 255, 255};

// One button of w x h in its four looks from (x, y), each w further right.
void ButtonLooks(CCanvas& c, const CLabelFont& font, int x, int y, int w, int h,
                 const char* label) {
    for (int s = 0; s < 4; ++s) {
        Panel(c, x + s * w, y, w, h, ButtonStates[s], s == 1 ? White : Gold);
        font.Centre(c, x + s * w, y, w, h, label, White);
    }
}

// The page tabs of the save, load and gallery screens, numbered 1-13: 48 x 28
// with their four looks side by side, three tabs to a row of the second
// column (x 448, from y 492).
constexpr int TabW = 48, TabH = 28, TabTop = 492, TabPages = 13;
// The music room's list buttons (up, down): 64 x 28, below the tabs.
constexpr int ArrowW = 64, ArrowTop = 632;

// Sheet 3's rows: the configuration panel from the top, then the save and
// load titles and the slot plate.
constexpr int SaveTitleTop = 464, SlotPlateTop = 576;

// The configuration screen's panel (panel 13, 720 x 460, shown at (40, 70)):
// its title and, right-aligned before each control, what the control sets:
// the five sliders (x 300, y 120-280 on the screen), Aoi's and Haru's voice
// (their on and off buttons at y 322 and 358) and the window or full screen
// (y 406). Rows are given in screen pixels and moved onto the sheet.
void ConfigPanel(CCanvas& f, CCanvas& fa, const CLabelFont& font, const CLabelFont& title) {
    constexpr int X = 40, Y = 70, LabelRight = 280;
    Panel(f, 0, 0, 720, 460, Rgba{24, 36, 70, 230}, Gold);
    PanelRim(fa, 0, 0, 720, 460, Rgba{255, 240, 200, 110});
    title.Centre(f, 0, 8, 720, 34, "\x90\xdd\x92\xe8", Rgba{255, 230, 160, 255}); // 設定
    struct Row {
        int CentreY; // screen y of the control's middle
        const char* Text;
    } rows[] = {
        {128, "BGM\x89\xb9\x97\xca"},                      // BGM音量
        {168, "\x8c\xf8\x89\xca\x89\xb9\x97\xca"},         // 効果音量
        {208, "\x89\xb9\x90\xba\x89\xb9\x97\xca"},         // 音声音量
        {248, "\x83\x49\x81\x5b\x83\x67\x91\xac\x93\x78"}, // オート速度
        {288, "\x95\xb6\x8e\x9a\x91\xac\x93\x78"},         // 文字速度
        {336, "\x88\xa8\x82\xcc\x90\xba"},                 // 葵の声
        {372, "\x97\x7a\x82\xcc\x90\xba"},                 // 陽の声
        {420, "\x89\xe6\x96\xca"},                         // 画面
    };
    for (const Row& r : rows)
        font.Draw(f, LabelRight - X - font.Measure(r.Text), r.CentreY - Y - 9, r.Text, White);
    // Thin lines between the sliders, the voices and the screen mode.
    for (int y : {310, 396}) f.BlendRect(40, y - Y, 640, 1, Rgba{Gold.R, Gold.G, Gold.B, 90});
}

} // namespace

bool FrameSheets(const std::string& dir) {
    CLabelFont font(18);
    if (!font.Ok()) std::fprintf(stderr, "samplegen: no Japanese face; labels left out\n");
    // Sheet 0: the game screen's furniture.
    CCanvas f0(1024, 1024), f0a(1024, 1024);
    const Rgba navy{20, 32, 72, 200}, gold{230, 200, 120, 255};
    Panel(f0, 0, 0, 800, 24, Rgba{10, 16, 40, 200}, gold);       // panel 0: top bar
    Panel(f0, 0, 24, 800, 24, Rgba{10, 16, 40, 200}, gold);      // panel 1: bottom bar
    Panel(f0, 0, 48, 768, 160, navy, gold);                      // panel 2: message window
    OpenPlate(f0, 0, 208, 320, 40, Rgba{90, 40, 80, 230}, gold); // panel 8: name plate
    Panel(f0, 0, 256, 600, 360, navy, gold);                     // panel 3: glossary page
    Panel(f0, 0, 688, 500, 120, Rgba{30, 50, 90, 230}, gold);    // panel 7: dialog, input box
    // Panel 36, the confirmation: wide enough for the longer of its prompts,
    // 17 characters of the 32-pixel font from 32 pixels inside its left edge.
    Panel(f0, 0, 816, 620, 150, Rgba{60, 20, 40, 235}, gold);
    PanelRim(f0a, 0, 0, 800, 24, Rgba{255, 240, 200, 90});
    PanelRim(f0a, 0, 24, 800, 24, Rgba{255, 240, 200, 90});
    PanelRim(f0a, 0, 48, 768, 160, Rgba{255, 240, 200, 110});
    OpenPlateRim(f0a, 0, 208, 320, 40, Rgba{255, 240, 200, 110});
    PanelRim(f0a, 0, 256, 600, 360, Rgba{255, 240, 200, 110});
    PanelRim(f0a, 0, 688, 500, 120, Rgba{255, 240, 200, 110});
    PanelRim(f0a, 0, 816, 620, 150, Rgba{255, 240, 200, 110});

    // Sheet 1: the system screens' panels and every button.
    CCanvas f1(1024, 1024), f1a(1024, 1024);
    Panel(f1, 0, 0, 720, 460, Rgba{24, 36, 70, 230}, gold); // the screens' main panel
    PanelRim(f1a, 0, 0, 720, 460, Rgba{255, 240, 200, 110});
    for (int r = 0; r < ButtonRowCount; ++r)
        ButtonLooks(f1, font, 0, ButtonTop + r * ButtonH, ButtonW, ButtonH, ButtonRows[r].Text);
    for (int r = 0; r < ButtonRow2Count; ++r)
        ButtonLooks(f1, font, ButtonColumn2, ButtonTop + r * ButtonH, ButtonW, ButtonH,
                    ButtonRows2[r].Text);
    for (int page = 1; page <= TabPages; ++page) {
        char number[4];
        std::snprintf(number, sizeof number, "%d", page);
        ButtonLooks(f1, font, ButtonColumn2 + (page - 1) % 3 * 4 * TabW,
                    TabTop + (page - 1) / 3 * TabH, TabW, TabH, number);
    }
    ButtonLooks(f1, font, ButtonColumn2, ArrowTop, ArrowW, ButtonH, ButtonRows[12].Text);
    ButtonLooks(f1, font, ButtonColumn2, ArrowTop + ButtonH, ArrowW, ButtonH, ButtonRows[13].Text);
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

    // Sheet 3: the configuration screen's panel with the names of its
    // controls, the save and load screens' title bars and their slot plate.
    CCanvas f3(1024, 1024), f3a(1024, 1024);
    ConfigPanel(f3, f3a, font, titleFont);
    const char* slotTitles[2] = {"\x83\x5a\x81\x5b\x83\x75",  // セーブ
                                 "\x83\x8d\x81\x5b\x83\x68"}; // ロード
    for (int k = 0; k < 2; ++k) {
        const int y = SaveTitleTop + 56 * k;
        Panel(f3, 0, y, 600, 56, Rgba{30, 44, 90, 235}, gold);
        titleFont.Centre(f3, 0, y, 600, 56, slotTitles[k], Rgba{255, 230, 160, 255});
        PanelRim(f3a, 0, y, 600, 56, Rgba{255, 240, 200, 120});
    }
    // The slot plate (panels 20-24), 600 x 80: its text from 128 pixels in,
    // and the slot's thumbnail, 79 x 59 at (32, 14), in a sunken frame.
    Panel(f3, 0, SlotPlateTop, 600, 80, Rgba{24, 36, 70, 230}, gold);
    f3.Fill(29, SlotPlateTop + 11, 85, 65, Rgba{8, 12, 28, 240});
    f3.Frame(29, SlotPlateTop + 11, 85, 65, 1, Rgba{120, 110, 90, 255});
    PanelRim(f3a, 0, SlotPlateTop, 600, 80, Rgba{255, 240, 200, 110});

    return WriteMrl(dir + "/Frame0.Mrl", f0, 1) && WriteMrl(dir + "/Frame0A.Mrl", f0a, 1) &&
           WriteMrl(dir + "/Frame1.Mrl", f1, 1) && WriteMrl(dir + "/frame1a.mrl", f1a, 1) &&
           WriteMrl(dir + "/Frame2.Mrl", f2, 1) && WriteMrl(dir + "/Frame2A.Mrl", f2a, 1) &&
           WriteMrl(dir + "/Frame3.Mrl", f3, 1) && WriteMrl(dir + "/frame3A.Mrl", f3a, 1);
}

// The system sprite sheet, 640 x 384: the cursor frames (x 0-127, rows
// 0-95), the music room's beat indicator (12 frames of 111 x 111, frame f at
// (168 + 112 (f mod 4), 112 (f / 4)), where the engine takes them) and the
// wait marks (row 344).
bool SystemSheet(const std::string& dir) {
    CCanvas s(640, 384);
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
    // The beat indicator: three frames a beat, four beats a cycle. A ring
    // with a dot for each beat of the bar, the current beat's dot lit, and a
    // pulse at the middle that swells on the beat and fades over its frames.
    for (int f = 0; f < 12; ++f) {
        const int beat = f / 3, phase = f % 3;
        const double cx = 168 + 112 * (f % 4) + 55.5, cy = 112 * (f / 4) + 55.5;
        for (int j = -52; j <= 52; ++j)
            for (int i = -52; i <= 52; ++i) {
                const double d = std::sqrt(double(i * i + j * j));
                const double ring = 1.5 - std::fabs(d - 44);
                if (ring > 0)
                    s.Blend(int(cx + i - 0.5), int(cy + j - 0.5), Rgba{255, 220, 130, 255},
                            std::min(1.0, ring));
            }
        for (int b = 0; b < 4; ++b) {
            const double a = b * Pi / 2; // clockwise from the top
            const bool lit = b == beat;
            s.Ellipse(cx + 44 * std::sin(a), cy - 44 * std::cos(a), lit ? 8 : 5, lit ? 8 : 5,
                      lit ? Rgba{255, 255, 235, 255} : Rgba{240, 190, 90, 255});
        }
        const double r = 30 - 8 * phase;
        s.Ellipse(cx, cy, r, r, Rgba{255, 200, 90, 255 - 60 * phase});
        s.Ellipse(cx, cy, r * 0.45, r * 0.45, Rgba{255, 255, 240, 255});
    }
    // Wait marks: a diamond that brightens and dims over the 32 frames
    // (frames 0-7 drawn, the layout repeats them).
    for (int f = 0; f < 8; ++f) {
        const int x = f * 24, y = 344;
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
