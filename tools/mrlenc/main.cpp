// mrlenc: writes an .mrl image.
//
//   mrlenc [--palette] [--alpha | --no-alpha] IN.png OUT.mrl
//   mrlenc [--palette] [--alpha | --no-alpha] --raw WIDTHxHEIGHT IN.rgba OUT.mrl
//   mrlenc --seeds DIR
//
// IN.png is any PNG (converted to 8-bit RGBA); IN.rgba is WIDTH x HEIGHT
// pixels of red, green, blue, alpha bytes, top row first. --palette stores
// palette indices (at most 256 colours); otherwise blue, green and red planes.
// The alpha plane is written when the picture has a pixel that is not opaque,
// always with --alpha, never with --no-alpha. --seeds writes a set of small
// files of every variant into DIR (the fuzz corpus).
#include "graphics/mrl_encoder.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Returns the exit status for a bad command line, so callers can return it directly; failed work
// gives 1.
int Usage() {
    std::fprintf(stderr,
                 "usage: mrlenc [--palette] [--alpha | --no-alpha] IN.png OUT.mrl\n"
                 "       mrlenc [--palette] [--alpha | --no-alpha] --raw WxH IN.rgba OUT.mrl\n"
                 "       mrlenc --seeds DIR\n");
    return 2;
}

// Uses libpng's simplified API in two steps: the first call reads the header, the second decodes
// into rgba. The outputs width and height are set only on success, while rgba may already have
// been resized when the decoding fails.
bool ReadPng(const char* path, std::vector<BYTE>& rgba, DWORD& width, DWORD& height) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) {
        std::fprintf(stderr, "mrlenc: %s: %s\n", path, image.message);
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    // The size is known from the header alone, so a picture beyond the limit is refused before
    // memory is taken for its pixels.
    if (image.width == 0 || image.height == 0 || image.width > MrlMaxDimension ||
        image.height > MrlMaxDimension) {
        std::fprintf(stderr, "mrlenc: %s: unsupported size %ux%u\n", path, image.width,
                     image.height);
        // The read was begun but not finished, so libpng still holds its state and it must be
        // released here.
        png_image_free(&image);
        return false;
    }
    // PNG_IMAGE_SIZE depends on image.format, so the format has to be set before this line. With
    // RGBA it is 4 bytes a pixel.
    rgba.resize(PNG_IMAGE_SIZE(image));
    // The row stride of 0 means rows packed without padding, top row first, the same layout
    // ReadRaw delivers.
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        std::fprintf(stderr, "mrlenc: %s: %s\n", path, image.message);
        png_image_free(&image);
        return false;
    }
    width = image.width;
    height = image.height;
    return true;
}

// The file has no header, so its length is the one check on the size given: 16x9 needs exactly 576
// bytes, and a shorter or longer file is refused. width and height come already limited by main.
bool ReadRaw(const char* path, DWORD width, DWORD height, std::vector<BYTE>& rgba) {
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        std::perror(path);
        return false;
    }
    rgba.resize(std::size_t(width) * height * 4);
    const std::size_t got = std::fread(rgba.data(), 1, rgba.size(), f);
    // Tries one byte past the expected end, since the read above stops at the buffer's size and
    // would not notice a longer file.
    const bool extra = std::fgetc(f) != EOF;
    std::fclose(f);
    if (got != rgba.size() || extra) {
        std::fprintf(stderr, "mrlenc: %s: expected exactly %zu bytes of RGBA\n", path, rgba.size());
        return false;
    }
    return true;
}

bool WriteFile(const std::string& path, const std::vector<BYTE>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        return false;
    }
    // The file is closed even after a short write. fclose flushes what is still buffered, so a
    // full disk may show only there and its result counts too.
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Small pictures of every variant, plus hand-made bodies with the run code's
// corner cases, for the fuzzer to start from.
int WriteSeeds(const std::string& dir) {
    // These go through EncodeMrl, so the files hold what the encoder itself produces. The returned
    // value is main's exit status; the first failure ends the work and leaves the earlier files in
    // place.
    struct Variant {
        const char* name;
        int palette, alpha;
        DWORD width, height;
    } variants[] = {{"bgr", 0, 0, 16, 9},
                    {"bgr_alpha", 0, 1, 13, 7},
                    {"palette", 1, 0, 17, 5},
                    {"palette_alpha", 1, 1, 11, 6},
                    {"wide_runs", 0, 1, 300, 2}};
    for (const Variant& v : variants) {
        std::vector<BYTE> rgba(std::size_t(v.width) * v.height * 4);
        for (DWORD y = 0; y < v.height; ++y)
            for (DWORD x = 0; x < v.width; ++x) {
                BYTE* p = &rgba[(std::size_t(y) * v.width + x) * 4];
                // The left part changes from pixel to pixel and the rest is one colour, which
                // gives long equal stretches: at width 300, columns 151 to 299 are flat. It also
                // keeps the palette variants small: 17x5 has 9 * 5 + 1 = 46 colours.
                const bool flat = x > v.width / 2;
                p[0] = flat ? 0x20 : BYTE(x * 16);
                p[1] = flat ? 0x40 : BYTE(y * 32);
                p[2] = flat ? 0x60 : BYTE((x ^ y) * 8);
                // Rises from 0 at the left and stays below 255, as x is less than the width: at
                // width 16 the last column gets 239.
                p[3] = BYTE(x * 255 / v.width);
            }
        std::vector<BYTE> file;
        if (!EncodeMrl(rgba.data(), v.width, v.height, v.palette, v.alpha, file) ||
            !WriteFile(dir + "/" + v.name + ".mrl", file))
            return 1;
    }
    // These bodies skip the encoder and are given to MrlBuildFile byte for byte, so they need not
    // be anything EncodeMrl would write.
    struct Body {
        const char* name;
        WORD planes;
        DWORD flags, width, height;
        std::vector<BYTE> body;
    } bodies[] = {{"runs", 3, 0, 87, 1, {0x01, 0x00, 0xFF, 0x03, 0x02, 0x00, 0x00, 0x00}},
                  {"short_body", 1, MrlFlagAlpha, 4, 4, {0x02, 0x03}},
                  {"long_run", 3, MrlFlagAlpha, 2, 1, {0x05, 0x00, 0xFF, 0xFF, 0x20, 0x07}}};
    BYTE palette[MrlPaletteSize];
    // The values wrap at 256: entry 37 is 259 - 256 = 3.
    for (unsigned i = 0; i < MrlPaletteSize; ++i) palette[i] = BYTE(i * 7);
    for (const Body& b : bodies) {
        std::vector<BYTE> file;
        // Only a body with one plane gets the palette; those with three planes pass null.
        MrlBuildFile(b.flags, b.planes, b.width, b.height, b.planes == 1 ? palette : nullptr,
                     b.body.data(), b.body.size(), file);
        if (!WriteFile(dir + "/" + b.name + ".mrl", file)) return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    int palette = 0;
    int alpha = -1; // decide from the picture
    const char* rawSize = nullptr;
    int i = 1;
    // Options end at the first argument that does not start with "--", so one placed after the
    // file names is counted as a file name. Of --alpha and --no-alpha the last one given wins.
    for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
        const std::string opt = argv[i];
        // Accepted only as the sole option with its folder. In any other combination it matches
        // nothing below and ends in Usage.
        if (opt == "--seeds" && i + 1 < argc && argc == 3) return WriteSeeds(argv[i + 1]);
        if (opt == "--palette")
            palette = 1;
        else if (opt == "--alpha")
            alpha = 1;
        else if (opt == "--no-alpha")
            alpha = 0;
        else if (opt == "--raw" && i + 1 < argc)
            rawSize = argv[++i];
        else
            return Usage();
    }
    if (argc - i != 2) return Usage();
    const char* in = argv[i];
    const char* out = argv[i + 1];

    std::vector<BYTE> rgba;
    DWORD width = 0, height = 0;
    if (rawSize) {
        unsigned w = 0, h = 0;
        char tail = 0;
        // The %c catches text after the height: "16x9" converts two values and passes, "16x9z"
        // converts three and "16x" one, and both are refused.
        if (std::sscanf(rawSize, "%ux%u%c", &w, &h, &tail) != 2 || w == 0 || h == 0 ||
            w > MrlMaxDimension || h > MrlMaxDimension) {
            std::fprintf(stderr, "mrlenc: bad size '%s' (WIDTHxHEIGHT, 1 to %u each)\n", rawSize,
                         MrlMaxDimension);
            return 2;
        }
        width = w;
        height = h;
        if (!ReadRaw(in, width, height, rgba)) return 1;
    } else if (!ReadPng(in, rgba, width, height)) {
        return 1;
    }
    // Reached with -1 only when neither alpha option was given. The alpha bytes sit at 3, 7, 11
    // and so on, and the first one below 255 settles it.
    if (alpha < 0) {
        alpha = 0;
        for (std::size_t p = 3; p < rgba.size(); p += 4)
            if (rgba[p] != 255) {
                alpha = 1;
                break;
            }
    }
    std::vector<BYTE> file;
    if (!EncodeMrl(rgba.data(), width, height, palette, alpha, file)) {
        std::fprintf(stderr, "mrlenc: %s: more than 256 colours; drop --palette\n", in);
        return 1;
    }
    // WriteFile has already printed the reason.
    if (!WriteFile(out, file)) return 1;
    return 0;
}
