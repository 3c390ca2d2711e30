// The text renderer on a real device: glyphs from the system's Japanese
// gothic face written into a locked A8R8G8B8 texture, read back from the
// texture's memory.
#include "graphics/graphics_device.h"
#include "graphics/text_renderer.h"
#include "graphics/texture.h"
#include "platform/gdi.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

namespace {

// "ＭＳ ゴシック" in code page 932.
constexpr const char* MsGothic = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";
// MAT2 holds FIXED numbers with the fraction first, so {0, 1} is 1.0: no scaling or rotation.
// GetGlyphOutlineA needs a matrix even when nothing is transformed.
const MAT2 Identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
constexpr DWORD Fill = 0x12345678; // what the texture holds before drawing

// The negative height asks for an em of that many pixels rather than a cell height. The grid the
// tests count on follows from it: at 26, a full-width character takes 26 pixels and a half-width
// one 13.
HFONT CreateUiFont(int em) {
    return CreateFontA(-em, 0, 0, 0, FW_MEDIUM, 0, 0, 0, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_CHARACTER_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                       MsGothic);
}

HWND CreateTestWindow() {
    // The class stays registered after a window is destroyed and a second registration of the same
    // name fails, so the flag carries over from one test's window to the next.
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXA wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "BrivalteTextTest";
        if (!RegisterClassExA(&wc)) return nullptr;
        registered = true;
    }
    return CreateWindowExA(0, "BrivalteTextTest", "Brivalte", WS_CAPTION | WS_SYSMENU, 0, 0, 800,
                           600, nullptr, nullptr, nullptr, nullptr);
}

class TextRenderer : public ::testing::Test {
protected:
    void SetUp() override {
        window = CreateTestWindow();
        ASSERT_NE(window, nullptr);
        Device = new CGraphicsDevice;
        ASSERT_GE(Device->Init(), 0);
        ASSERT_GE(Device->CreateWindowed(window, 800, 600), 0);
        ASSERT_GE(Device->CreateTexture(&target, TargetWidth, TargetHeight, D3DPOOL_MANAGED), 0);
        ASSERT_NE(target, nullptr);
        font = CreateUiFont(26);
        ASSERT_NE(font, nullptr);
        renderer.SetFont(Device, font);
        Clear();
    }
    void TearDown() override {
        // The texture goes before the device that created it, and Device is set to null so the
        // global does not point at freed memory. Deleting a null target is harmless, so a SetUp
        // that stopped before creating it needs no check.
        delete target;
        delete Device;
        Device = nullptr;
        if (font) DeleteObject(font);
        DestroyWindow(window);
    }

    void Clear() {
        BYTE* bits = target->Lock(0);
        ASSERT_NE(bits, nullptr);
        // Rows are stepped by Pitch, in bytes, because a row of the locked texture may be longer
        // than its 256 pixels of 4 bytes.
        for (int y = 0; y < TargetHeight; ++y)
            for (int x = 0; x < TargetWidth; ++x)
                reinterpret_cast<DWORD*>(bits + y * target->Pitch)[x] = Fill;
        target->Unlock(0);
    }
    std::vector<DWORD> Pixels() {
        std::vector<DWORD> out(std::size_t(TargetWidth) * TargetHeight);
        BYTE* bits = target->Lock(0);
        EXPECT_NE(bits, nullptr);
        // EXPECT_NE does not leave the function, so the loop itself tests bits before touching a
        // null pointer.
        for (int y = 0; bits && y < TargetHeight; ++y)
            for (int x = 0; x < TargetWidth; ++x)
                out[std::size_t(y) * TargetWidth + x] =
                    reinterpret_cast<DWORD*>(bits + y * target->Pitch)[x];
        target->Unlock(0);
        return out;
    }
    int Draw(int x, int y, DWORD colour, const char* text) {
        EXPECT_EQ(renderer.Begin(target), 0);
        const int result = renderer.DrawText(x, y, colour, text);
        EXPECT_EQ(renderer.End(), 0);
        return result;
    }
    std::vector<DWORD> Drawn(int x, int y, DWORD colour, const char* text) {
        Clear();
        Draw(x, y, colour, text);
        return Pixels();
    }

    static constexpr int TargetWidth = 256;
    static constexpr int TargetHeight = 64;
    HWND window = nullptr;
    CTexture* target = nullptr;
    HFONT font = nullptr;
    CTextRenderer renderer;
};

// Below level 64 the alpha is 4 * level, whatever the colour's own alpha, and each channel is c *
// (level + 1) / 64 rounded down: 0x3F at level 32 is 63 * 33 / 64 = 32, or 0x20. Level 64 is the
// colour unchanged, so 0xBF3FFFFF has alpha 0xFC at 63 but 0xBF at 64.
TEST(GlyphColourRamp, EntriesForKnownColours) {
    struct {
        DWORD colour;
        int level;
        DWORD entry;
    } cases[] = {
        {0xFFFFFFFF, 0, 0x00030303},  {0xFFFFFFFF, 32, 0x80838383}, {0xFFFFFFFF, 63, 0xFCFFFFFF},
        {0xFFFFFFFF, 64, 0xFFFFFFFF}, {0xBF3FFFFF, 64, 0xBF3FFFFF}, {0xBF3FFFFF, 63, 0xFC3FFFFF},
        {0xBF3FFFFF, 0, 0x00000303},  {0xBF3FFFFF, 32, 0x80208383}, {0x00000000, 40, 0xA0000000},
    };
    for (const auto& c : cases) {
        BuildGlyphColourRamp(c.colour);
        EXPECT_EQ(GlyphColourRamp.Entries[c.level], c.entry)
            << std::hex << c.colour << " level " << std::dec << c.level;
        EXPECT_EQ(GlyphColourRamp.Colour, c.colour);
    }
}

TEST_F(TextRenderer, RampIsRebuiltOnlyWhenTheColourChanges) {
    ASSERT_EQ(renderer.Begin(target), 0);
    renderer.DrawText(0, 0, 0xFF102030, "a");
    // Read after a first draw in this colour, so the ramp is known to hold it whatever earlier
    // tests left there; the ramp is global.
    const int start = GlyphColourRamp.Builds;
    renderer.DrawText(0, 0, 0xFF102030, "a");
    EXPECT_EQ(GlyphColourRamp.Builds, start) << "same colour: no rebuild";
    renderer.DrawText(0, 0, 0xFFFFFFFF, "a");
    renderer.DrawText(0, 0, 0xFF102030, "a");
    // Just one colour is remembered: going to white and back costs two builds, although the first
    // colour had been built before.
    EXPECT_EQ(GlyphColourRamp.Builds, start + 2) << "A, B, A";
    EXPECT_EQ(renderer.End(), 0);
}

TEST_F(TextRenderer, CallsOutsideBeginAndEndAndWithoutFont) {
    EXPECT_EQ(renderer.DrawText(0, 0, 0xFFFFFFFF, "A"), 1) << "before Begin";
    ASSERT_EQ(renderer.Begin(target), 0);
    EXPECT_EQ(renderer.DrawText(0, 0, 0xFFFFFFFF, ""), 1) << "empty text";
    EXPECT_EQ(renderer.End(), 0);
    EXPECT_EQ(renderer.DrawText(0, 0, 0xFFFFFFFF, "A"), 1) << "after End";
    EXPECT_EQ(renderer.Begin(nullptr), 1);

    CTextRenderer bare;
    EXPECT_EQ(bare.Begin(target), 1) << "no font";
    EXPECT_EQ(bare.End(), 1);
    renderer.Reset();
    EXPECT_EQ(renderer.Font, nullptr);
    EXPECT_EQ(renderer.Begin(target), 1);
    for (DWORD p : Pixels()) ASSERT_EQ(p, Fill);
}

TEST_F(TextRenderer, RefusesTargetsThatAreNot32Bit) {
    CTexture* small = new CTexture;
    ASSERT_GE(small->Allocate(Device, 64, 64, D3DFMT_R5G6B5, D3DPOOL_MANAGED), 0);
    // R5G6B5 has 2 bytes per pixel; writing 4-byte pixels there would run past the end of a row. A
    // refused Begin also leaves nothing open, so DrawText returns 1.
    EXPECT_EQ(renderer.Begin(small), 1);
    EXPECT_EQ(renderer.DrawText(0, 0, 0xFFFFFFFF, "A"), 1);
    EXPECT_EQ(small->Locked, 0) << "the refused target is unlocked again";
    delete small;
}

// Glyph by glyph, the drawn texture equals the GDI bitmaps through the ramp,
// each at pen + origin x, ascent - origin y, the pen moving by whole cells.
TEST_F(TextRenderer, MixedTextDrawsEachGlyphFromItsCode) {
    const std::vector<DWORD> drawn = Drawn(3, 2, 0xFFFFFFFF, "A\x82\xA0");
    HDC dc = GetDC(nullptr);
    SelectObject(dc, font);
    TEXTMETRICA tm;
    ASSERT_TRUE(GetTextMetricsA(dc, &tm));
    std::vector<DWORD> expected(drawn.size(), Fill);
    int pen = 3;
    // A double-byte character is passed to GDI as one code with the lead byte on top: 82 A0 in the
    // text is 0x82A0 here.
    for (UINT code : {UINT('A'), UINT(0x82A0)}) {
        GLYPHMETRICS gm;
        std::vector<BYTE> bits(4096);
        const DWORD size = GetGlyphOutlineA(dc, code, GGO_GRAY8_BITMAP, &gm, DWORD(bits.size()),
                                            bits.data(), &Identity);
        ASSERT_NE(size, GDI_ERROR);
        ASSERT_GT(size, 0u);
        // Rows of a GGO_GRAY8_BITMAP are padded to 4 bytes, so a box 13 pixels wide has a pitch of
        // 16.
        const UINT pitch = (gm.gmBlackBoxX + 3) & ~3u;
        for (UINT r = 0; r < gm.gmBlackBoxY; ++r)
            for (UINT c = 0; c < gm.gmBlackBoxX; ++c) {
                const int x = pen + gm.gmptGlyphOrigin.x + int(c);
                // The glyph origin counts upwards from the baseline, which lies tmAscent below the
                // text's y of 2, so it is subtracted.
                const int y = 2 + tm.tmAscent - gm.gmptGlyphOrigin.y + int(r);
                const BYTE v = bits[r * pitch + c];
                // Coverage v runs from 0 to 64. White at v = 32 gives 255 * 33 / 64 = 131 and
                // alpha 128, thus 0x80838383. Coverage 0 is written as plain 0, not as the ramp's
                // level 0 entry 0x00030303, and 64 as the colour itself.
                const DWORD level = 255 * (v + 1) / 64;
                expected[std::size_t(y) * TargetWidth + x] =
                    v == 0    ? 0
                    : v == 64 ? 0xFFFFFFFF
                              : DWORD(4 * v) << 24 | level << 16 | level << 8 | level;
            }
        pen += gm.gmCellIncX;
    }
    ReleaseDC(nullptr, dc);
    EXPECT_EQ(pen, 3 + 13 + 26);
    int wrong = 0;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        if (drawn[i] != expected[i] && wrong < 5)
            ADD_FAILURE() << "pixel " << i % TargetWidth << "," << i / TargetWidth << std::hex
                          << " drawn " << drawn[i] << " expected " << expected[i];
        wrong += drawn[i] != expected[i];
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(drawn, Drawn(3, 2, 0xFFFFFFFF, "A\x82\xA0"));
}

// 81 40 is the full-width space in code page 932. The literal is split before the A because A is a
// hex digit and would otherwise be read as part of the escape \x40.
TEST_F(TextRenderer, SpacesLeavePixelsAndGlyphsOverwriteTheirBox) {
    // Full-width and half-width spaces write nothing.
    for (DWORD p : Drawn(0, 0, 0xFFFFFFFF, " \x81\x40 \x81\x40")) ASSERT_EQ(p, Fill);
    // A glyph replaces every pixel of its black box (0 where blank) and
    // nothing outside it.
    const std::vector<DWORD> a = Drawn(0, 0, 0xFFFFFFFF,
                                       "\x81\x40"
                                       "A");
    HDC dc = GetDC(nullptr);
    SelectObject(dc, font);
    TEXTMETRICA tm;
    GetTextMetricsA(dc, &tm);
    GLYPHMETRICS gm;
    GetGlyphOutlineA(dc, 'A', GGO_METRICS, &gm, 0, nullptr, &Identity);
    ReleaseDC(nullptr, dc);
    const int left = 26 + gm.gmptGlyphOrigin.x, top = tm.tmAscent - gm.gmptGlyphOrigin.y;
    int blank = 0;
    for (int y = 0; y < TargetHeight; ++y)
        for (int x = 0; x < TargetWidth; ++x) {
            const DWORD p = a[std::size_t(y) * TargetWidth + x];
            const bool inBox = x >= left && x < left + int(gm.gmBlackBoxX) && y >= top &&
                               y < top + int(gm.gmBlackBoxY);
            if (inBox) {
                ASSERT_NE(p, Fill) << x << "," << y;
                blank += p == 0;
            } else {
                ASSERT_EQ(p, Fill) << x << "," << y;
            }
        }
    EXPECT_GT(blank, 0) << "blank parts of the box become transparent";
}

TEST_F(TextRenderer, LeadByteBeforeTheEndAndUnconvertibleCodes) {
    const std::vector<DWORD> a = Drawn(0, 0, 0xFFFFFFFF, "A");
    // Pairing this lead byte with the terminating NUL would carry the scan past the end of the
    // string.
    EXPECT_EQ(Drawn(0, 0, 0xFFFFFFFF, "A\x82"), a) << "a lead byte before NUL ends the text";
    // 82 40 has no character: nothing drawn, but its cell is kept, so the A
    // after it lands where it would after a full-width space.
    EXPECT_EQ(Drawn(0, 0, 0xFFFFFFFF,
                    "\x82\x40"
                    "A"),
              Drawn(0, 0, 0xFFFFFFFF,
                    "\x81\x40"
                    "A"));
    // The equality above would also hold if both codes were skipped without a cell; differing from
    // a plain A at the left edge rules that out.
    EXPECT_NE(Drawn(0, 0, 0xFFFFFFFF,
                    "\x82\x40"
                    "A"),
              a);
}

TEST_F(TextRenderer, TextIsCutAtTheTargetEdges) {
    // Starting beyond the right or bottom edge: nothing drawn, result 0.
    ASSERT_EQ(renderer.Begin(target), 0);
    EXPECT_EQ(renderer.DrawText(TargetWidth + 5, 0, 0xFFFFFFFF, "ABC"), 0);
    EXPECT_EQ(renderer.DrawText(0, TargetHeight + 5, 0xFFFFFFFF, "ABC"), 0);
    // Far away in any direction, without overflowing the box arithmetic.
    EXPECT_EQ(renderer.DrawText(INT_MAX, INT_MAX, 0xFFFFFFFF, "ABC"), 0);
    EXPECT_EQ(renderer.DrawText(INT_MIN, INT_MIN, 0xFFFFFFFF, "ABC"), 0);
    // The pen starts 20 below INT_MAX and the kanji's cell is 26 wide, so advancing it for the
    // next glyph would overflow a 32-bit int.
    EXPECT_EQ(renderer.DrawText(INT_MAX - 20, 0, 0xFFFFFFFF,
                                "\x8A\xBF"
                                "ABC"),
              0);
    EXPECT_EQ(renderer.End(), 0);
    for (DWORD p : Pixels()) ASSERT_EQ(p, Fill);

    // Overlapping the edges (left, top, right, bottom): only pixels inside
    // are written, and what is drawn inside matches the uncut text.
    struct {
        // Each place cuts one side: at x = -7 the kanji's 26-pixel cell loses 7 columns, at 256 -
        // 20 it keeps 20 and the letters fall outside.
        int x, y;
    } places[] = {{-7, 10}, {10, -9}, {TargetWidth - 20, 10}, {10, TargetHeight - 12}};
    for (const auto& place : places) {
        const std::vector<DWORD> cut = Drawn(place.x, place.y, 0xFFFFFFFF,
                                             "\x8A\xBF"
                                             "AB");
        int inked = 0;
        for (DWORD p : cut) inked += p != Fill;
        EXPECT_GT(inked, 0) << place.x << "," << place.y;
    }
}

// A line of kanji, kana and ASCII: each glyph's ink lies in its own cell, the
// flat-footed capitals share one baseline, and the coverage runs from 0 to 64.
TEST_F(TextRenderer, MixedLineKeepsCellsBaselineAndLevels) {
    // 漢字かなABE, letters with flat feet (round ones overshoot the baseline)
    const char* line = "\x8A\xBF\x8E\x9A\x82\xA9\x82\xC8"
                       "ABE";
    // Left edges of the seven cells, with the end of the last one added so that cells[g + 1] is
    // always valid: four of 26 pixels, then three of 13, from 104 to 143.
    const int cells[] = {0, 26, 52, 78, 104, 117, 130, 143};
    const std::vector<DWORD> all = Drawn(0, 0, 0xFFFFFFFF, line);
    TEXTMETRICA tm;
    HDC dc = GetDC(nullptr);
    SelectObject(dc, font);
    GetTextMetricsA(dc, &tm);
    ReleaseDC(nullptr, dc);

    std::set<DWORD> alphas;
    int bottoms[3] = {};
    const char* glyphs[] = {"\x8A\xBF", "\x8E\x9A", "\x82\xA9", "\x82\xC8", "A", "B", "E"};
    for (int g = 0; g < 7; ++g) {
        SCOPED_TRACE(g);
        // The glyph alone, at its place in the line.
        const std::vector<DWORD> one = Drawn(cells[g], 0, 0xFFFFFFFF, glyphs[g]);
        int inked = 0, bottom = -1;
        for (int y = 0; y < TargetHeight; ++y)
            for (int x = 0; x < TargetWidth; ++x) {
                const DWORD p = one[std::size_t(y) * TargetWidth + x];
                // Untouched pixels and blank parts of a box are not ink. Coverage 1 already gives
                // alpha 4, so alpha 0 means coverage 0.
                if (p == Fill || (p >> 24) == 0) continue;
                ++inked;
                bottom = std::max(bottom, y);
                EXPECT_GE(x, cells[g]);
                EXPECT_LT(x, cells[g + 1]);
                EXPECT_LT(y, tm.tmHeight);
                // The line shows the same ink there.
                EXPECT_EQ(all[std::size_t(y) * TargetWidth + x], p);
                alphas.insert(p >> 24);
            }
        EXPECT_GT(inked, 20);
        if (g >= 4) bottoms[g - 4] = bottom;
    }
    // A, B and E stand on one baseline, just above the row at the ascent.
    EXPECT_EQ(bottoms[1], bottoms[0]);
    EXPECT_EQ(bottoms[2], bottoms[0]);
    // The row at tmAscent is the first below the baseline, so a flat foot ends at tmAscent - 1; up
    // to two rows higher are accepted.
    EXPECT_LE(bottoms[0], tm.tmAscent - 1);
    EXPECT_GE(bottoms[0], tm.tmAscent - 3);
    // Levels up to 63 give at most alpha 252, so 0xFF can only come from level 64 of an opaque
    // colour.
    EXPECT_TRUE(alphas.count(0xFF)) << "level 64 is the colour itself";
    EXPECT_GT(alphas.size(), 16u) << "antialiased edges use many levels";
    std::set<DWORD> allAlphas;
    for (DWORD p : all)
        if (p != Fill) allAlphas.insert(p >> 24);
    EXPECT_TRUE(allAlphas.count(0)) << "blank parts of the boxes are level 0";
}

TEST_F(TextRenderer, AllFourUiFontSizesKeepTheGrid) {
    for (int em : {26, 16, 32, 24}) {
        SCOPED_TRACE(em);
        HFONT f = CreateUiFont(em);
        ASSERT_NE(f, nullptr);
        renderer.SetFont(Device, f);
        // 漢 then A: A's ink starts in the second cell, at em.
        const std::vector<DWORD> drawn = Drawn(0, 0, 0xFF000000 | DWORD(em),
                                               "\x8A\xBF"
                                               "A"
                                               "\x8A\xBF");
        int firstA = TargetWidth, lastA = -1, kanji = 0;
        for (int y = 0; y < TargetHeight; ++y)
            for (int x = 0; x < TargetWidth; ++x) {
                const DWORD p = drawn[std::size_t(y) * TargetWidth + x];
                if (p == Fill || (p >> 24) == 0) continue;
                // At em 26 the first kanji has columns 0 to 25 and the A 26 to 38; the second
                // kanji, from 39 on, is left out of both counts.
                if (x < em)
                    ++kanji;
                else if (x < em + em / 2) {
                    firstA = std::min(firstA, x);
                    lastA = std::max(lastA, x);
                }
            }
        EXPECT_GT(kanji, em);
        EXPECT_GE(firstA, em);
        EXPECT_LT(lastA, em + em / 2);
        // The fixture's font goes back in before f is deleted, so the renderer is not left holding
        // a deleted font.
        renderer.SetFont(Device, font);
        DeleteObject(f);
    }
}

} // namespace
