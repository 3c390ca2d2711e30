// The sample game's screen furniture as the build installs it: its layout
// file read by the engine's layout reader, its sheets decoded by the engine's
// image decoder. Every button a screen offers lies on the picture with art
// under each of its looks, overlaps no other button of its screen and no
// edge of the screen's panels; every panel shows art; the voice buttons show
// whole labels that tell on from off; the page tabs carry their numbers; the
// music room's beat indicator and the wait mark lie on the system sheet; the
// confirmation's prompts fit its panel in the engine's 32-pixel font.
#include "graphics/mrl_image.h"
#include "platform/gdi.h"
#include "screens/screen_records.h"
#include "screens/screen_stack.h"
#include "shell/data_folders.h"
#include "shell/main_window.h"
#include "shell/system_layout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

// A decoded sheet, looked at with the top row first.
struct Sheet {
    int Width = 0, Height = 0;
    std::vector<BYTE> Rgb, Alpha;

    int Opaque(int x, int y) const { return Alpha[size_t(Height - 1 - y) * Width + x] >= 128; }
    const BYTE* At(int x, int y) const { return &Rgb[(size_t(Height - 1 - y) * Width + x) * 3]; }
    bool White(int x, int y) const {
        const BYTE* p = At(x, y);
        return p[0] > 200 && p[1] > 200 && p[2] > 200;
    }
};

// Rectangles as the tables hold them: left, top, right and bottom exclusive.
bool Inside(const Rect16& r, int width, int height) {
    return r.Left >= 0 && r.Top >= 0 && r.Right <= width && r.Bottom <= height &&
           r.Left < r.Right && r.Top < r.Bottom;
}
bool Overlap(const Rect16& a, const Rect16& b) {
    return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}
bool Within(const Rect16& a, const Rect16& b) {
    return a.Left >= b.Left && a.Right <= b.Right && a.Top >= b.Top && a.Bottom <= b.Bottom;
}
Rect16 Sized(int x, int y, int w, int h) {
    return Rect16{short(x), short(y), short(x + w), short(y + h)};
}
std::string Describe(const Rect16& r) {
    char text[64];
    std::snprintf(text, sizeof text, "(%d, %d)-(%d, %d)", r.Left, r.Top, r.Right, r.Bottom);
    return text;
}

// The share of the rectangle's pixels that are opaque: its art.
double Covered(const Sheet& s, const Rect16& r) {
    int n = 0;
    for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x) n += s.Opaque(x, y);
    return double(n) / ((r.Right - r.Left) * (r.Bottom - r.Top));
}

// The pixels in which two images of the same size differ.
int Differing(const Sheet& s, const Rect16& a, const Rect16& b) {
    int n = 0;
    for (int y = 0; y < a.Bottom - a.Top; ++y)
        for (int x = 0; x < a.Right - a.Left; ++x)
            n += std::memcmp(s.At(a.Left + x, a.Top + y), s.At(b.Left + x, b.Top + y), 3) != 0;
    return n;
}

// The panels each screen draws (besides the frame bars, panels 0 and 1).
const std::map<int, std::vector<int>> ScreenPanels = {
    {ScreenGame, {2, 8}},
    {ScreenGlossary, {9, 30, 33}},
    {ScreenReplay, {10, 31, 34}},
    {ScreenCgGallery, {11, 16, 17, 18, 19}},
    {ScreenMusicRoom, {12, 32}},
    {ScreenConfig, {13}},
    {ScreenSave, {14, 20, 21, 22, 23, 24}},
    {ScreenLoad, {15, 20, 21, 22, 23, 24}},
    {ScreenConfirm, {36}},
};

bool OnAScreen(const ButtonDef& d) {
    return d.Owner == ScreenGame || (d.Owner >= ScreenBacklog && d.Owner <= ScreenSystemInfo) ||
           d.Owner == ScreenConfirm;
}

class SampleLayoutTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(BuildDataFolders(BRIVALTE_BINARY_DIR "/game"), 1);
        std::ifstream in(BRIVALTE_BINARY_DIR "/game/System/System.Dat", std::ios::binary);
        const std::vector<BYTE> layout((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
        ASSERT_EQ(ParseSystemLayout(layout.data(), layout.size()), 1) << "the sample is built";
        Load(&SystemSheet, "System");
        for (int n = 0; n < 4; ++n) {
            Load(&Frames[n], "Frame" + std::to_string(n));
            Load(&Lit[n], "Frame" + std::to_string(n) + "A");
        }
    }
    // A sheet of the SYSTEM folder, found as the engine finds it; one the
    // game does not have stays empty (the engine draws nothing from it).
    static void Load(Sheet* sheet, const std::string& name) {
        char path[400];
        std::snprintf(path, sizeof path, "%s\\%s.Mrl", DataFolders[DataFolderSystem], name.c_str());
        CMrlImage image;
        if (image.Load(path) < 0) return;
        ASSERT_EQ(image.HasAlpha, 1) << path;
        sheet->Width = int(image.Header.width);
        sheet->Height = int(image.Header.height);
        const size_t pixels = size_t(sheet->Width) * sheet->Height;
        sheet->Rgb.assign(image.Rgb, image.Rgb + pixels * 3);
        sheet->Alpha.assign(image.Alpha, image.Alpha + pixels);
    }
    // Each look of the button: where it is on its sheet.
    static std::vector<std::pair<const char*, Rect16>> Looks(const ButtonDef& d) {
        const int w = d.Hit.Right - d.Hit.Left, h = d.Hit.Bottom - d.Hit.Top;
        return {{"normal", d.Normal},
                {"hover", d.Hover},
                {"pressed", Sized(d.Pressed.Left, d.Pressed.Top, w, h)},
                {"on", Sized(d.On.Left, d.On.Top, w, h)}};
    }

    static Sheet SystemSheet;
    static Sheet Frames[4];
    static Sheet Lit[4];
};
Sheet SampleLayoutTest::SystemSheet;
Sheet SampleLayoutTest::Frames[4];
Sheet SampleLayoutTest::Lit[4];

TEST_F(SampleLayoutTest, EveryButtonOfAScreenLiesOnThePictureAndHasArtForEachLook) {
    int buttons = 0;
    for (int id = 0; id < ButtonDefCount && ButtonDefTable[id].Owner != LayoutEndMarker; ++id) {
        const ButtonDef& d = ButtonDefTable[id];
        if (!OnAScreen(d)) continue;
        SCOPED_TRACE("button " + std::to_string(id));
        ++buttons;
        ASSERT_LT(d.Texture, 4);
        const Sheet& sheet = Frames[d.Texture];
        EXPECT_TRUE(Inside(d.Hit, 800, 600)) << Describe(d.Hit);
        EXPECT_TRUE(
            Inside(Sized(d.X, d.Y, d.Normal.Right - d.Normal.Left, d.Normal.Bottom - d.Normal.Top),
                   800, 600));
        for (const auto& [look, r] : Looks(d)) {
            ASSERT_TRUE(Inside(r, sheet.Width, sheet.Height)) << look << " " << Describe(r);
            EXPECT_GT(Covered(sheet, r), 0.95) << look << " " << Describe(r);
        }
    }
    EXPECT_GT(buttons, 60);
}

TEST_F(SampleLayoutTest, NoButtonOverlapsAnotherOfItsScreenOrCrossesAPanelEdge) {
    for (int a = 0; a < ButtonDefCount && ButtonDefTable[a].Owner != LayoutEndMarker; ++a) {
        const ButtonDef& d = ButtonDefTable[a];
        if (!OnAScreen(d)) continue;
        for (int b = a + 1; b < ButtonDefCount && ButtonDefTable[b].Owner != LayoutEndMarker; ++b) {
            const ButtonDef& e = ButtonDefTable[b];
            if (e.Owner != d.Owner) continue;
            EXPECT_FALSE(Overlap(d.Hit, e.Hit)) << "buttons " << a << " and " << b << ": "
                                                << Describe(d.Hit) << " " << Describe(e.Hit);
        }
        // A button lies on a panel of its screen or beside it, never across
        // its edge; the frame bars hold none.
        std::vector<int> panels = {0, 1};
        if (ScreenPanels.count(d.Owner)) {
            const std::vector<int>& own = ScreenPanels.at(d.Owner);
            panels.insert(panels.end(), own.begin(), own.end());
        }
        for (int k : panels) {
            const PanelDef& p = PanelTable[k];
            const Rect16 shown =
                Sized(p.X, p.Y, p.Source.Right - p.Source.Left, p.Source.Bottom - p.Source.Top);
            const bool bar = k == 0 || k == 1;
            EXPECT_TRUE(!Overlap(d.Hit, shown) || (!bar && Within(d.Hit, shown)))
                << "button " << a << " " << Describe(d.Hit) << ", panel " << k << " "
                << Describe(shown);
        }
    }
}

TEST_F(SampleLayoutTest, EveryPanelShowsArtInItsFrameAndItsHighlightFitsItsSheet) {
    int panels = 0;
    for (int k = 0; k < PanelCount; ++k) {
        const PanelDef& p = PanelTable[k];
        if (p.Source.Right <= p.Source.Left) continue; // an empty entry, drawn by no screen
        SCOPED_TRACE("panel " + std::to_string(k));
        ++panels;
        ASSERT_LT(p.Texture, 4);
        const Sheet& frame = Frames[p.Texture];
        ASSERT_TRUE(Inside(p.Source, frame.Width, frame.Height)) << Describe(p.Source);
        EXPECT_TRUE(
            Inside(Sized(p.X, p.Y, p.Source.Right - p.Source.Left, p.Source.Bottom - p.Source.Top),
                   800, 600));
        EXPECT_GT(Covered(frame, p.Source), 0.95) << Describe(p.Source);
        EXPECT_TRUE(Inside(p.Source, Lit[p.Texture].Width, Lit[p.Texture].Height));
    }
    EXPECT_GE(panels, 30);
}

// Aoi's and Haru's voice (characters 1 and 2) can be switched; their buttons
// show the whole of their labels (no ink at their edges) and on looks
// unlike off. The characters the game has not are not offered.
TEST_F(SampleLayoutTest, TheVoiceButtonsShowWholeLabelsThatTellOnFromOff) {
    for (int c = 0; c < 9; ++c) {
        SCOPED_TRACE("character " + std::to_string(c));
        const ButtonDef& on = ButtonDefTable[65 + 2 * c];
        const ButtonDef& off = ButtonDefTable[66 + 2 * c];
        if (c != 1 && c != 2) {
            EXPECT_FALSE(OnAScreen(on));
            EXPECT_FALSE(OnAScreen(off));
            continue;
        }
        ASSERT_EQ(on.Owner, ScreenConfig);
        ASSERT_EQ(off.Owner, ScreenConfig);
        const Sheet& sheet = Frames[on.Texture];
        for (const ButtonDef* d : {&on, &off}) {
            const Rect16& r = d->Normal;
            int ink = 0, atEdge = 0;
            for (int y = r.Top; y < r.Bottom; ++y)
                for (int x = r.Left; x < r.Right; ++x) {
                    if (!sheet.White(x, y)) continue;
                    ++ink;
                    atEdge += x < r.Left + 6 || x >= r.Right - 6;
                }
            EXPECT_GT(ink, 40) << Describe(r);
            EXPECT_EQ(atEdge, 0) << "a cut label " << Describe(r);
        }
        ASSERT_EQ(on.Normal.Right - on.Normal.Left, off.Normal.Right - off.Normal.Left);
        EXPECT_GT(Differing(sheet, on.Normal, off.Normal), 40);
    }
}

// The save, load and gallery screens' page tabs: each with its own number.
TEST_F(SampleLayoutTest, EveryPageTabShowsItsOwnNumber) {
    struct Tabs {
        const char* Screen;
        int First, Count;
    } screens[] = {{"save", 18, 13}, {"load", 32, 13}, {"gallery", 46, 6}};
    for (const Tabs& t : screens) {
        SCOPED_TRACE(t.Screen);
        for (int a = t.First; a < t.First + t.Count; ++a)
            for (int b = a + 1; b < t.First + t.Count; ++b) {
                const ButtonDef& d = ButtonDefTable[a];
                const ButtonDef& e = ButtonDefTable[b];
                EXPECT_GT(Differing(Frames[d.Texture], d.Normal, e.Normal), 20)
                    << "tabs " << a << " and " << b << " look alike";
            }
    }
}

// The beat indicator's 12 frames of 111 x 111 are where the music room takes
// them, on the system sheet; so are the wait mark's frames.
TEST_F(SampleLayoutTest, TheBeatIndicatorAndTheWaitMarkLieOnTheSystemSheet) {
    for (int f = 0; f < 12; ++f) {
        const Rect16 r = Sized(168 + 112 * (f % 4), 112 * (f / 4), 111, 111);
        ASSERT_TRUE(Inside(r, SystemSheet.Width, SystemSheet.Height))
            << "frame " << f << " " << Describe(r);
        EXPECT_GT(Covered(SystemSheet, r), 0.05) << "frame " << f;
    }
    for (int f = 0; f < WaitMarkFrameCount; ++f) {
        const Rect16& r = WaitMarkTable[f].Source;
        ASSERT_TRUE(Inside(r, SystemSheet.Width, SystemSheet.Height))
            << "mark " << f << " " << Describe(r);
        EXPECT_GT(Covered(SystemSheet, r), 0.3) << "mark " << f;
        for (int g = 0; g < 12; ++g)
            EXPECT_FALSE(Overlap(r, Sized(168 + 112 * (g % 4), 112 * (g / 4), 111, 111)))
                << "mark " << f << " on beat frame " << g;
    }
}

// The prompt is drawn 32 pixels inside panel 36's left edge in the 32-pixel
// font of the engine; both prompts end inside the panel, clear of its rim.
TEST_F(SampleLayoutTest, TheConfirmationsPromptsFitTheirPanel) {
    HDC dc = GetDC(nullptr);
    HFONT font = CreateFontA(-32, 0, 0, 0, FW_MEDIUM, 0, 0, 0, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_CHARACTER_PRECIS, ANTIALIASED_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, UiFontFace);
    ASSERT_NE(font, nullptr);
    SelectObject(dc, font);
    const PanelDef& panel = PanelTable[36];
    const int right = panel.X + panel.Source.Right - panel.Source.Left;
    for (const ConfirmPrompt& prompt : ConfirmTable.Prompts) {
        SIZE size{};
        ASSERT_TRUE(GetTextExtentPoint32A(dc, prompt.Text, int(std::strlen(prompt.Text)), &size));
        EXPECT_GT(size.cx, 300);
        EXPECT_LE(panel.X + 32 + size.cx, right - 16)
            << "the prompt of action " << prompt.Action << " runs to x " << panel.X + 32 + size.cx
            << ", the panel ends at " << right;
    }
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
}

} // namespace
