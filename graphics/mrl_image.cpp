// .mrl decoding in one pass over the body: each byte is descrambled, its
// zero runs expanded and the running XOR undone as it is written, the colour
// planes into a work buffer and the alpha plane straight into the alpha
// buffer; then the colour planes are interleaved into the RGB buffer.
#include "graphics/mrl_image.h"

#include "graphics/mrl_scramble.h"
#include "shell/pack_file.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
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

// The key that descrambles body byte n is BYTE(seed + n * step). The step is
// odd, so the key stream repeats every 256 bytes: one period, plus 8 bytes so
// that the keys of any 8 consecutive body bytes are one unaligned load at
// n mod 256.
struct KeyStreamTable {
    BYTE Keys[256 + 8];
    constexpr KeyStreamTable() : Keys() {
        for (int n = 0; n < 256 + 8; ++n) Keys[n] = BYTE(MrlScrambleSeed + n * MrlScrambleStep);
    }
};
constexpr KeyStreamTable KeyStream;
static_assert(MrlScrambleStep % 2 == 1, "an odd step repeats the key every 256 bytes");

static_assert(std::endian::native == std::endian::little,
              "the word-wise loops read bytes least significant first");

constexpr std::uint64_t EveryByte = 0x0101010101010101ull;

std::uint64_t Load64(const BYTE* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// Running XOR over the bytes of a word: byte k becomes bytes 0..k XORed.
// Continued from a byte v before it, the result is this XOR v in every byte,
// and the last byte is v XOR this's last byte, so the chain from one word to
// the next is a single XOR.
std::uint64_t PrefixXor(std::uint64_t w) {
    w ^= w << 8;
    w ^= w << 16;
    w ^= w << 32;
    return w;
}

// Where the expansion of the body stands between two stretches of output.
struct Expansion {
    const BYTE* Body;
    std::size_t Length;
    std::size_t In = 0;  // next body byte
    BYTE Value = 0;      // the last output byte, delta undone
    std::size_t Run = 0; // zeros of a run not yet written
};

// Writes the next n bytes of the decoded plane data into out, with the delta
// already undone. The body is descrambled as it is read. A non-zero byte d
// gives the byte Value ^ d; a zero byte starts a run of 1 plus the following
// count bytes (continuing while the byte just added is 255), and since
// x ^ 0 = x a run of zeros becomes a fill with the running value. Output past
// the end of the body is zero before the delta, so it repeats the running
// value too. Eight body bytes at a time are descrambled and, when none of
// them is zero, turned into output with one word-wide running XOR. A run cut
// at the end of out continues in the next call.
void Expand(Expansion& x, BYTE* out, std::size_t n) {
    std::size_t pos = 0;
    const BYTE* body = x.Body;
    const std::size_t length = x.Length;
    std::size_t in = x.In;
    BYTE value = x.Value;
    std::size_t run = x.Run;
    for (;;) {
        if (run) {
            const std::size_t fill = run < n - pos ? run : n - pos;
            std::memset(out + pos, value, fill);
            pos += fill;
            run -= fill;
        }
        if (pos == n) break;
        if (in >= length) {
            std::memset(out + pos, value, n - pos);
            pos = n;
            break;
        }
        if (in + 8 <= length && pos + 8 <= n) {
            const std::uint64_t w = Load64(body + in) ^ Load64(KeyStream.Keys + (in & 255));
            // The lowest byte of w that is zero has its bit 7 set here (bits
            // above it may be set falsely; the lowest never is).
            const std::uint64_t zeros = (w - EveryByte) & ~w & (EveryByte << 7);
            if (zeros == 0) {
                const std::uint64_t prefix = PrefixXor(w);
                const std::uint64_t restored = prefix ^ EveryByte * value;
                std::memcpy(out + pos, &restored, 8);
                value ^= BYTE(prefix >> 56);
                in += 8;
                pos += 8;
                continue;
            }
            // The literal bytes before the zero; the word's other bytes are
            // written too but lie where the run and what follows go. Masked
            // off, the bytes from the zero on repeat the last literal's.
            const unsigned literals = unsigned(std::countr_zero(zeros)) >> 3;
            if (literals) {
                const std::uint64_t prefix =
                    PrefixXor(w & ((std::uint64_t(1) << (8 * literals)) - 1));
                const std::uint64_t restored = prefix ^ EveryByte * value;
                std::memcpy(out + pos, &restored, 8);
                value ^= BYTE(prefix >> 56);
                in += literals;
                pos += literals;
            }
        } else {
            const BYTE d = body[in] ^ KeyStream.Keys[in & 255];
            if (d != 0) {
                value ^= d;
                out[pos++] = value;
                ++in;
                continue;
            }
        }
        // body[in] is a zero: a run, whose count bytes stop at the end of
        // the body.
        ++in;
        run = 1;
        while (in < length) {
            const BYTE count = body[in] ^ KeyStream.Keys[in & 255];
            ++in;
            run += count;
            if (count != 255) break;
        }
    }
    x.In = in;
    x.Value = value;
    x.Run = run;
}

// The blue, green and red planes (n pixels each) become n pixels of red,
// green, blue bytes. A plain loop, which the compiler vectorises as far as
// the baseline instruction set lets it.
void InterleaveBgrPlain(const BYTE* __restrict blue, const BYTE* __restrict green,
                        const BYTE* __restrict red, BYTE* __restrict rgb, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        rgb[3 * i + 0] = red[i];
        rgb[3 * i + 1] = green[i];
        rgb[3 * i + 2] = blue[i];
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Byte k of the masks of part p and channel c picks the plane byte that lands
// at byte 16p + k of 16 interleaved pixels (48 bytes), 0x80 (nothing) where
// another channel's byte goes.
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
// shuffles make the 48 bytes, four times faster than the baseline's loop.
__attribute__((target("ssse3"))) void
InterleaveBgrSsse3(const BYTE* blue, const BYTE* green, const BYTE* red, BYTE* rgb, std::size_t n) {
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
    InterleaveBgrPlain(blue + i, green + i, red + i, rgb, n - i);
}
#endif

void InterleaveBgr(const BYTE* blue, const BYTE* green, const BYTE* red, BYTE* rgb, std::size_t n) {
#if defined(__x86_64__) || defined(__i386__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) {
        InterleaveBgrSsse3(blue, green, red, rgb, n);
        return;
    }
#endif
    InterleaveBgrPlain(blue, green, red, rgb, n);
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
    const std::size_t colourPlanes = Header.planeCount;

    // The colour planes go to the work buffer, the alpha plane (the plane
    // after them) straight into the alpha buffer.
    Work = static_cast<BYTE*>(std::malloc(colourPlanes * planeSize));
    if (!Work) return E_FAIL;
    if (HasAlpha) {
        Alpha = static_cast<BYTE*>(std::malloc(planeSize));
        if (!Alpha) return E_FAIL;
    }
    Expansion expansion{body, bodyLen};
    Expand(expansion, Work, colourPlanes * planeSize);
    if (HasAlpha) Expand(expansion, Alpha, planeSize);

    Rgb = static_cast<BYTE*>(std::malloc((height + 1) * width * 3));
    if (!Rgb) return E_FAIL;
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
        BYTE* rgb = Rgb;
        for (std::size_t i = 0; i < planeSize; ++i, rgb += 3)
            std::memcpy(rgb, &colours[Work[i]], 4);
    } else {
        // Two planes come only with an alpha plane, which then also serves
        // as the red plane 2.
        const BYTE* red = colourPlanes >= 3 ? Work + 2 * planeSize : Alpha;
        InterleaveBgr(Work, Work + planeSize, red, Rgb, planeSize);
    }
    // The buffer has room for one row more than the picture; it is left zero.
    std::memset(Rgb + planeSize * 3, 0, width * 3);

    std::free(Work);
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
