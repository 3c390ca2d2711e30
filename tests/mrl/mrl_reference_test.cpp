// The decoder against a reference written here from the format's rules, one
// step at a time and byte by byte: descramble the body, expand the zero runs
// into a zeroed buffer, undo the running XOR over all planes, then take the
// pixels from the planes. Pictures made by the encoder and bodies made of
// random literals, runs (with long 255 chains), runs crossing plane
// boundaries, short and over-long bodies; palette and blue-green-red planes,
// with and without alpha, at odd sizes: widths that are no multiple of the
// decoder's 8, 16 or 32 bytes at a time, and pictures of one strip, just
// over one and many. The two must agree on every byte of the RGB buffer
// (spare row included) and of the alpha plane, with the processor's vector
// loops and with the portable ones.
#include "graphics/mrl_encoder.h"
#include "graphics/mrl_image.h"
#include "graphics/mrl_scramble.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Decoded {
    std::vector<BYTE> Rgb;   // (height + 1) x width x 3, the spare row zero
    std::vector<BYTE> Alpha; // width x height; empty without an alpha plane
};

std::uint32_t Read32(const std::vector<BYTE>& f, std::size_t at) {
    return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | std::uint32_t(f[at + 3]) << 24;
}

// The format's rules as written, for a file the decoder accepts.
Decoded ReferenceDecode(const std::vector<BYTE>& file) {
    const bool alpha = (Read32(file, 8) & MrlFlagAlpha) != 0;
    const std::size_t planes = file[12] | file[13] << 8;
    const std::size_t width = Read32(file, 16), height = Read32(file, 20);
    const std::size_t planeSize = width * height;
    const std::size_t bodyStart = MrlHeaderSize + (planes == 1 ? MrlPaletteSize : 0);
    const BYTE* palette = file.data() + MrlHeaderSize;

    std::vector<BYTE> body(file.begin() + bodyStart, file.end());
    BYTE key = MrlScrambleSeed;
    for (BYTE& b : body) {
        b ^= key;
        key = BYTE(key + MrlScrambleStep);
    }

    std::vector<BYTE> out((planes + (alpha ? 1 : 0)) * planeSize, 0);
    std::size_t in = 0, pos = 0;
    while (pos < out.size() && in < body.size()) {
        const BYTE b = body[in++];
        if (b != 0) {
            out[pos++] = b;
            continue;
        }
        std::size_t run = 1;
        while (in < body.size()) {
            const BYTE count = body[in++];
            run += count;
            if (count != 255) break;
        }
        for (std::size_t k = 0; k < run && pos < out.size(); ++k) out[pos++] = 0;
    }
    for (std::size_t i = 1; i < out.size(); ++i) out[i] ^= out[i - 1];

    Decoded d;
    d.Rgb.assign((height + 1) * width * 3, 0);
    for (std::size_t i = 0; i < planeSize; ++i) {
        if (planes == 1) {
            const BYTE* entry = palette + 4 * out[i];
            d.Rgb[3 * i + 0] = entry[2];
            d.Rgb[3 * i + 1] = entry[1];
            d.Rgb[3 * i + 2] = entry[0];
        } else {
            d.Rgb[3 * i + 0] = out[2 * planeSize + i];
            d.Rgb[3 * i + 1] = out[planeSize + i];
            d.Rgb[3 * i + 2] = out[i];
        }
    }
    if (alpha)
        d.Alpha.assign(out.begin() + planes * planeSize, out.begin() + (planes + 1) * planeSize);
    return d;
}

struct Random {
    std::uint32_t Seed;
    std::uint32_t Next(std::uint32_t n) {
        Seed = Seed * 1103515245u + 12345u;
        return (Seed >> 8) % n;
    }
};

// RGBA, top row first: flat stretches, gradients and noise; at most 200
// colours when for a palette.
std::vector<BYTE> Picture(DWORD width, DWORD height, bool fewColours, Random& random) {
    std::vector<BYTE> rgba(std::size_t(width) * height * 4);
    for (DWORD y = 0; y < height; ++y)
        for (DWORD x = 0; x < width; ++x) {
            BYTE* p = &rgba[(std::size_t(y) * width + x) * 4];
            std::uint32_t v;
            switch ((x / 13 + y / 7) % 3) {
            case 0:
                v = 0x406080;
                break;
            case 1:
                v = (x * 5) << 16 | (y * 3) << 8 | (x ^ y);
                break;
            default:
                v = random.Next(1u << 24);
                break;
            }
            if (fewColours) v = (v % 200) * 0x010305;
            p[0] = BYTE(v >> 16);
            p[1] = BYTE(v >> 8);
            p[2] = BYTE(v);
            p[3] = x % 9 < 3 ? 0 : BYTE(x * 7 + y);
        }
    return rgba;
}

// A body before scrambling that no encoder would write: literals, runs of
// every length up to far past the output (255 chains among them), ending
// after about size bytes, possibly in a run's count.
std::vector<BYTE> RandomBody(std::size_t size, Random& random) {
    std::vector<BYTE> body;
    while (body.size() < size) {
        switch (random.Next(6)) {
        case 0: {
            body.push_back(0);
            const std::uint32_t chains = random.Next(4) == 0 ? random.Next(6) : 0;
            for (std::uint32_t k = 0; k < chains; ++k) body.push_back(0xFF);
            body.push_back(BYTE(random.Next(256)));
            break;
        }
        case 1:
            body.push_back(0); // a run whose count may be the body's last byte
            break;
        default:
            for (std::uint32_t k = random.Next(40); k > 0; --k)
                body.push_back(BYTE(1 + random.Next(255)));
            break;
        }
    }
    return body;
}

std::vector<BYTE> TestPalette() {
    std::vector<BYTE> p(MrlPaletteSize);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = BYTE(i * 37 + 11);
    return p;
}

// Decodes with the vector loops and then with the portable ones.
void ExpectSameAsReference(const std::vector<BYTE>& file, const std::string& what) {
    SCOPED_TRACE(what);
    const Decoded expected = ReferenceDecode(file);
    for (int portable = 0; portable < 2; ++portable) {
        SCOPED_TRACE(portable ? "portable loops" : "vector loops");
        SetMrlPortableDecode(portable);
        CMrlImage image;
        const HRESULT hr = image.LoadFromMemory(file.data(), file.size());
        SetMrlPortableDecode(0);
        ASSERT_EQ(hr, S_OK);
        const std::size_t width = image.Header.width, height = image.Header.height;
        ASSERT_EQ(expected.Rgb.size(), (height + 1) * width * 3);
        ASSERT_EQ(0, std::memcmp(image.Rgb, expected.Rgb.data(), expected.Rgb.size()));
        if (expected.Alpha.empty()) {
            EXPECT_EQ(image.Alpha, nullptr);
        } else {
            ASSERT_NE(image.Alpha, nullptr);
            ASSERT_EQ(0, std::memcmp(image.Alpha, expected.Alpha.data(), expected.Alpha.size()));
        }
        EXPECT_EQ(image.Work, nullptr);
    }
}

struct Size {
    DWORD Width, Height;
};
// The decoder expands strips of 2048 pixels: 2048 x 1 is one strip, 2049 x 1
// and 47 x 45 are one and a bit, 801 x 3 a few.
constexpr Size Sizes[] = {{1, 1},  {3, 5},   {7, 13},  {17, 1},   {31, 2},   {32, 1},
                          {33, 9}, {64, 64}, {801, 3}, {2048, 1}, {2049, 1}, {47, 45}};

TEST(MrlReference, EncodedPicturesDecodeAsTheRulesSay) {
    Random random{99};
    for (const Size& size : Sizes)
        for (int palette = 0; palette < 2; ++palette)
            for (int alpha = 0; alpha < 2; ++alpha) {
                const std::vector<BYTE> rgba = Picture(size.Width, size.Height, palette, random);
                std::vector<BYTE> file;
                ASSERT_EQ(EncodeMrl(rgba.data(), size.Width, size.Height, palette, alpha, file), 1);
                ExpectSameAsReference(file, std::to_string(size.Width) + "x" +
                                                std::to_string(size.Height) + " palette " +
                                                std::to_string(palette) + " alpha " +
                                                std::to_string(alpha));
            }
}

// A whole screen, as the game's pictures are, in every variant.
TEST(MrlReference, FullScreenPicturesDecodeAsTheRulesSay) {
    Random random{7};
    for (int palette = 0; palette < 2; ++palette)
        for (int alpha = 0; alpha < 2; ++alpha) {
            const std::vector<BYTE> rgba = Picture(800, 600, palette, random);
            std::vector<BYTE> file;
            ASSERT_EQ(EncodeMrl(rgba.data(), 800, 600, palette, alpha, file), 1);
            ExpectSameAsReference(file, "800x600 palette " + std::to_string(palette) + " alpha " +
                                            std::to_string(alpha));
        }
}

// Files cut short anywhere in the body decode as far as they go, the rest of
// the planes repeating the last byte restored; cut into the header or the
// palette they are refused, with either kind of loop.
TEST(MrlReference, TruncatedFilesDecodeOrFailAsTheRulesSay) {
    Random random{31};
    for (int palette = 0; palette < 2; ++palette) {
        const std::vector<BYTE> rgba = Picture(123, 77, palette, random);
        std::vector<BYTE> file;
        ASSERT_EQ(EncodeMrl(rgba.data(), 123, 77, palette, 1, file), 1);
        const std::size_t bodyStart = MrlHeaderSize + (palette ? MrlPaletteSize : 0);
        const std::size_t body = file.size() - bodyStart;
        for (std::size_t cut : {std::size_t(1), std::size_t(31), std::size_t(32), std::size_t(33),
                                std::size_t(65), body / 3, body / 2, 2 * body / 3, body - 1}) {
            const std::vector<BYTE> shorter(file.begin(), file.begin() + bodyStart + cut);
            ExpectSameAsReference(shorter, "palette " + std::to_string(palette) + " body cut to " +
                                               std::to_string(cut));
        }
        for (std::size_t size : {std::size_t(0), std::size_t(5), std::size_t(MrlHeaderSize - 1),
                                 palette ? bodyStart - 1 : std::size_t(0)}) {
            for (int portable = 0; portable < 2; ++portable) {
                SetMrlPortableDecode(portable);
                CMrlImage image;
                EXPECT_EQ(image.LoadFromMemory(file.data(), size), E_FAIL) << size;
                SetMrlPortableDecode(0);
                EXPECT_EQ(image.Rgb, nullptr);
                EXPECT_EQ(image.Alpha, nullptr);
            }
        }
    }
}

TEST(MrlReference, ArbitraryBodiesDecodeAsTheRulesSay) {
    struct Layout {
        WORD Planes;
        DWORD Flags;
    };
    const Layout layouts[] = {
        {3, 0}, {3, MrlFlagAlpha}, {1, 0}, {1, MrlFlagAlpha}, {2, MrlFlagAlpha}};
    const std::vector<BYTE> palette = TestPalette();
    Random random{4242};
    for (const Size& size : Sizes)
        for (const Layout& layout : layouts) {
            const std::size_t output = std::size_t(size.Width) * size.Height *
                                       (layout.Planes + ((layout.Flags & MrlFlagAlpha) ? 1 : 0));
            // Bodies from far too short to far too long for the output.
            for (std::size_t length : {std::size_t(0), std::size_t(1), output / 5, output / 2,
                                       output, 2 * output + 50}) {
                const std::vector<BYTE> body = RandomBody(length, random);
                std::vector<BYTE> file;
                MrlBuildFile(layout.Flags, layout.Planes, size.Width, size.Height,
                             layout.Planes == 1 ? palette.data() : nullptr, body.data(),
                             body.size(), file);
                ExpectSameAsReference(file, std::to_string(size.Width) + "x" +
                                                std::to_string(size.Height) + " planes " +
                                                std::to_string(layout.Planes) + " flags " +
                                                std::to_string(layout.Flags) + " body " +
                                                std::to_string(body.size()));
            }
        }
}

// The decoder reads no more of a body than twice the bytes of the planes:
// bodies that spend the most bytes on each output byte (zero runs of one,
// 0x00 0x00) up to a last literal at the very end of the output, after a
// run of any length (its chain of 255 counts included), and go on with
// more of anything, decode as the whole body does by the rules.
TEST(MrlReference, BodiesPastWhatThePictureUsesDecodeAsTheRulesSay) {
    struct Layout {
        WORD Planes;
        DWORD Flags;
    };
    const Layout layouts[] = {{3, 0}, {1, MrlFlagAlpha}, {2, MrlFlagAlpha}};
    const std::vector<BYTE> palette = TestPalette();
    Random random{77};
    // n zeros as one run: 0x00, then counts adding up to n - 1.
    auto run = [](std::vector<BYTE>& body, std::size_t n) {
        body.push_back(0);
        for (n -= 1; n >= 255; n -= 255) body.push_back(0xFF);
        body.push_back(BYTE(n));
    };
    for (const Size& size : {Size{1, 1}, Size{7, 13}, Size{33, 9}, Size{2049, 1}})
        for (const Layout& layout : layouts) {
            const std::size_t output = std::size_t(size.Width) * size.Height *
                                       (layout.Planes + ((layout.Flags & MrlFlagAlpha) ? 1 : 0));
            auto expect = [&](const std::vector<BYTE>& body, const std::string& what) {
                std::vector<BYTE> file;
                MrlBuildFile(layout.Flags, layout.Planes, size.Width, size.Height,
                             layout.Planes == 1 ? palette.data() : nullptr, body.data(),
                             body.size(), file);
                ExpectSameAsReference(file, std::to_string(size.Width) + "x" +
                                                std::to_string(size.Height) + " planes " +
                                                std::to_string(layout.Planes) + " " + what);
            };
            for (std::size_t last : {std::size_t(1), std::size_t(2), std::size_t(256),
                                     std::size_t(257), std::size_t(600)}) {
                if (last > output) continue;
                std::vector<BYTE> body;
                for (std::size_t k = 0; k + last < output; ++k) run(body, 1);
                if (last > 1) run(body, last - 1);
                body.push_back(BYTE(1 + random.Next(255)));
                const std::vector<BYTE> more = RandomBody(300, random);
                body.insert(body.end(), more.begin(), more.end());
                expect(body, "literal after a run of " + std::to_string(last - 1));
            }
            expect(RandomBody(2 * output + 1000, random), "random, twice the output and more");
        }
}

// Stretches of literals of every length a vector step takes (none, one, up
// to past the 56 one step sees) before runs just short of, at and just past
// each multiple of 32 and 128 the vector loops fill in, and of the 255-count
// chains, one after another, twice over, in the body of an alpha picture of
// a few strips: each plane has some of them.
TEST(MrlReference, RunsAroundTheFillStepsDecodeAsTheRulesSay) {
    const std::size_t literalCounts[] = {0, 1, 2, 31, 32, 33, 55, 56, 57, 64};
    const std::size_t runs[] = {1,   2,   31,  32,  33,  63,  64,  65,  95,  96,  97,  127, 128,
                                129, 200, 255, 256, 257, 383, 384, 385, 511, 512, 513, 767, 1000};
    std::vector<BYTE> body;
    BYTE literal = 0;
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t literals : literalCounts)
            for (std::size_t run : runs) {
                for (std::size_t k = 0; k < literals; ++k) {
                    literal = BYTE(literal % 255 + 1);
                    body.push_back(literal);
                }
                body.push_back(0);
                std::size_t more = run - 1;
                for (; more >= 255; more -= 255) body.push_back(0xFF);
                body.push_back(BYTE(more));
            }
    const DWORD width = 301, height = 97;
    std::vector<BYTE> file;
    MrlBuildFile(MrlFlagAlpha, 3, width, height, nullptr, body.data(), body.size(), file);
    ExpectSameAsReference(file, "runs around the fill steps");
}

} // namespace
