// .mrl writing: the planes are built bottom row first, XOR-delta coded across
// the whole plane data, zero runs coded as 0x00 followed by count bytes, and the
// body scrambled with the shared rolling key.
#include "graphics/mrl_encoder.h"

#include "graphics/mrl_scramble.h"

#include <cstring>
#include <map>

// Turns RGBA pixels into a complete .mrl file in memory. EncodeMrl splits the picture into planes,
// MrlCompress shortens them, and MrlBuildFile puts header and optional palette in front and
// scrambles the body last. Data passes only through arguments, and each output vector loses what
// it held before.
void MrlCompress(const BYTE* planes, std::size_t size, std::vector<BYTE>& body) {
    body.clear();
    body.reserve(size / 2 + 16);
    BYTE previous = 0;
    std::size_t zeros = 0;
    auto flushZeros = [&]() {
        if (zeros == 0) return;
        // A zero byte stands for one zero; each count byte adds to the run, and
        // a count of 255 means another count byte follows.
        body.push_back(0);
        // The zero byte itself counts as one, so 300 zeros leave 299 and become 0, 255, 44. A rest
        // of exactly 255 still needs a closing 0 (256 zeros give 0, 255, 0), or the reader would
        // take the next delta for a count.
        std::size_t rest = zeros - 1;
        while (rest >= 255) {
            body.push_back(255);
            rest -= 255;
        }
        body.push_back(static_cast<BYTE>(rest));
        zeros = 0;
    };
    for (std::size_t i = 0; i < size; ++i) {
        // Planes 5 5 5 7 give deltas 5 0 0 2, stored as 5, 0, 1, 2.
        const BYTE delta = planes[i] ^ previous;
        previous = planes[i];
        if (delta == 0) {
            ++zeros;
        } else {
            flushZeros();
            body.push_back(delta);
        }
    }
    // A run that reaches the end has no later delta to write it out.
    flushZeros();
}

// Stores v least significant byte first, whatever the machine's byte order.
static void PutU32(std::vector<BYTE>& out, std::size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<BYTE>(v >> (8 * i));
}

void MrlBuildFile(DWORD flags, WORD planeCount, DWORD width, DWORD height, const BYTE* palette,
                  const BYTE* body, std::size_t bodySize, std::vector<BYTE>& file) {
    file.assign(MrlHeaderSize, 0);
    std::memcpy(file.data(), "RyMRL", 5);
    PutU32(file, 8, flags);
    file[12] = static_cast<BYTE>(planeCount);
    file[13] = static_cast<BYTE>(planeCount >> 8);
    PutU32(file, 16, width);
    PutU32(file, 20, height);
    if (palette) file.insert(file.end(), palette, palette + MrlPaletteSize);
    // Taken after the palette, so header and palette stay unscrambled and the key starts at the
    // body's first byte.
    const std::size_t bodyStart = file.size();
    file.insert(file.end(), body, body + bodySize);
    MrlScramble(file.data() + bodyStart, bodySize);
}

int EncodeMrl(const BYTE* rgba, DWORD width, DWORD height, int palette, int alpha,
              std::vector<BYTE>& file) {
    const std::size_t planeSize = std::size_t(width) * height;
    const std::size_t colourPlanes = palette ? 1 : 3;
    std::vector<BYTE> planes((colourPlanes + (alpha ? 1 : 0)) * planeSize);
    BYTE paletteBytes[MrlPaletteSize] = {};
    std::map<DWORD, BYTE> indexOf;

    for (DWORD row = 0; row < height; ++row) {
        // Plane row 0 is the bottom row of the picture.
        const BYTE* src = rgba + std::size_t(height - 1 - row) * width * 4;
        for (DWORD x = 0; x < width; ++x, src += 4) {
            const std::size_t i = std::size_t(row) * width + x;
            if (palette) {
                // Alpha is left out of the key, so pixels differing only in alpha share an index.
                const DWORD colour = DWORD(src[0]) << 16 | DWORD(src[1]) << 8 | src[2];
                auto found = indexOf.find(colour);
                if (found == indexOf.end()) {
                    // Tested before adding, so an index never exceeds 255; a 257th colour fails
                    // with file untouched.
                    if (indexOf.size() == 256) return 0;
                    const BYTE index = static_cast<BYTE>(indexOf.size());
                    found = indexOf.emplace(colour, index).first;
                    paletteBytes[4 * index + 0] = src[2];
                    paletteBytes[4 * index + 1] = src[1];
                    paletteBytes[4 * index + 2] = src[0];
                }
                planes[i] = found->second;
            } else {
                planes[i] = src[2];
                planes[planeSize + i] = src[1];
                planes[2 * planeSize + i] = src[0];
            }
            // Alpha follows the colour planes: second with a palette, fourth without.
            if (alpha) planes[colourPlanes * planeSize + i] = src[3];
        }
    }
    std::vector<BYTE> body;
    MrlCompress(planes.data(), planes.size(), body);
    MrlBuildFile(alpha ? MrlFlagAlpha : 0, static_cast<WORD>(colourPlanes), width, height,
                 palette ? paletteBytes : nullptr, body.data(), body.size(), file);
    return 1;
}
