// .mrl decoding in one pass over the output. The body holds the planes one
// after another (blue, green, red, then alpha), so a pixel's three colour
// bytes lie a plane apart in the body; mrl_expand.cpp holds the loops that
// expand it. The blue plane is expanded whole, into the alpha buffer, which
// the alpha plane overwrites last; doing so finds where the green plane
// begins. The green plane is then expanded whole into the end of the RGB
// buffer, which also finds where the red one begins. The picture is then
// decoded in strips: each strip of the red plane is expanded into a small
// buffer that stays in the processor's first-level cache and is interleaved
// from there, with the blue and green planes, into the RGB buffer, which is
// written front to back. The alpha plane, last in the body, is expanded
// straight into its buffer. With two colour planes (red is then the alpha
// plane) the blue plane is passed over instead, without writing it, and
// expanded a strip at a time. The interleave takes 32 pixels at a time with
// AVX2, 16 with SSSE3, one otherwise.
#include "graphics/mrl_image.h"

#include "graphics/mrl_expand.h"
#include "platform/shared_int.h"
#include "shell/pack_file.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// The most body bytes a picture can use: twice its decoded planes. The
// expansion stops once the output is full, and no output byte takes more
// than two body bytes (a zero run of one, 0x00 0x00, is the costliest; a
// run's chain of 255 counts adds 255 bytes of output per byte), the last run
// included: however long its chain, the bytes that take it to the end of
// the output lie within the bound. A longer body decodes exactly as its
// first this-many bytes, so only those are read: a valid picture followed
// by gigabytes of anything costs what the picture costs.
std::size_t UsefulBodyLength(const MrlHeader& header, int hasAlpha) {
    return 2 * (std::size_t(header.planeCount) + (hasAlpha ? 1 : 0)) * header.width * header.height;
}

// Pixels per strip: three planes of it, and its RGB, stay within the
// first-level cache.
constexpr std::size_t StripPixels = 2048;

// Where the green plane is expanded in the RGB buffer: far enough on that
// the interleave, writing three bytes for each pixel front to back, never
// reaches a green byte before it is read (pixel i is written at 3i, while the
// green byte of pixel j lies at this + j, more than 3j + 96 for any j of the
// picture: the vector loops write up to 32 pixels ahead of the one read).
std::size_t GreenPlaneOffset(std::size_t width, std::size_t height) {
    return 2 * width * height + 3 * width + 128;
}

// --- The interleave --------------------------------------------------------

// The blue, green and red planes (n pixels each) become n pixels of red,
// green, blue bytes.
void InterleavePortable(const BYTE* __restrict blue, const BYTE* __restrict green,
                        const BYTE* __restrict red, BYTE* __restrict rgb, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        rgb[3 * i + 0] = red[i];
        rgb[3 * i + 1] = green[i];
        rgb[3 * i + 2] = blue[i];
    }
}

#ifdef MRL_VECTOR_LOOPS

// Byte k of the masks of part p and channel c picks the plane byte that lands
// at byte 16p + k of 16 interleaved pixels (48 bytes), 0x80 (nothing) where
// another channel's byte goes. Channel 0 is red, 1 green, 2 blue.
struct InterleaveMaskTable {
    alignas(16) BYTE Masks[3][3][16];
    constexpr InterleaveMaskTable() : Masks() {
        for (int part = 0; part < 3; ++part)
            for (int channel = 0; channel < 3; ++channel)
                for (int k = 0; k < 16; ++k) {
                    const int at = 16 * part + k;
                    Masks[part][channel][k] = at % 3 == channel ? BYTE(at / 3) : 0x80;
                }
    }
};
constexpr InterleaveMaskTable InterleaveMasks;

// Sixteen pixels at a time with the byte shuffle of SSSE3: three times three
// shuffles make the 48 bytes.
__attribute__((target("ssse3"))) void InterleaveSsse3(const BYTE* blue, const BYTE* green,
                                                      const BYTE* red, BYTE* rgb, std::size_t n) {
    __m128i masks[3][3];
    for (int part = 0; part < 3; ++part)
        for (int channel = 0; channel < 3; ++channel)
            masks[part][channel] = _mm_load_si128(
                reinterpret_cast<const __m128i*>(InterleaveMasks.Masks[part][channel]));
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16, rgb += 48) {
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(red + i));
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(green + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blue + i));
        for (int part = 0; part < 3; ++part) {
            const __m128i bytes = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(r, masks[part][0]),
                                                            _mm_shuffle_epi8(g, masks[part][1])),
                                               _mm_shuffle_epi8(b, masks[part][2]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb + 16 * part), bytes);
        }
    }
    InterleavePortable(blue + i, green + i, red + i, rgb, n - i);
}

// 32 pixels at a time, each half of the vectors holding 16 of them: their
// 48 interleaved bytes are three parts of 16, and since 16 is 1 mod 3 each
// byte k of a part is red, green or blue by (part + k) mod 3, so one shuffle
// of each plane puts every byte where it goes in whichever part takes that
// channel at k, and two blends by k mod 3 make each part. The halves' parts
// are then paired for the three stores.
MRL_AVX2 void InterleaveAvx2(const BYTE* blue, const BYTE* green, const BYTE* red, BYTE* rgb,
                             std::size_t n) {
    struct Tables {
        alignas(32) BYTE Shuffles[3][32]; // per channel: the plane byte for byte k
        alignas(32) BYTE Residues[2][32]; // 0xFF where k mod 3 is 1, and 2
        constexpr Tables() : Shuffles(), Residues() {
            for (int k = 0; k < 32; ++k) {
                const int at = k % 16;
                for (int channel = 0; channel < 3; ++channel) {
                    const int part = ((channel - at) % 3 + 3) % 3;
                    Shuffles[channel][k] = BYTE((16 * part + at) / 3);
                }
                Residues[0][k] = at % 3 == 1 ? 0xFF : 0;
                Residues[1][k] = at % 3 == 2 ? 0xFF : 0;
            }
        }
    };
    static constexpr Tables tables;
    const __m256i toRed = Load256(tables.Shuffles[0]);
    const __m256i toGreen = Load256(tables.Shuffles[1]);
    const __m256i toBlue = Load256(tables.Shuffles[2]);
    const __m256i one = Load256(tables.Residues[0]);
    const __m256i two = Load256(tables.Residues[1]);
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32, rgb += 96) {
        const __m256i r = _mm256_shuffle_epi8(Load256(red + i), toRed);
        const __m256i g = _mm256_shuffle_epi8(Load256(green + i), toGreen);
        const __m256i b = _mm256_shuffle_epi8(Load256(blue + i), toBlue);
        // Bytes 0-15 of a group take red, green, blue at k mod 3 = 0, 1, 2;
        // bytes 16-31 green, blue, red; bytes 32-47 blue, red, green.
        const __m256i part0 = _mm256_blendv_epi8(_mm256_blendv_epi8(r, g, one), b, two);
        const __m256i part1 = _mm256_blendv_epi8(_mm256_blendv_epi8(g, b, one), r, two);
        const __m256i part2 = _mm256_blendv_epi8(_mm256_blendv_epi8(b, r, one), g, two);
        Store256(rgb, _mm256_permute2x128_si256(part0, part1, 0x20));
        Store256(rgb + 32, _mm256_permute2x128_si256(part2, part0, 0x30));
        Store256(rgb + 64, _mm256_permute2x128_si256(part1, part2, 0x31));
    }
    InterleaveSsse3(blue + i, green + i, red + i, rgb, n - i);
}
#endif

// --- Choosing the loops -----------------------------------------------------

struct DecodeLoops {
    // NULL: no map (nor plain body) needed
    void (*MapZeros)(const BYTE* body, std::size_t length, BYTE* map, BYTE* plain);
    void (*Expand)(MrlExpansion&, BYTE*, std::size_t);
    void (*Skip)(MrlExpansion&, std::size_t);
    void (*Interleave)(const BYTE*, const BYTE*, const BYTE*, BYTE*, std::size_t);
};

constexpr DecodeLoops PortableLoops = {nullptr, MrlExpandPortable, MrlSkipPortable,
                                       InterleavePortable};

// Set by SetMrlPortableDecode; read by every decode (any thread).
int PortableDecode;

const DecodeLoops& ChooseLoops() {
#ifdef MRL_VECTOR_LOOPS
    static const DecodeLoops best = [] {
        if (__builtin_cpu_supports("avx2"))
            return DecodeLoops{MrlMapZerosAvx2, MrlExpandAvx2, MrlSkipAvx2, InterleaveAvx2};
        if (__builtin_cpu_supports("ssse3"))
            return DecodeLoops{nullptr, MrlExpandPortable, MrlSkipPortable, InterleaveSsse3};
        return PortableLoops;
    }();
    if (!SharedLoad(PortableDecode)) return best;
#endif
    return PortableLoops;
}

} // namespace

void SetMrlPortableDecode(int on) {
    SharedStore(PortableDecode, on ? 1 : 0);
}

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
    const DecodeLoops& loops = ChooseLoops();
    const std::size_t width = Header.width;
    const std::size_t height = Header.height;
    const std::size_t planeSize = width * height;
    const std::size_t colourPlanes = Header.planeCount;

    // The alpha buffer has room for the expansion's spare bytes; the RGB
    // buffer for one row more than the picture, left zero. With colour
    // planes the green one is expanded whole before the others, into the
    // end of the RGB buffer (see below).
    if (HasAlpha) {
        Alpha = static_cast<BYTE*>(std::malloc(planeSize + MrlExpandSlack));
        if (!Alpha) return E_FAIL;
    }
    const std::size_t greenAt = GreenPlaneOffset(width, height);
    const std::size_t rgbSize =
        colourPlanes == 1 ? (height + 1) * width * 3 : greenAt + planeSize + MrlExpandSlack;
    Rgb = static_cast<BYTE*>(std::malloc(rgbSize));
    if (!Rgb) return E_FAIL;

    BYTE* zeroMap = nullptr;
    BYTE* plain = nullptr;
    if (loops.MapZeros) {
        zeroMap = static_cast<BYTE*>(std::malloc(MrlZeroMapSize(bodyLen)));
        plain = static_cast<BYTE*>(std::malloc(bodyLen + MrlPlainSlack));
        if (!zeroMap || !plain) {
            std::free(zeroMap);
            std::free(plain);
            return E_FAIL;
        }
        loops.MapZeros(body, bodyLen, zeroMap, plain);
        body = plain;
    }
    // Where each colour plane begins in the body: the blue plane is expanded
    // whole (or, with two planes, passed over) to find the green one, which
    // is expanded whole, and the red plane follows it. Two planes come only
    // with an alpha plane, which then also serves as the red plane 2.
    MrlExpansion planes[3] = {{body, bodyLen}, {body, bodyLen}, {body, bodyLen}};
    for (MrlExpansion& plane : planes) plane.ZeroMap = zeroMap;
    BYTE* green = nullptr;
    BYTE* blue = nullptr; // the whole blue plane, with three colour planes
    BYTE* spareBlue = nullptr;
    if (colourPlanes == 3) {
        // Expanding the blue plane whole costs less than passing over it
        // and expanding it again a strip at a time. It goes into the alpha
        // buffer, which the alpha plane, last in the body, overwrites only
        // once the picture is interleaved; without alpha, into a buffer of
        // its own.
        blue = Alpha;
        if (!HasAlpha) {
            blue = spareBlue = static_cast<BYTE*>(std::malloc(planeSize + MrlExpandSlack));
            if (!spareBlue) {
                std::free(zeroMap);
                std::free(plain);
                return E_FAIL;
            }
        }
        loops.Expand(planes[0], blue, planeSize);
        planes[1] = planes[0];
    } else if (colourPlanes == 2) {
        planes[1] = planes[0];
        loops.Skip(planes[1], planeSize);
    }
    if (colourPlanes > 1) {
        green = Rgb + greenAt;
        loops.Expand(planes[1], green, planeSize);
        planes[2] = planes[1];
    }

    alignas(32) BYTE strips[2][StripPixels + MrlExpandSlack]; // blue (or indices), red
    if (colourPlanes == 1) {
        // Each entry as red, green, blue in the low three bytes of a word;
        // each pixel stores the word, the next pixel overwriting its fourth
        // byte (the last one's lands in the spare row, cleared below).
        std::uint32_t colours[256];
        for (int k = 0; k < 256; ++k) {
            const BYTE* entry = palette + 4 * k;
            colours[k] = std::uint32_t(entry[2]) | std::uint32_t(entry[1]) << 8 |
                         std::uint32_t(entry[0]) << 16;
        }
        for (std::size_t at = 0; at < planeSize; at += StripPixels) {
            const std::size_t n = planeSize - at < StripPixels ? planeSize - at : StripPixels;
            loops.Expand(planes[0], strips[0], n);
            BYTE* rgb = Rgb + 3 * at;
            for (std::size_t i = 0; i < n; ++i, rgb += 3)
                std::memcpy(rgb, &colours[strips[0][i]], 4);
        }
        // The alpha plane follows the index plane.
        if (HasAlpha) loops.Expand(planes[0], Alpha, planeSize);
    } else {
        for (std::size_t at = 0; at < planeSize; at += StripPixels) {
            const std::size_t n = planeSize - at < StripPixels ? planeSize - at : StripPixels;
            const BYTE* blueStrip = strips[0];
            BYTE* red = strips[1];
            if (colourPlanes == 3) {
                blueStrip = blue + at;
            } else {
                loops.Expand(planes[0], strips[0], n);
                red = Alpha + at;
            }
            loops.Expand(planes[2], red, n);
            loops.Interleave(blueStrip, green + at, red, Rgb + 3 * at, n);
        }
        // The alpha plane follows the red one.
        if (HasAlpha && colourPlanes == 3) loops.Expand(planes[2], Alpha, planeSize);
    }
    std::free(spareBlue);
    std::memset(Rgb + planeSize * 3, 0, width * 3);
    std::free(zeroMap);
    std::free(plain);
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
    std::size_t bodyLen = size - bodyStart;
    if (bodyLen > UsefulBodyLength(Header, HasAlpha)) bodyLen = UsefulBodyLength(Header, HasAlpha);
    const HRESULT hr = Decode(data + MrlHeaderSize, data + bodyStart, bodyLen);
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
    if (bodyLen > UsefulBodyLength(Header, HasAlpha)) bodyLen = UsefulBodyLength(Header, HasAlpha);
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
