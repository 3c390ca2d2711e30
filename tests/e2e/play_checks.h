// Region checks on screenshots of the sample game (tests/e2e/play_fixture.h):
// where the sample layout puts things on the 800 x 600 picture and the
// colours they are drawn in. The checks count pixels of a colour class in a
// rectangle or take a rectangle's mean, never compare whole images, so that
// font hinting and the software rasteriser's rounding do not matter.
#pragma once

#include "tests/e2e/play_fixture.h"

namespace look {

// The message text: three 26-pixel lines from (72, 464).
constexpr int TextLeft = 72, TextRight = 760;
inline int LineTop(int k) {
    return 464 + 26 * k;
}
// The name plate above the message window.
constexpr int PlateLeft = 24, PlateTop = 388, PlateRight = 344, PlateBottom = 428;

inline bool White(int r, int g, int b) {
    return r > 200 && g > 200 && b > 200;
}
inline bool Gold(int r, int g, int b) {
    return r > 170 && g > 140 && b < 150 && r > b + 60;
}
// The body of a 112 x 28 button under the pointer (a button of the bar, a
// question's answer, a switch): its hover image, a lighter blue than the
// normal one, inside the rim.
inline bool HoverBody(int r, int g, int b) {
    return r > 45 && r < 100 && g > 80 && g < 140 && b > 150;
}
inline bool ButtonHovered(const Shot& s, int left, int top) {
    return s.Count(left + 4, top + 4, left + 108, top + 24, HoverBody) > 1200;
}

// The rectangle [x0, x1) x [y0, y1) differs from the shot before by more
// than a little in at least pixels pixels: the hovered look of a control
// that is another picture of itself (a turning save thumbnail, a lit link
// word).
struct Changed {
    const Shot& Before;
    int X0, Y0, X1, Y1, Pixels = 200;
    bool operator()(const Shot& now) const {
        if (Before.Rgb.empty() || now.Rgb.empty()) return false;
        int n = 0;
        for (int y = Y0; y < Y1; ++y)
            for (int x = X0; x < X1; ++x) {
                const unsigned char *a = Before.At(x, y), *b = now.At(x, y);
                for (int c = 0; c < 3; ++c)
                    if (a[c] > b[c] + 24 || b[c] > a[c] + 24) {
                        ++n;
                        break;
                    }
            }
        return n >= Pixels;
    }
};

// A panel's gold rim with its highlight added: gold or a paler gold.
inline bool Rim(int r, int g, int b) {
    return r > 200 && g > 170 && b > 90 && r > b + 40;
}
// The panels' blue glass.
inline bool Glass(int r, int, int b) {
    return b > r + 25 && b > 60;
}
// The link words of the message text.
inline bool LinkColour(int r, int g, int b) {
    return g > 180 && b > 180 && r < g - 60;
}
// The red of a hovered choice row (added over the plate's blue) or a
// playing track.
inline bool Red(int r, int g, int b) {
    return r > 150 && r > g + 80 && r > b + 80;
}
// The warm room (BgRoom) and the day sky (BgSky).
inline bool Warm(int r, int, int b) {
    return r > b + 60;
}
inline bool Sky(int r, int g, int b) {
    return b > r + 60 && g > r;
}

// The click-wait mark beside the first line: the page is out and waits for
// the player. It turns about its vertical axis, so it is seen edge-on at
// times; a wait polls until it shows.
inline bool MarkShown(const Shot& s) {
    return s.Count(670, 442, 706, 478,
                   [](int r, int g, int b) { return r > 200 && g > 60 && b < 120; }) > 12;
}
// White pixels on message line k.
inline int LineInk(const Shot& s, int k) {
    return s.Count(TextLeft, LineTop(k), TextRight, LineTop(k) + 26, White);
}
// Link-coloured pixels on message line k.
inline int LineLinks(const Shot& s, int k) {
    return s.Count(TextLeft, LineTop(k), TextRight, LineTop(k) + 26, LinkColour);
}
// The speaker's name on the plate; the plate's gold rim.
inline int PlateInk(const Shot& s) {
    return s.Count(PlateLeft, PlateTop + 3, PlateRight, PlateBottom - 3, White);
}
inline bool PlateShown(const Shot& s) {
    return s.Count(PlateLeft, PlateTop, PlateRight, PlateTop + 3, Gold) > 200;
}
// The message window's glass below its text rows, (16, 432) 768 x 160.
inline bool WindowGone(const Shot& s) {
    return s.Count(100, 570, 700, 588, Glass) < 500;
}

// The title page: the night sky, the title's golden glyphs, the message
// window's golden rim and its prompt on the first line.
inline bool TitleShown(const Shot& s) {
    double sky[3];
    s.Mean(20, 20, 200, 120, sky);
    const bool night = sky[2] > sky[0] && sky[0] < 60 && sky[2] < 120;
    const bool title = s.Count(176, 150, 624, 234, Gold) > 600;
    const bool frame = s.Count(100, 432, 700, 436, Gold) > 400;
    const bool prompt = s.Count(240, LineTop(0), 530, LineTop(0) + 26, White) > 120;
    return night && title && frame && prompt && MarkShown(s);
}

// The opening movie: its violet dusk sky fills the top of the picture.
inline bool MovieShown(const Shot& s) {
    double sky[3];
    s.Mean(20, 20, 200, 80, sky);
    return sky[0] > 100 && sky[2] > 100 && sky[1] < 90;
}

// The warm room of the first scene, and Aoi in her blue dress standing at
// the middle of it.
inline bool RoomShown(const Shot& s) {
    double wall[3];
    s.Mean(20, 20, 200, 120, wall);
    return wall[0] > 140 && wall[0] > wall[2] + 40;
}
inline bool AoiInMiddle(const Shot& s) {
    double dress[3];
    s.Mean(370, 330, 430, 380, dress);
    return dress[2] > 170 && dress[0] < 110;
}

// The town's afternoon sky above the roofs, right of the sign board.
inline bool TownSky(const Shot& s) {
    return s.Count(360, 40, 780, 150, [](int r, int g, int b) {
        return r > 190 && g > 120 && r > b + 50;
    }) > 420 * 110 * 3 / 4;
}
// The street's name the town's script writes on the sign board (a text
// object at (60, 47)).
inline int SignInk(const Shot& s) {
    return s.Count(60, 44, 220, 78, White);
}

// Haru's red dress on the right, and Haru half transparent over the houses:
// red, but lightened by what lies behind.
inline void HaruDress(const Shot& s, double out[3]) {
    s.Mean(615, 350, 645, 400, out);
}
inline bool HaruShown(const Shot& s) {
    double d[3];
    HaruDress(s, d);
    return d[0] > 180 && d[1] < 100 && d[2] < 100;
}
inline bool HaruPale(const Shot& s) {
    double d[3];
    HaruDress(s, d);
    return d[0] > 180 && d[1] > 95 && d[1] < 180 && d[0] > d[1] + 50;
}

// The quit and title questions: the panel (90, 200) to (710, 350) over the
// veiled tiles with its prompt in white from (122, 226), and its two answers
// standing out: gold rims with their white words, "はい" at (230, 300) and
// "いいえ" at (450, 300), 112 x 28 each.
constexpr int QuestionLeft = 90, QuestionRight = 710;
inline bool QuestionShown(const Shot& t) {
    const bool titleGone = t.Count(176, 150, 624, 196, Gold) < 50;
    const bool prompt = t.Count(122, 222, 690, 266, White) > 150;
    if (!prompt) return false;
    const bool yes =
        t.Count(230, 300, 342, 303, Gold) > 60 && t.Count(233, 303, 339, 325, White) > 15;
    const bool no =
        t.Count(450, 300, 562, 303, Gold) > 60 && t.Count(453, 303, 559, 325, White) > 15;
    return titleGone && yes && no;
}
constexpr int YesX = 286, YesY = 314, NoX = 506;
// An answer under the pointer shows its hover image.
inline bool YesHovered(const Shot& t) {
    return ButtonHovered(t, 230, 300);
}
inline bool NoHovered(const Shot& t) {
    return ButtonHovered(t, 450, 300);
}

// The save and load pages: the slot rows' number lines, "No. 01" at
// (144, 96) to "No. 05" at (144, 448), drawn with the page's text once its
// opening is over.
inline bool SlotPageShown(const Shot& t) {
    return t.Count(144, 96, 200, 112, White) > 15 && t.Count(144, 448, 200, 464, White) > 15 &&
           !TitleShown(t);
}

// Panel 7: the input box and the dialog, at (150, 200), 150 pixels lower
// for a comment of the first three save slots.
inline bool BoxShown(const Shot& s, int down = 0) {
    return s.Count(170, 210 + down, 630, 226 + down, Glass) > 460 * 16 / 2;
}
// The dialog's answers right of its question, 112 x 28 with their middles
// at (576, 278) for yes and (576, 306) for no; an answer under the pointer
// shows its hover image.
constexpr int DialogX = 576, DialogYesY = 278, DialogNoY = 306;
inline bool DialogAnswerHovered(const Shot& t, int y) {
    return ButtonHovered(t, DialogX - 56, y - 14);
}
// The mode indicator of the input method in the bottom-right corner.
inline int IndicatorInk(const Shot& s) {
    return s.Count(760, 573, 799, 599,
                   [](int r, int g, int b) { return b > r + 60 && b > g + 60; });
}
// The choice plates, panels 4-6, at (16, 40 + 110 i), 600 x 96: how many
// are out.
inline int PlatesShown(const Shot& s) {
    int n = 0;
    for (int i = 0; i < 3; ++i) n += s.Count(30, 50 + 110 * i, 600, 66 + 110 * i, Glass) > 4000;
    return n;
}
// Row i of the choice (0-based), at (48, 72 + 110 i): the red pixels of
// its first ten characters (a character standing right of them may wear
// red).
inline int ChoiceRowRed(const Shot& s, int i) {
    return s.Count(48, 72 + 110 * i, 308, 98 + 110 * i, Red);
}

// The prompt's white beyond the panel's right edge: none when it fits.
inline int PromptBeyondPanel(const Shot& t) {
    return t.Count(QuestionRight, 222, 800, 266, White);
}
// The panel's top rim, gold across its width.
inline bool QuestionPanelShown(const Shot& t) {
    return t.Count(QuestionLeft, 200, QuestionRight, 203, Rim) > 2 * (QuestionRight - QuestionLeft);
}

// A gallery cell (80 x 60 at left, top) under the pointer: its thumbnail
// from the hover sheet, framed in pale gold.
inline bool GalleryCellHovered(const Shot& s, int left, int top) {
    auto frame = [](int r, int g, int b) { return r > 230 && g > 200 && b > 120 && b < 200; };
    return s.Count(left, top, left + 80, top + 3, frame) > 120 &&
           s.Count(left, top + 57, left + 80, top + 60, frame) > 120;
}

// The page tabs of the save, load and gallery pages, 48 x 28 at
// (40 + 56 k, 548): tab k is out (its gold rim), and its number.
inline bool TabShown(const Shot& s, int k) {
    return s.Count(40 + 56 * k, 548, 88 + 56 * k, 551, Gold) > 25;
}
inline int TabInk(const Shot& s, int k) {
    return s.Count(46 + 56 * k, 553, 82 + 56 * k, 571, White);
}

// A button of the game's bar (112 x 28 at x 680) has its gold rim out.
inline bool BarButtonShown(const Shot& s, int y) {
    return s.Count(680, y, 792, y + 28, Gold) > 100;
}
// The bar's buttons, top edges.
constexpr int BarHistory = 150, BarConfig = 246, BarLoad = 278, BarSave = 310, BarTitle = 342,
              BarGlossary = 374;
inline bool BarButtonHovered(const Shot& s, int y) {
    return ButtonHovered(s, 680, y);
}
// The middle of the bar button whose top edge is y, where a click goes.
constexpr int BarButtonX = 736;
inline int BarButtonY(int y) {
    return y + 14;
}

// The music volume slider of the configuration, (300, 120) 300 x 16, under
// the pointer: its hover image, white.
inline bool MusicSliderHovered(const Shot& s) {
    return s.Count(300, 120, 600, 136, White) > 800;
}

// The title bar of the list and gallery screens, (40, 30) 720 x 56: its rim
// and golden title.
inline bool TitleBarShown(const Shot& s) {
    return s.Count(40, 30, 760, 86, Gold) > 1200;
}
// The list screens' left and right panels stand in place (their gold rims
// upright at x 8 and 472), as they do once the opening's turns are over.
inline bool ListPanelsInPlace(const Shot& s) {
    auto rim = [](int r, int g, int b) { return r > 170 && g > 150 && r >= b; };
    return s.Count(8, 100, 14, 440, rim) > 600 && s.Count(472, 100, 478, 450, rim) > 600;
}
// The right panel of the lists, (472, 96) 320 x 360: white or grey text in
// a row.
inline int ListRowInk(const Shot& s, int row) {
    return s.Count(500, 128 + 26 * row, 760, 154 + 26 * row,
                   [](int r, int g, int b) { return r > 130 && g > 130 && b > 130; });
}
// A row of the lists under the pointer: its text turns from grey to white.
inline bool ListRowHovered(const Shot& s, int row) {
    return s.Count(500, 128 + 26 * row, 760, 154 + 26 * row, White) > 40;
}
// The middle of list row k, where a click goes.
constexpr int ListRowX = 560;
inline int ListRowY(int row) {
    return 141 + 26 * row;
}

// The music room's track list, rows 286 x 26 from (92, 132): row k under
// the pointer, in the hovered colour, a pure white (the preselected first
// row's white has less blue).
inline bool MusicRowHovered(const Shot& s, int row) {
    return s.Count(92, 132 + 26 * row, 378, 158 + 26 * row,
                   [](int r, int g, int b) { return r > 220 && g > 220 && b > 232; }) > 100;
}

} // namespace look
