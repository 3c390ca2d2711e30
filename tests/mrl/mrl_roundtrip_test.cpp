// The encoder and the decoder against each other: every variant (palette or
// blue-green-red planes, with or without alpha) over pictures with long flat
// runs, gradients and noise, at sizes that are not multiples of anything the
// decoder works in (8, 16 or 32 bytes, strips of 2048 pixels) and at the
// screen's size, with the processor's vector loops and the portable ones.
#include "graphics/mrl_encoder.h"
#include "graphics/mrl_image.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// RGBA, top row first. colours > 0 limits the picture to that many colours.
std::vector<BYTE> Picture(DWORD width, DWORD height, int colours) {
    std::vector<BYTE> rgba(std::size_t(width) * height * 4);
    std::uint32_t seed = 12345;
    for (DWORD y = 0; y < height; ++y) {
        for (DWORD x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            BYTE* p = &rgba[(std::size_t(y) * width + x) * 4];
            std::uint32_t v;
            if (y < height / 3)
                v = 0x102030; // flat: zero runs far past 255
            else if (y < 2 * height / 3)
                v = (x * 7) << 16 | (y * 3) << 8 | (x + y);
            else
                v = seed >> 8;
            if (colours > 0) v = (v % std::uint32_t(colours)) * 0x010305;
            p[0] = BYTE(v >> 16);
            p[1] = BYTE(v >> 8);
            p[2] = BYTE(v);
            p[3] = x % 5 == 0 ? 0 : BYTE(x * 11 + y);
        }
    }
    return rgba;
}

struct RoundTripCase {
    const char* name;
    DWORD width, height;
    int palette, alpha;
};

// GoogleTest prints a case by its name, not as the bytes of the record.
void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << c.name;
}

// The decoded picture is the encoded one, bottom row first.
void ExpectPicture(const CMrlImage& image, const std::vector<BYTE>& rgba, const RoundTripCase& c) {
    EXPECT_EQ(image.Header.planeCount, c.palette ? 1 : 3);
    EXPECT_EQ(image.HasAlpha, c.alpha);
    ASSERT_EQ(image.Alpha != nullptr, c.alpha != 0);
    int wrong = 0;
    for (DWORD row = 0; row < c.height; ++row) {
        // Decoded row 0 is the bottom row of the picture.
        const BYTE* src = &rgba[std::size_t(c.height - 1 - row) * c.width * 4];
        for (DWORD x = 0; x < c.width; ++x) {
            const std::size_t i = std::size_t(row) * c.width + x;
            wrong += image.Rgb[3 * i] != src[4 * x] || image.Rgb[3 * i + 1] != src[4 * x + 1] ||
                     image.Rgb[3 * i + 2] != src[4 * x + 2];
            if (c.alpha) wrong += image.Alpha[i] != src[4 * x + 3];
        }
    }
    EXPECT_EQ(wrong, 0);
    // The spare row after the picture is zero.
    const BYTE* spare = image.Rgb + std::size_t(c.width) * c.height * 3;
    for (DWORD k = 0; k < c.width * 3; ++k) ASSERT_EQ(spare[k], 0) << k;
}

class MrlRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(MrlRoundTrip, DecodesWhatWasEncoded) {
    const RoundTripCase& c = GetParam();
    std::vector<BYTE> rgba = Picture(c.width, c.height, c.palette ? 256 : 0);
    std::vector<BYTE> file;
    ASSERT_EQ(EncodeMrl(rgba.data(), c.width, c.height, c.palette, c.alpha, file), 1);
    for (int portable = 0; portable < 2; ++portable) {
        SCOPED_TRACE(portable ? "portable loops" : "vector loops");
        SetMrlPortableDecode(portable);
        CMrlImage image;
        const HRESULT hr = image.LoadFromMemory(file.data(), file.size());
        SetMrlPortableDecode(0);
        ASSERT_EQ(hr, S_OK);
        ExpectPicture(image, rgba, c);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Variants, MrlRoundTrip,
    ::testing::Values(
        RoundTripCase{"Bgr", 301, 37, 0, 0}, RoundTripCase{"BgrAlpha", 301, 37, 0, 1},
        RoundTripCase{"Palette", 263, 29, 1, 0}, RoundTripCase{"PaletteAlpha", 263, 29, 1, 1},
        RoundTripCase{"OnePixel", 1, 1, 0, 1}, RoundTripCase{"OnePixelNoAlpha", 1, 1, 0, 0},
        RoundTripCase{"OnePalettePixel", 1, 1, 1, 1}, RoundTripCase{"OneColumn", 1, 300, 1, 1},
        RoundTripCase{"Width31", 31, 70, 0, 1}, RoundTripCase{"Width33", 33, 65, 0, 0},
        RoundTripCase{"OneStrip", 2048, 1, 0, 1}, RoundTripCase{"OverOneStrip", 2049, 2, 0, 1},
        RoundTripCase{"Screen", 800, 600, 0, 0}, RoundTripCase{"ScreenAlpha", 800, 600, 0, 1},
        RoundTripCase{"ScreenPaletteAlpha", 800, 600, 1, 1}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) {
        return std::string(info.param.name);
    });

TEST(MrlEncode, PaletteRefusesAPictureOfMoreThan256Colours) {
    std::vector<BYTE> rgba = Picture(300, 3, 257);
    std::vector<BYTE> file;
    // 256 colours fit; 257 distinct colours do not.
    std::vector<BYTE> exact = Picture(300, 3, 256);
    EXPECT_EQ(EncodeMrl(exact.data(), 300, 3, 1, 0, file), 1);
    EXPECT_EQ(EncodeMrl(rgba.data(), 300, 3, 1, 0, file), 0);
}

} // namespace
