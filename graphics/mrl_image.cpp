// .mrl decoding: descramble the body, expand its zero runs, undo the running
// XOR over all planes, then interleave the planes into RGB and alpha buffers.
#include "graphics/mrl_image.h"

#include "graphics/mrl_scramble.h"
#include "shell/pack_file.h"

#include <bit>
#include <cstdlib>
#include <cstring>

namespace {

DWORD ReadU32(const BYTE* p) {
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

WORD ReadU16(const BYTE* p) {
    return WORD(p[0] | p[1] << 8);
}

std::size_t RoundUp4(std::size_t n) {
    return (n + 3) & ~std::size_t(3);
}

// Parses and checks the 24 header bytes. Sizes are computed in 64 bits and a
// width or height of zero or beyond MrlMaxDimension is refused, so a corrupt
// header never turns into an overflowing or absurd allocation. A plane count
// must give complete colour data: 1 (palette), 3 (blue, green, red), or 2 with
// an alpha plane (read as the three planes 0-2).
bool ParseHeader(const BYTE* bytes, MrlHeader& header) {
    std::memcpy(header.magic, bytes, 5);
    std::memcpy(header.unused0, bytes + 5, 3);
    header.flags = ReadU32(bytes + 8);
    header.planeCount = ReadU16(bytes + 12);
    header.unused1 = ReadU16(bytes + 14);
    header.width = ReadU32(bytes + 16);
    header.height = ReadU32(bytes + 20);
    if (std::memcmp(header.magic, "RyMRL", 5) != 0) return false;
    const bool alpha = (header.flags & MrlFlagAlpha) != 0;
    if (header.planeCount != 1 && header.planeCount != 3 && !(header.planeCount == 2 && alpha))
        return false;
    if (header.width == 0 || header.height == 0) return false;
    if (header.width > MrlMaxDimension || header.height > MrlMaxDimension) return false;
    return true;
}

// Descrambles the body as it reads it and expands the run-length code into
// out (already zeroed, outSize bytes): a non-zero byte is itself; a zero byte
// starts a run of 1 plus the following count bytes, continuing while the byte
// just added is 255. Runs are cut at the end of the output, count bytes stop
// at the end of the body.
void ExpandRuns(const BYTE* body, std::size_t bodyLen, BYTE* out, std::size_t outSize) {
    std::size_t in = 0;
    std::size_t pos = 0;
    BYTE key = MrlScrambleSeed;
    while (pos < outSize && in < bodyLen) {
        const BYTE b = body[in++] ^ key;
        key = BYTE(key + MrlScrambleStep);
        if (b != 0) {
            out[pos++] = b;
            continue;
        }
        std::size_t run = 1;
        while (in < bodyLen) {
            const BYTE count = body[in++] ^ key;
            key = BYTE(key + MrlScrambleStep);
            run += count;
            if (count != 255) break;
            if (run >= outSize) break; // already past any output; stop counting early
        }
        // The output is zeroed, so a run only moves the write position.
        pos = run < outSize - pos ? pos + run : outSize;
    }
}

// byte i = byte i XOR byte i-1 over the whole output: a prefix XOR, done eight
// bytes at a time (byte k of the little-endian word is byte i + k), the carry
// kept in a register.
static_assert(std::endian::native == std::endian::little,
              "the word-wise plane loops read bytes least significant first");
void UndoDelta(BYTE* data, std::size_t size) {
    if (size == 0) return;
    BYTE carry = 0;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, data + i, 8);
        w ^= w << 8;
        w ^= w << 16;
        w ^= w << 32;
        w ^= 0x0101010101010101ull * carry;
        std::memcpy(data + i, &w, 8);
        carry = BYTE(w >> 56);
    }
    for (; i < size; ++i) {
        data[i] ^= carry;
        carry = data[i];
    }
}

} // namespace

CMrlImage::CMrlImage() : Work(nullptr), Rgb(nullptr), Alpha(nullptr), HasAlpha(0), Header() {}

CMrlImage::~CMrlImage() {
    Clear();
}

void CMrlImage::Clear() {
    std::free(Work);
    std::free(Rgb);
    std::free(Alpha);
    Work = nullptr;
    Rgb = nullptr;
    Alpha = nullptr;
    HasAlpha = 0;
    std::memset(&Header, 0, sizeof(Header));
}

HRESULT CMrlImage::Decode(const BYTE* palette, const BYTE* body, std::size_t bodyLen) {
    const std::size_t width = Header.width;
    const std::size_t height = Header.height;
    const std::size_t planeSize = width * height;
    const std::size_t planes = std::size_t(Header.planeCount) + (HasAlpha ? 1 : 0);
    const std::size_t outSize = planes * planeSize;

    Work = static_cast<BYTE*>(std::calloc(RoundUp4(outSize) + 1, 1));
    if (!Work) return E_FAIL;
    ExpandRuns(body, bodyLen, Work, outSize);
    UndoDelta(Work, outSize);

    Rgb = static_cast<BYTE*>(std::malloc((height + 1) * width * 3));
    if (!Rgb) return E_FAIL;
    BYTE* rgb = Rgb;
    if (Header.planeCount == 1) {
        const BYTE* index = Work;
        for (std::size_t i = 0; i < planeSize; ++i, rgb += 3) {
            const BYTE* entry = palette + 4 * std::size_t(index[i]);
            rgb[0] = entry[2];
            rgb[1] = entry[1];
            rgb[2] = entry[0];
        }
    } else {
        const BYTE* blue = Work;
        const BYTE* green = Work + planeSize;
        const BYTE* red = Work + 2 * planeSize;
        std::size_t i = 0;
        // Four pixels at a time: four bytes of each plane become three words.
        for (; i + 4 <= planeSize; i += 4, rgb += 12) {
            std::uint32_t r, g, b;
            std::memcpy(&r, red + i, 4);
            std::memcpy(&g, green + i, 4);
            std::memcpy(&b, blue + i, 4);
            const std::uint32_t w0 =
                (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16 | (r & 0xFF00) << 16;
            const std::uint32_t w1 = (g >> 8 & 0xFF) | (b >> 8 & 0xFF) << 8 |
                                     (r >> 16 & 0xFF) << 16 | (g >> 16 & 0xFF) << 24;
            const std::uint32_t w2 =
                (b >> 16 & 0xFF) | (r >> 24) << 8 | (g >> 24) << 16 | (b >> 24) << 24;
            std::memcpy(rgb, &w0, 4);
            std::memcpy(rgb + 4, &w1, 4);
            std::memcpy(rgb + 8, &w2, 4);
        }
        for (; i < planeSize; ++i, rgb += 3) {
            rgb[0] = red[i];
            rgb[1] = green[i];
            rgb[2] = blue[i];
        }
    }
    // The buffer has room for one row more than the picture; it is left zero.
    std::memset(Rgb + planeSize * 3, 0, width * 3);

    if (HasAlpha) {
        // The alpha plane is the last plane of the work buffer: moved to its
        // start, the buffer shrunk to it becomes the alpha buffer (no fresh
        // memory to fault in for it).
        std::memmove(Work, Work + std::size_t(Header.planeCount) * planeSize, planeSize);
        BYTE* shrunk = static_cast<BYTE*>(std::realloc(Work, planeSize));
        Alpha = shrunk ? shrunk : Work;
    } else {
        std::free(Work);
    }
    Work = nullptr;
    return S_OK;
}

HRESULT CMrlImage::LoadFromMemory(const BYTE* data, std::size_t size) {
    Clear();
    if (!data || size < MrlHeaderSize || !ParseHeader(data, Header)) {
        Clear();
        return E_FAIL;
    }
    HasAlpha = (Header.flags & MrlFlagAlpha) ? 1 : 0;
    std::size_t bodyStart = MrlHeaderSize + (Header.planeCount == 1 ? MrlPaletteSize : 0);
    if (size < bodyStart) {
        Clear();
        return E_FAIL;
    }
    const HRESULT hr = Decode(data + MrlHeaderSize, data + bodyStart, size - bodyStart);
    if (FAILED(hr)) Clear();
    return hr;
}

HRESULT CMrlImage::Load(LPCSTR path) {
    Clear();
    CPackFile file;
    FILE* stream = path ? file.Open(path) : nullptr;
    if (!stream) return E_FAIL;
    // The member is read straight from the stream: size bytes from here.
    const std::size_t size = file.Size();
    BYTE header[MrlHeaderSize];
    if (size < MrlHeaderSize || std::fread(header, 1, MrlHeaderSize, stream) != MrlHeaderSize ||
        !ParseHeader(header, Header)) {
        file.Close();
        Clear();
        return E_FAIL;
    }
    HasAlpha = (Header.flags & MrlFlagAlpha) ? 1 : 0;
    BYTE palette[MrlPaletteSize] = {};
    std::size_t bodyLen = size - MrlHeaderSize;
    if (Header.planeCount == 1) {
        if (bodyLen < MrlPaletteSize ||
            std::fread(palette, 1, MrlPaletteSize, stream) != MrlPaletteSize) {
            file.Close();
            Clear();
            return E_FAIL;
        }
        bodyLen -= MrlPaletteSize;
    }
    BYTE* body = static_cast<BYTE*>(std::malloc(RoundUp4(bodyLen) + 1));
    if (!body) {
        file.Close();
        Clear();
        return E_FAIL;
    }
    // A body cut short by the file is decoded as far as it goes.
    bodyLen = std::fread(body, 1, bodyLen, stream);
    file.Close();
    const HRESULT hr = Decode(palette, body, bodyLen);
    std::free(body);
    if (FAILED(hr)) Clear();
    return hr;
}
