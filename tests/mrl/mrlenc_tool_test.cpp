// The mrlenc command end to end: PNG and raw RGBA pictures in, .mrl files out,
// read back with the engine's decoder; the variants its options choose and the
// inputs it refuses.
#include "graphics/mrl_image.h"

#include <gtest/gtest.h>

#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The raw cases pass this size to the tool as the literal 37x21, so a change here must be made
// there too. The 777 pixels are also what lets a picture hold more than the 256 colours a palette
// takes.
constexpr DWORD Width = 37, Height = 21;

// RGBA, top row first; colours > 0 limits the picture to that many colours;
// transparent puts one transparent pixel in.
std::vector<BYTE> Picture(int colours, bool transparent) {
    std::vector<BYTE> rgba(std::size_t(Width) * Height * 4);
    for (DWORD y = 0; y < Height; ++y)
        for (DWORD x = 0; x < Width; ++x) {
            BYTE* p = &rgba[(std::size_t(y) * Width + x) * 4];
            // Within a row x * 7 reaches at most 252, less than the 300 between rows, so no two
            // pixels share a v. The colours stay distinct as well: v is at most 6252, p[2] holds
            // its high byte, and multiplying by the odd number 3 maps each low byte to a different
            // p[0].
            DWORD v = x * 7 + y * 300; // 777 distinct colours, rows differ
            if (colours > 0) v %= DWORD(colours);
            p[0] = BYTE(v * 3);
            p[1] = BYTE(v >> 4);
            p[2] = BYTE(v >> 8);
            p[3] = 255;
        }
    // Pixel 5 * 37 + 9 = 194, so byte 779, is the one alpha value that is not 255.
    if (transparent) rgba[(5 * Width + 9) * 4 + 3] = 0x40;
    return rgba;
}

// Each test works in a temporary directory of its own, made before it runs and removed afterwards
// with whatever the tool left there.
class MrlencTool : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X's in place.
        char tmpl[] = "/tmp/brivalte-mrlenc-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        if (std::system(("rm -rf '" + dir + "'").c_str()) != 0) ADD_FAILURE() << "cleanup";
    }
    std::string Path(const char* name) { return dir + "/" + name; }
    void WritePng(const char* name, const std::vector<BYTE>& rgba, bool withAlpha) {
        png_image image;
        std::memset(&image, 0, sizeof(image));
        image.version = PNG_IMAGE_VERSION;
        image.width = Width;
        image.height = Height;
        image.format = PNG_FORMAT_RGBA;
        // Declared outside the branch because pixels may point into it until the PNG is written.
        std::vector<BYTE> rgb;
        const void* pixels = rgba.data();
        if (!withAlpha) {
            image.format = PNG_FORMAT_RGB;
            // Drops every fourth byte, so the PNG has no alpha channel at all rather than an
            // opaque one.
            for (std::size_t i = 0; i < rgba.size(); i += 4)
                rgb.insert(rgb.end(), &rgba[i], &rgba[i + 3]);
            pixels = rgb.data();
        }
        // The row stride of 0 tells libpng that the rows are packed without padding.
        ASSERT_TRUE(png_image_write_to_file(&image, Path(name).c_str(), 0, pixels, 0, nullptr));
    }
    void WriteRaw(const char* name, const std::vector<BYTE>& bytes) {
        FILE* f = std::fopen(Path(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // The shell splits args, so one string carries several arguments. A command that did not exit
    // normally gives -1, which no test expects.
    int Run(const std::string& args) {
        const std::string command = std::string(MRLENC_COMMAND) + " " + args + " 2>/dev/null";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string dir;
};

struct ToolCase {
    const char* name;
    const char* input; // "png", "png-alpha" (one transparent pixel) or "raw"
    int colours;
    const char* options;
    // When this is not 0 the test stops after checking that there is no output, and planes and
    // alpha go unused.
    int exitCode;
    WORD planes;
    int alpha;
};

// GoogleTest prints a case by its name, not as the bytes of the record.
void PrintTo(const ToolCase& c, std::ostream* os) {
    *os << c.name;
}

// The parameter is added here and not in the fixture, so that plain TEST_F tests can use
// MrlencTool too.
class MrlencCases : public MrlencTool, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(MrlencCases, WritesTheVariantItsOptionsChoose) {
    const ToolCase& c = GetParam();
    const bool transparent = std::strcmp(c.input, "png-alpha") == 0;
    const std::vector<BYTE> rgba = Picture(c.colours, transparent);
    std::string in;
    if (std::strcmp(c.input, "raw") == 0) {
        WriteRaw("in.rgba", rgba);
        in = "--raw 37x21 " + Path("in.rgba");
    } else {
        WritePng("in.png", rgba, transparent);
        in = Path("in.png");
    }
    const std::string out = Path("out.mrl");
    ASSERT_EQ(Run(std::string(c.options) + " " + in + " " + out), c.exitCode);
    struct stat st;
    if (c.exitCode != 0) {
        EXPECT_NE(stat(out.c_str(), &st), 0) << "no file is left on failure";
        return;
    }
    CMrlImage image;
    ASSERT_EQ(image.Load(out.c_str()), S_OK);
    EXPECT_EQ(image.Header.width, Width);
    EXPECT_EQ(image.Header.height, Height);
    EXPECT_EQ(image.Header.planeCount, c.planes);
    EXPECT_EQ(image.HasAlpha, c.alpha);
    int wrong = 0;
    for (DWORD row = 0; row < Height; ++row) {
        // The decoder stores the bottom row first: decoded row 0 is compared with source row 20.
        const BYTE* src = &rgba[std::size_t(Height - 1 - row) * Width * 4];
        for (DWORD x = 0; x < Width; ++x) {
            const std::size_t i = std::size_t(row) * Width + x;
            // Mismatches are counted and checked once, so a bad picture gives one failure instead
            // of hundreds.
            wrong += std::memcmp(&image.Rgb[3 * i], &src[4 * x], 3) != 0;
            if (c.alpha) wrong += image.Alpha[i] != src[4 * x + 3];
        }
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Options, MrlencCases,
    ::testing::Values(ToolCase{"OpaquePng", "png", 0, "", 0, 3, 0},
                      ToolCase{"TransparentPixelAddsAlpha", "png-alpha", 0, "", 0, 3, 1},
                      ToolCase{"ForcedAlpha", "png", 0, "--alpha", 0, 3, 1},
                      ToolCase{"PaletteWithAlpha", "png-alpha", 200, "--palette", 0, 1, 1},
                      ToolCase{"Palette256", "png", 256, "--palette", 0, 1, 0},
                      ToolCase{"PaletteOfTooManyColours", "png", 0, "--palette", 1, 0, 0},
                      ToolCase{"RawRgba", "raw", 0, "--no-alpha", 0, 3, 0},
                      ToolCase{"RawPalette", "raw", 50, "--palette --alpha", 0, 1, 1}),
    [](const ::testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.name); });

TEST_F(MrlencTool, RefusesBadInput) {
    WriteRaw("short.rgba", std::vector<BYTE>(37 * 21 * 4 - 1));
    WriteRaw("long.rgba", std::vector<BYTE>(37 * 21 * 4 + 1));
    WriteRaw("text.png", std::vector<BYTE>(100, 'x'));
    const std::string out = " " + Path("out.mrl");
    EXPECT_EQ(Run("--raw 37x21 " + Path("short.rgba") + out), 1);
    EXPECT_EQ(Run("--raw 37x21 " + Path("long.rgba") + out), 1);
    EXPECT_EQ(Run("--raw 0x21 " + Path("long.rgba") + out), 2);
    EXPECT_EQ(Run("--raw 37 " + Path("long.rgba") + out), 2);
    EXPECT_EQ(Run(Path("text.png") + out), 1);
    EXPECT_EQ(Run(Path("missing.png") + out), 1);
    EXPECT_EQ(Run("--sideways " + Path("text.png") + out), 2);
    EXPECT_EQ(Run(""), 2);
    struct stat st;
    // All the runs that name an output share this path, so one check at the end covers them.
    EXPECT_NE(stat(Path("out.mrl").c_str(), &st), 0);
}

} // namespace
