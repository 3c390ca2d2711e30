// GDI text over the system's real Japanese gothic face: font resolution,
// GDI-style metrics on the half-width / full-width grid, extents of code page
// 932 text, and 65-level glyph bitmaps.
#include "gdi_font.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

const MAT2 Identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// A screen device context with a UI font selected, released afterwards.
class FontDc {
public:
    explicit FontDc(int em) : font(CreateUiFont(em)), dc(GetDC(nullptr)) {
        if (font) SelectObject(dc, font);
    }
    ~FontDc() {
        ReleaseDC(nullptr, dc);
        if (font) DeleteObject(font);
    }
    HFONT font;
    HDC dc;
};

class GdiSizes : public ::testing::TestWithParam<int> {};

// A font size's case is named by its em height: Em26.
std::string EmName(const ::testing::TestParamInfo<int>& info) {
    return "Em" + std::to_string(info.param);
}

TEST_P(GdiSizes, MetricsComeFromTheFaceAndTextSitsOnTheGrid) {
    const int em = GetParam();
    std::string file;
    FaceMetrics face;
    ASSERT_TRUE(ReadFaceMetrics("IPAGothic", file, face)) << "fonts-ipafont-gothic is required";
    FontDc f(em);
    ASSERT_NE(f.font, nullptr);
    TEXTMETRICA tm;
    ASSERT_TRUE(GetTextMetricsA(f.dc, &tm));
    const long ascent = std::lround(double(face.winAscent) * em / face.unitsPerEm);
    const long descent = std::lround(double(face.winDescent) * em / face.unitsPerEm);
    EXPECT_EQ(tm.tmAscent, ascent);
    EXPECT_EQ(tm.tmDescent, descent);
    EXPECT_EQ(tm.tmHeight, ascent + descent);
    EXPECT_GE(tm.tmHeight, em);
    EXPECT_EQ(tm.tmCharSet, SHIFTJIS_CHARSET);

    struct {
        const char* text;
        int length;
        int cells; // in half-width cells
    } cases[] = {
        {"\x82\xA0\x82\xA2\x82\xA4", 6, 6}, // あいう
        {"abc", 3, 3},
        {"A\x82\xA0", 3, 3},        // A あ
        {"\xB1\xB2", 2, 2},         // ｱｲ, half-width katakana are single bytes
        {"\x81\x40 ", 3, 3},        // full-width space, space
        {"a\x82", 2, 2},            // a lead byte ending the text stands alone
        {"\x95\x5C\x83\x5C", 4, 4}, // 表ソ: trail byte 0x5C
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        SIZE size = {-1, -1};
        ASSERT_TRUE(GetTextExtentPoint32A(f.dc, c.text, c.length, &size)) << c.text;
        EXPECT_EQ(size.cx, c.cells * (em / 2)) << "text of " << c.length << " bytes";
        EXPECT_EQ(size.cy, tm.tmHeight);
    }
}

TEST_P(GdiSizes, GlyphsAreGreyBitmapsInsideTheirCells) {
    const int em = GetParam();
    FontDc f(em);
    ASSERT_NE(f.font, nullptr);
    TEXTMETRICA tm;
    ASSERT_TRUE(GetTextMetricsA(f.dc, &tm));
    struct {
        UINT code;
        int cell;
    } glyphs[] = {
        {'A', em / 2},  {'g', em / 2}, {'W', em / 2}, {'@', em / 2},
        {0xB1, em / 2}, {0x82A0, em},  {0x8ABF, em},  {0x8376, em}, // ｱ あ 漢 プ
        {0x8740, em},   {0xED40, em},  {0xFA40, em},  {0x955C, em}, // ① 纊 ⅰ 表
    };
    int fullyCovered = 0;
    for (const auto& g : glyphs) {
        SCOPED_TRACE("code " + std::to_string(g.code));
        GLYPHMETRICS only, gm;
        std::memset(&only, 0x55, sizeof(only));
        ASSERT_EQ(GetGlyphOutlineA(f.dc, g.code, GGO_METRICS, &only, 0, nullptr, &Identity), 0u);
        const DWORD needed =
            GetGlyphOutlineA(f.dc, g.code, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &Identity);
        ASSERT_NE(needed, GDI_ERROR);
        EXPECT_EQ(std::memcmp(&only, &gm, sizeof(gm)), 0) << "the two formats agree";
        const UINT pitch = (gm.gmBlackBoxX + 3) & ~3u;
        ASSERT_EQ(needed, pitch * gm.gmBlackBoxY) << "rows padded to 4 bytes";
        EXPECT_EQ(gm.gmCellIncX, g.cell);
        EXPECT_EQ(gm.gmCellIncY, 0);
        // The black box lies in the cell: across the pen's increment and
        // between the top of the ascent and the bottom of the descent.
        EXPECT_GE(gm.gmptGlyphOrigin.x, 0);
        EXPECT_LE(gm.gmptGlyphOrigin.x + LONG(gm.gmBlackBoxX), g.cell);
        EXPECT_GE(tm.tmAscent - gm.gmptGlyphOrigin.y, 0);
        EXPECT_LE(tm.tmAscent - gm.gmptGlyphOrigin.y + LONG(gm.gmBlackBoxY), tm.tmHeight);

        std::vector<BYTE> bits(needed + 8, 0xEE);
        ASSERT_EQ(
            GetGlyphOutlineA(f.dc, g.code, GGO_GRAY8_BITMAP, &gm, needed, bits.data(), &Identity),
            needed);
        int maxLevel = 0, inked = 0;
        for (UINT r = 0; r < gm.gmBlackBoxY; ++r)
            for (UINT c = 0; c < pitch; ++c) {
                const int v = bits[r * pitch + c];
                ASSERT_LE(v, 64);
                if (c >= gm.gmBlackBoxX) {
                    EXPECT_EQ(v, 0) << "padding is blank";
                }
                maxLevel = std::max(maxLevel, v);
                inked += v > 0;
            }
        // Thin strokes at small sizes never cover a whole pixel; most glyphs do.
        EXPECT_GE(maxLevel, 32);
        fullyCovered += maxLevel == 64;
        EXPECT_GT(inked, 0);
        EXPECT_EQ(bits[needed], 0xEE) << "nothing written past the bitmap";
        // A buffer one byte short is refused.
        EXPECT_EQ(GetGlyphOutlineA(f.dc, g.code, GGO_GRAY8_BITMAP, &gm, needed - 1, bits.data(),
                                   &Identity),
                  GDI_ERROR);
    }
    EXPECT_GE(fullyCovered, int(std::size(glyphs)) / 2) << "level 64 is reached";
}

INSTANTIATE_TEST_SUITE_P(UiFontSizes, GdiSizes, ::testing::Values(26, 16, 24, 32), EmName);

TEST(GdiGlyphs, BlankAndUnconvertibleCodesHaveNoInkButKeepTheirCell) {
    FontDc f(26);
    ASSERT_NE(f.font, nullptr);
    struct {
        UINT code;
        int cell;
    } blanks[] = {
        {0x20, 13},   // space
        {0x8140, 26}, // full-width space
        {0x8240, 26}, // unassigned in code page 932
        {0x82, 13},   // a lead byte alone
        {0x8200, 26}, // a lead byte with an impossible trail byte
    };
    for (const auto& b : blanks) {
        SCOPED_TRACE("code " + std::to_string(b.code));
        GLYPHMETRICS gm;
        BYTE bits[16];
        EXPECT_EQ(GetGlyphOutlineA(f.dc, b.code, GGO_METRICS, &gm, 0, nullptr, &Identity), 0u);
        EXPECT_EQ(gm.gmCellIncX, b.cell);
        EXPECT_EQ(
            GetGlyphOutlineA(f.dc, b.code, GGO_GRAY8_BITMAP, &gm, sizeof(bits), bits, &Identity),
            0u);
        EXPECT_EQ(gm.gmCellIncX, b.cell);
    }
}

TEST(GdiGlyphs, RefusesWhatItCannotDo) {
    FontDc f(26);
    ASSERT_NE(f.font, nullptr);
    GLYPHMETRICS gm;
    const MAT2 scaled = {{0, 2}, {0, 0}, {0, 0}, {0, 1}};
    EXPECT_EQ(GetGlyphOutlineA(f.dc, 'A', GGO_GRAY8_BITMAP, &gm, 0, nullptr, &scaled), GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineA(f.dc, 'A', GGO_GRAY8_BITMAP, &gm, 0, nullptr, nullptr), GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineA(f.dc, 'A', 1 /* GGO_BITMAP */, &gm, 0, nullptr, &Identity),
              GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineA(f.dc, 0x10000, GGO_METRICS, &gm, 0, nullptr, &Identity), 0u)
        << "a code beyond two bytes is a blank double-width cell";

    // A context without a font has no text metrics, extents or glyphs.
    HDC bare = GetDC(nullptr);
    TEXTMETRICA tm;
    SIZE size;
    EXPECT_FALSE(GetTextMetricsA(bare, &tm));
    EXPECT_FALSE(GetTextExtentPoint32A(bare, "a", 1, &size));
    EXPECT_EQ(GetGlyphOutlineA(bare, 'A', GGO_METRICS, &gm, 0, nullptr, &Identity), GDI_ERROR);
    EXPECT_EQ(ReleaseDC(nullptr, bare), 1);
    EXPECT_EQ(ReleaseDC(nullptr, bare), 0) << "a released context is gone";
    EXPECT_EQ(GetGlyphOutlineA(bare, 'A', GGO_METRICS, &gm, 0, nullptr, &Identity), GDI_ERROR);
}

TEST(GdiFonts, SelectionAndDeletion) {
    HFONT small = CreateUiFont(16), large = CreateUiFont(32);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    HDC dc = GetDC(nullptr);
    EXPECT_EQ(SelectObject(dc, small), nullptr) << "nothing was selected before";
    EXPECT_EQ(SelectObject(dc, large), small);
    TEXTMETRICA tm;
    ASSERT_TRUE(GetTextMetricsA(dc, &tm));
    EXPECT_EQ(tm.tmMaxCharWidth, 32);
    EXPECT_EQ(SelectObject(dc, small), large);
    ASSERT_TRUE(GetTextMetricsA(dc, &tm));
    EXPECT_EQ(tm.tmMaxCharWidth, 16);
    EXPECT_EQ(SelectObject(dc, nullptr), nullptr);
    EXPECT_TRUE(DeleteObject(small));
    EXPECT_FALSE(DeleteObject(small)) << "a deleted font is gone";
    EXPECT_FALSE(GetTextMetricsA(dc, &tm)) << "the context no longer holds the deleted font";
    EXPECT_EQ(SelectObject(dc, small), nullptr);
    EXPECT_TRUE(DeleteObject(large));
    ReleaseDC(nullptr, dc);
}

TEST(GdiFonts, FaceNamesResolveToAJapaneseGothic) {
    // The UI face, its English name, an unknown face and no name all give a
    // face with Japanese glyphs; what GDI cannot render is refused.
    const char* names[] = {MsGothic, "MS Gothic", "No Such Face", ""};
    for (const char* name : names) {
        HFONT font =
            CreateFontA(-26, 0, 0, 0, FW_MEDIUM, 0, 0, 0, SHIFTJIS_CHARSET, 0, 1, 4, 0, name);
        ASSERT_NE(font, nullptr) << name;
        HDC dc = GetDC(nullptr);
        SelectObject(dc, font);
        GLYPHMETRICS gm;
        EXPECT_GT(GetGlyphOutlineA(dc, 0x8ABF, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &Identity), 0u);
        ReleaseDC(nullptr, dc);
        DeleteObject(font);
    }
    EXPECT_EQ(CreateFontA(-26, 0, 0, 0, FW_MEDIUM, 1 /* italic */, 0, 0, SHIFTJIS_CHARSET, 0, 1, 4,
                          0, MsGothic),
              nullptr);
    EXPECT_EQ(
        CreateFontA(-26, 0, 900, 900, FW_MEDIUM, 0, 0, 0, SHIFTJIS_CHARSET, 0, 1, 4, 0, MsGothic),
        nullptr);
    // A positive height is the cell height.
    HFONT cell =
        CreateFontA(30, 0, 0, 0, FW_MEDIUM, 0, 0, 0, SHIFTJIS_CHARSET, 0, 1, 4, 0, MsGothic);
    ASSERT_NE(cell, nullptr);
    HDC dc = GetDC(nullptr);
    SelectObject(dc, cell);
    TEXTMETRICA tm;
    ASSERT_TRUE(GetTextMetricsA(dc, &tm));
    EXPECT_NEAR(tm.tmHeight, 30, 1);
    ReleaseDC(nullptr, dc);
    DeleteObject(cell);
}

} // namespace

namespace {

// The total grey of a glyph's bitmap.
int InkOf(HFONT font, UINT code) {
    HDC dc = GetDC(nullptr);
    SelectObject(dc, font);
    GLYPHMETRICS gm;
    std::vector<BYTE> bits(8192);
    const DWORD size = GetGlyphOutlineA(dc, code, GGO_GRAY8_BITMAP, &gm, DWORD(bits.size()),
                                        bits.data(), &Identity);
    ReleaseDC(nullptr, dc);
    int ink = 0;
    for (DWORD i = 0; size != GDI_ERROR && i < size; ++i) ink += bits[i];
    return ink;
}

TEST(GdiFonts, BoldWeightsAreEmboldenedAndTheUiWeightIsNot) {
    auto make = [](int weight) {
        return CreateFontA(-26, 0, 0, 0, weight, 0, 0, 0, SHIFTJIS_CHARSET, 0, 1, 4, 0, MsGothic);
    };
    HFONT normal = make(FW_NORMAL), medium = make(FW_MEDIUM), bold = make(FW_BOLD);
    ASSERT_NE(normal, nullptr);
    ASSERT_NE(medium, nullptr);
    ASSERT_NE(bold, nullptr);
    for (UINT code : {UINT('A'), UINT(0x8ABF)}) {
        EXPECT_EQ(InkOf(medium, code), InkOf(normal, code)) << code;
        EXPECT_GT(InkOf(bold, code), InkOf(normal, code) * 11 / 10) << code;
    }
    DeleteObject(normal);
    DeleteObject(medium);
    DeleteObject(bold);
}

} // namespace

namespace {

// Every character of code page 932 keeps its ink inside its cell across the
// line, so no glyph's box reaches into its neighbour's. Vertically a glyph may
// reach past the ascent or descent (a tall bar); lines are spaced by layout.
class GdiWholeCodePage : public ::testing::TestWithParam<int> {};

TEST_P(GdiWholeCodePage, EveryGlyphStaysInItsCell) {
    const int em = GetParam();
    HFONT font = CreateUiFont(em);
    ASSERT_NE(font, nullptr);
    HDC dc = GetDC(nullptr);
    SelectObject(dc, font);
    std::vector<UINT> codes;
    for (UINT c = 0x20; c < 0x7F; ++c) codes.push_back(c);
    for (UINT c = 0xA1; c <= 0xDF; ++c) codes.push_back(c);
    for (UINT lead = 0x81; lead <= 0xFC; ++lead) {
        if (lead > 0x9F && lead < 0xE0) continue;
        for (UINT trail = 0x40; trail <= 0xFC; ++trail)
            if (trail != 0x7F) codes.push_back(lead << 8 | trail);
    }
    int inked = 0, outside = 0;
    for (UINT code : codes) {
        GLYPHMETRICS gm;
        const DWORD size = GetGlyphOutlineA(dc, code, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &Identity);
        ASSERT_NE(size, GDI_ERROR) << code;
        EXPECT_EQ(gm.gmCellIncX, code < 0x100 ? em / 2 : em) << code;
        if (size == 0) continue;
        ++inked;
        if (gm.gmptGlyphOrigin.x < 0 ||
            gm.gmptGlyphOrigin.x + LONG(gm.gmBlackBoxX) > gm.gmCellIncX) {
            if (++outside < 5) ADD_FAILURE() << "code " << std::hex << code << " leaves its cell";
        }
    }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(inked, 7000) << "the face has the code page's characters";
    ReleaseDC(nullptr, dc);
    DeleteObject(font);
}

INSTANTIATE_TEST_SUITE_P(UiFontSizes, GdiWholeCodePage, ::testing::Values(26, 16), EmName);

} // namespace
