// The .mrl decoder on small hand-made files: the zero-run code, the running
// XOR, palette and plane layouts, alpha, short and over-long bodies, and the
// files it must refuse. Bodies are written here before scrambling; the file
// is built (and scrambled) with the project's encoder helpers.
#include "graphics/mrl_encoder.h"
#include "graphics/mrl_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A palette whose entry i is blue i, green 0x40 + i, red 0x80 + i, fourth byte 0xEE.
std::vector<BYTE> TestPalette() {
    std::vector<BYTE> p(MrlPaletteSize);
    for (int i = 0; i < 256; ++i) {
        p[4 * i + 0] = BYTE(i);
        p[4 * i + 1] = BYTE(0x40 + i);
        p[4 * i + 2] = BYTE(0x80 + i);
        p[4 * i + 3] = 0xEE;
    }
    return p;
}

struct Pixel {
    BYTE r, g, b;
};

struct DecodeCase {
    const char* name;
    DWORD flags;
    WORD planes;
    DWORD width, height;
    std::vector<BYTE> body;        // before scrambling
    std::vector<Pixel> expectRgb;  // when not empty: these first pixels
    std::vector<BYTE> expectAlpha; // when not empty: the alpha plane
    std::vector<int> checkAt;      // pixel indices expectRgb gives, if not 0, 1, 2...
};

// GoogleTest prints a case by its name, not as the bytes of the record.
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<BYTE> Build(const DecodeCase& c) {
    std::vector<BYTE> file;
    std::vector<BYTE> palette = TestPalette();
    MrlBuildFile(c.flags, c.planes, c.width, c.height, c.planes == 1 ? palette.data() : nullptr,
                 c.body.data(), c.body.size(), file);
    return file;
}

std::vector<BYTE> Repeat(BYTE value, std::size_t n) {
    return std::vector<BYTE>(n, value);
}

class MrlDecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(MrlDecodeTable, DecodesPixels) {
    const DecodeCase& c = GetParam();
    std::vector<BYTE> file = Build(c);
    CMrlImage image;
    ASSERT_EQ(image.LoadFromMemory(file.data(), file.size()), S_OK);
    ASSERT_NE(image.Rgb, nullptr);
    EXPECT_EQ(image.Work, nullptr);
    EXPECT_EQ(image.Header.width, c.width);
    EXPECT_EQ(image.Header.height, c.height);
    EXPECT_EQ(image.Header.planeCount, c.planes);
    EXPECT_EQ(image.HasAlpha, (c.flags & MrlFlagAlpha) ? 1 : 0);
    for (std::size_t k = 0; k < c.expectRgb.size(); ++k) {
        const std::size_t i = c.checkAt.empty() ? k : std::size_t(c.checkAt[k]);
        SCOPED_TRACE("pixel " + std::to_string(i));
        EXPECT_EQ(image.Rgb[3 * i + 0], c.expectRgb[k].r);
        EXPECT_EQ(image.Rgb[3 * i + 1], c.expectRgb[k].g);
        EXPECT_EQ(image.Rgb[3 * i + 2], c.expectRgb[k].b);
    }
    if (c.flags & MrlFlagAlpha) {
        ASSERT_NE(image.Alpha, nullptr);
        for (std::size_t i = 0; i < c.expectAlpha.size(); ++i)
            EXPECT_EQ(image.Alpha[i], c.expectAlpha[i]) << "alpha " << i;
    } else {
        EXPECT_EQ(image.Alpha, nullptr);
    }
}

// Pixel values below are worked by hand from the body bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, MrlDecodeTable,
    ::testing::Values(
        // 05 then 00 04 (a run of 5 zeros): six 05 bytes after the XOR.
        DecodeCase{"Run00_05", 0, 3, 2, 1, {0x05, 0x00, 0x04}, {{5, 5, 5}, {5, 5, 5}}, {}, {}},
        // 00 00 is a single zero: 07 00 03 -> 07 07 04 (blue, green, red).
        DecodeCase{"Run00_00IsOneZero", 0, 3, 1, 1, {0x07, 0x00, 0x00, 0x03}, {{4, 7, 7}}, {}, {}},
        // 00 FF 03 is 259 zeros: 01, 259 zeros, 02 fills 261 bytes exactly;
        // only the last byte (the last red) becomes 3.
        DecodeCase{"Run00_FF_03Is259",
                   0,
                   3,
                   87,
                   1,
                   {0x01, 0x00, 0xFF, 0x03, 0x02},
                   {{1, 1, 1}, {1, 1, 1}, {3, 1, 1}},
                   {},
                   {0, 85, 86}},
        // 00 FF 00 is 256 zeros: 01, 256 zeros, 02 fills 258 bytes.
        DecodeCase{"Run00_FF_00Is256",
                   0,
                   3,
                   86,
                   1,
                   {0x01, 0x00, 0xFF, 0x00, 0x02},
                   {{1, 1, 1}, {1, 1, 1}, {3, 1, 1}},
                   {},
                   {0, 84, 85}},
        // A lone 00 at the end of the body is one zero; nothing is read past it.
        DecodeCase{"TrailingLoneZero",
                   0,
                   3,
                   2,
                   1,
                   {0x05, 0x09, 0x00},
                   {{12, 12, 5}, {12, 12, 12}},
                   {},
                   {}},
        // Palette: indices 02 and 03^02 = 01; red from the entry's byte 2.
        DecodeCase{
            "Palette", 0, 1, 2, 1, {0x02, 0x03}, {{0x82, 0x42, 0x02}, {0x81, 0x41, 0x01}}, {}, {}},
        // Palette with alpha: the second plane is the alpha plane.
        DecodeCase{"PaletteAlpha",
                   MrlFlagAlpha,
                   1,
                   2,
                   1,
                   {0x02, 0x03, 0xFD, 0x0F},
                   {{0x82, 0x42, 0x02}, {0x81, 0x41, 0x01}},
                   {0xFC, 0xF3},
                   {}},
        // Blue 10 20, green 30 40, red 50 60, as running XOR.
        DecodeCase{"Bgr",
                   0,
                   3,
                   2,
                   1,
                   {0x10, 0x30, 0x10, 0x70, 0x10, 0x30},
                   {{0x50, 0x30, 0x10}, {0x60, 0x40, 0x20}},
                   {},
                   {}},
        DecodeCase{"BgrAlpha",
                   MrlFlagAlpha,
                   3,
                   2,
                   1,
                   {0x10, 0x30, 0x10, 0x70, 0x10, 0x30, 0xE0, 0x7F},
                   {{0x50, 0x30, 0x10}, {0x60, 0x40, 0x20}},
                   {0x80, 0xFF},
                   {}},
        // Two planes with an alpha plane: planes 0-2 read as blue, green, red,
        // plane 2 also being the alpha plane.
        DecodeCase{"TwoPlanesWithAlpha",
                   MrlFlagAlpha,
                   2,
                   1,
                   1,
                   {0x10, 0x20, 0x70},
                   {{0x40, 0x30, 0x10}},
                   {0x40},
                   {}},
        // A short body: 05 03, the rest 0, so the rest repeats the last byte 06.
        DecodeCase{"ShortBody", 0, 3, 2, 1, {0x05, 0x03}, {{6, 6, 5}, {6, 6, 6}}, {}, {}},
        // An empty body: all zero.
        DecodeCase{"EmptyBody", MrlFlagAlpha, 3, 2, 1, {}, {{0, 0, 0}, {0, 0, 0}}, {0, 0}, {}},
        // A run of 33 with 5 bytes left fills the output and stops; 07 is unused.
        DecodeCase{"RunLongerThanOutput",
                   0,
                   3,
                   2,
                   1,
                   {0x05, 0x00, 0x20, 0x07},
                   {{5, 5, 5}, {5, 5, 5}},
                   {},
                   {}},
        // Runs of 255-count bytes far past the output, then literal bytes past
        // the end: an over-long body is not an error.
        DecodeCase{"HugeRunAndOverlongBody",
                   0,
                   3,
                   2,
                   1,
                   [] {
                       std::vector<BYTE> b = {0x05, 0x00};
                       std::vector<BYTE> ff = Repeat(0xFF, 5000);
                       b.insert(b.end(), ff.begin(), ff.end());
                       b.push_back(0x01);
                       b.push_back(0x77);
                       return b;
                   }(),
                   {{5, 5, 5}, {5, 5, 5}},
                   {},
                   {}}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// Files that must be refused: E_FAIL and an empty image, even after an
// earlier successful load into the same object.
struct RefuseCase {
    const char* name;
    std::vector<BYTE> file;
};

// GoogleTest prints a case by its name, not as the bytes of the record.
void PrintTo(const RefuseCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<BYTE> File(DWORD flags, WORD planes, DWORD width, DWORD height, std::size_t bodySize) {
    std::vector<BYTE> body(bodySize, 0x11);
    std::vector<BYTE> palette = TestPalette();
    std::vector<BYTE> file;
    MrlBuildFile(flags, planes, width, height, planes == 1 ? palette.data() : nullptr, body.data(),
                 body.size(), file);
    return file;
}

std::vector<BYTE> WithByte(std::vector<BYTE> file, std::size_t at, BYTE value) {
    file[at] = value;
    return file;
}

std::vector<BYTE> Truncated(std::vector<BYTE> file, std::size_t size) {
    file.resize(size);
    return file;
}

class MrlRefuseTable : public ::testing::TestWithParam<RefuseCase> {};

TEST_P(MrlRefuseTable, FailsAndLeavesImageEmpty) {
    std::vector<BYTE> good = File(MrlFlagAlpha, 3, 4, 4, 20);
    CMrlImage image;
    ASSERT_EQ(image.LoadFromMemory(good.data(), good.size()), S_OK);
    const std::vector<BYTE>& file = GetParam().file;
    EXPECT_EQ(image.LoadFromMemory(file.data(), file.size()), E_FAIL);
    EXPECT_EQ(image.Rgb, nullptr);
    EXPECT_EQ(image.Alpha, nullptr);
    EXPECT_EQ(image.Work, nullptr);
    EXPECT_EQ(image.HasAlpha, 0);
    EXPECT_EQ(image.Header.width, 0u);
    EXPECT_EQ(image.Header.height, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MrlRefuseTable,
    ::testing::Values(
        RefuseCase{"BadMagic", WithByte(File(0, 3, 2, 1, 4), 4, 'M')},
        RefuseCase{"LowerCaseMagic", WithByte(File(0, 3, 2, 1, 4), 0, 'r')},
        RefuseCase{"EmptyFile", {}},
        RefuseCase{"ShorterThanHeader", Truncated(File(0, 3, 2, 1, 4), 23)},
        // 24 + 1024 bytes are needed before a palette file's body.
        RefuseCase{"PaletteFileOf1047Bytes", Truncated(File(0, 1, 2, 1, 0), 1047)},
        RefuseCase{"PaletteFileOf24Bytes", Truncated(File(0, 1, 2, 1, 0), 24)},
        RefuseCase{"ZeroWidth", File(0, 3, 0, 10, 4)},
        RefuseCase{"ZeroHeight", File(0, 3, 10, 0, 4)},
        RefuseCase{"WidthPastLimit", File(0, 3, MrlMaxDimension + 1, 1, 4)},
        RefuseCase{"HeightPastLimit", File(0, 3, 1, MrlMaxDimension + 1, 4)},
        // The texture limit, and 24 bytes claiming 16384 x 16384.
        RefuseCase{"WidthPastTheTextureLimit", File(0, 3, 4097, 1, 4)},
        RefuseCase{"HugeClaimOf24Bytes", Truncated(File(MrlFlagAlpha, 3, 16384, 16384, 4), 24)},
        // 65536 x 65536 x 4 planes wraps to 0 in 32 bits.
        RefuseCase{"SizeWrapsIn32Bits", File(MrlFlagAlpha, 3, 0x10000, 0x10000, 4)},
        RefuseCase{"MaximalDimensions", File(MrlFlagAlpha, 3, 0xFFFFFFFF, 0xFFFFFFFF, 4)},
        RefuseCase{"NoPlanes", File(0, 0, 2, 1, 4)},
        RefuseCase{"TwoPlanesWithoutAlpha", File(0, 2, 2, 1, 4)},
        RefuseCase{"FourPlanes", File(0, 4, 2, 1, 4)},
        RefuseCase{"AlphaOnlyPlane", File(MrlFlagAlpha, 0, 2, 1, 4)}),
    [](const ::testing::TestParamInfo<RefuseCase>& info) { return std::string(info.param.name); });

TEST(MrlDecode, PaletteFileOfExactly1048BytesIsAllEntryZero) {
    std::vector<BYTE> file = File(0, 1, 3, 2, 0);
    ASSERT_EQ(file.size(), 1048u);
    CMrlImage image;
    ASSERT_EQ(image.LoadFromMemory(file.data(), file.size()), S_OK);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(image.Rgb[3 * i + 0], 0x80);
        EXPECT_EQ(image.Rgb[3 * i + 1], 0x40);
        EXPECT_EQ(image.Rgb[3 * i + 2], 0x00);
    }
}

TEST(MrlDecode, HeaderKeepsTheFileBytesAndClearEmptiesIt) {
    std::vector<BYTE> file = File(MrlFlagAlpha | 0x30, 3, 5, 3, 9);
    file[5] = 'x';
    CMrlImage image;
    ASSERT_EQ(image.LoadFromMemory(file.data(), file.size()), S_OK);
    EXPECT_EQ(std::memcmp(image.Header.magic, "RyMRL", 5), 0);
    EXPECT_EQ(image.Header.unused0[0], 'x');
    EXPECT_EQ(image.Header.flags, MrlFlagAlpha | 0x30);
    EXPECT_EQ(image.HasAlpha, 1);
    image.Clear();
    EXPECT_EQ(image.Rgb, nullptr);
    EXPECT_EQ(image.Alpha, nullptr);
    EXPECT_EQ(image.HasAlpha, 0);
    EXPECT_EQ(image.Header.width, 0u);
}

} // namespace
