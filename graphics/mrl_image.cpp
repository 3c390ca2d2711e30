// .mrl decoding in one pass over the output. The body holds the planes one
// after another (blue, green, red, then alpha), each byte delta-coded against
// the byte before it across plane boundaries, zero runs coded, all scrambled.
// A pixel's three colour bytes thus lie a plane apart in the body. The blue
// plane is expanded (descrambled, zero runs filled, the running XOR undone,
// all as each body byte is read) whole, into the alpha buffer, which the
// alpha plane overwrites last; doing so finds where the green plane begins.
// The green plane is then expanded whole into the end of the RGB buffer,
// which also finds where the red one begins. The picture is then decoded in
// strips: each strip of the red plane is expanded into a small buffer that
// stays in the processor's first-level cache and is interleaved from there,
// with the blue and green planes, into the RGB buffer, which is written
// front to back. The alpha plane, last in the body, is expanded straight
// into its buffer. With two colour planes (red is then the alpha plane) the
// blue plane is passed over instead, without writing it, and expanded a
// strip at a time. Where the processor has AVX2 a first pass writes the body
// descrambled and maps its zeros, and the loops take 32 body bytes at a
// time; the portable loops take 8.
#include "graphics/mrl_image.h"

#include "graphics/mrl_scramble.h"
#include "platform/shared_int.h"
#include "shell/pack_file.h"

#include <bit>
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

// The key that descrambles body byte n is BYTE(seed + n * step). The step is
// odd, so the key stream repeats every 256 bytes: one period, plus 32 bytes so
// that the keys of any 32 consecutive body bytes are one unaligned load at
// n mod 256.
struct KeyStreamTable {
    BYTE Keys[256 + 32];
    constexpr KeyStreamTable() : Keys() {
        for (int n = 0; n < 256 + 32; ++n) Keys[n] = BYTE(MrlScrambleSeed + n * MrlScrambleStep);
    }
};
constexpr KeyStreamTable KeyStream;
static_assert(MrlScrambleStep % 2 == 1, "an odd step repeats the key every 256 bytes");

static_assert(std::endian::native == std::endian::little,
              "the word-wise loops read bytes least significant first");

BYTE BodyByte(const BYTE* body, std::size_t in) {
    return body[in] ^ KeyStream.Keys[in & 255];
}

// Where the expansion of the body stands between two stretches of output: a
// plane may be expanded a strip at a time, and a zero run cut at the end of
// one strip continues in the next.
struct Expansion {
    const BYTE* Body; // as stored; for the vector loops, descrambled (MapZerosAvx2)
    std::size_t Length;
    std::size_t In = 0;            // next body byte
    BYTE Value = 0;                // the last output byte, delta undone
    std::size_t Run = 0;           // zeros of a run not yet written
    const BYTE* ZeroMap = nullptr; // for the vector loops: where the body's zeros are
};

// body[in] is a zero: the run it starts, 1 plus the count bytes that follow
// (continuing while the byte just added is 255); count bytes stop at the end
// of the body. in is left after the run's last byte.
std::size_t ReadRun(const BYTE* body, std::size_t length, std::size_t& in) {
    ++in;
    std::size_t run = 1;
    while (in < length) {
        const BYTE count = BodyByte(body, in);
        ++in;
        run += count;
        if (count != 255) break;
    }
    return run;
}

// How far the vector loops may write past the end of the stretch they are
// asked for: out must have this many bytes to spare after n (what lands there
// is overwritten by the next stretch or never read).
constexpr std::size_t ExpandSlack = 128;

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

// --- The portable loops ---------------------------------------------------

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

// The lowest byte of w that is zero has its bit 7 set in the result (bits
// above it may be set falsely; the lowest never is). 0 when no byte is zero.
std::uint64_t ZeroBytes(std::uint64_t w) {
    return (w - EveryByte) & ~w & (EveryByte << 7);
}

// Writes the next n bytes of the decoded plane data into out, with the delta
// already undone; writes nothing past out + n. A non-zero byte d gives the
// byte Value ^ d; a zero byte starts a run, and since x ^ 0 = x a run of
// zeros becomes a fill with the running value. Output past the end of the
// body is zero before the delta, so it repeats the running value too. Eight
// body bytes at a time are descrambled and, when none of them is zero, turned
// into output with one word-wide running XOR.
void ExpandPortable(Expansion& x, BYTE* out, std::size_t n) {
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
            const std::uint64_t zeros = ZeroBytes(w);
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
            const BYTE d = BodyByte(body, in);
            if (d != 0) {
                value ^= d;
                out[pos++] = value;
                ++in;
                continue;
            }
        }
        run = ReadRun(body, length, in);
    }
    x.In = in;
    x.Value = value;
    x.Run = run;
}

// Passes over the next n bytes of the decoded plane data without writing
// them: where the body then stands and the running value there.
void SkipPortable(Expansion& x, std::size_t n) {
    std::size_t pos = 0;
    const BYTE* body = x.Body;
    const std::size_t length = x.Length;
    std::size_t in = x.In;
    BYTE value = x.Value;
    std::size_t run = x.Run;
    for (;;) {
        if (run) {
            const std::size_t take = run < n - pos ? run : n - pos;
            pos += take;
            run -= take;
        }
        if (pos == n) break;
        if (in >= length) break; // the rest repeats the running value
        if (in + 8 <= length && pos + 8 <= n) {
            const std::uint64_t w = Load64(body + in) ^ Load64(KeyStream.Keys + (in & 255));
            const std::uint64_t zeros = ZeroBytes(w);
            const unsigned literals = zeros ? unsigned(std::countr_zero(zeros)) >> 3 : 8;
            const std::uint64_t kept =
                literals == 8 ? w : w & ((std::uint64_t(1) << (8 * literals)) - 1);
            value ^= BYTE(PrefixXor(kept) >> 56);
            in += literals;
            pos += literals;
            if (literals == 8) continue;
        } else {
            const BYTE d = BodyByte(body, in);
            if (d != 0) {
                value ^= d;
                ++in;
                ++pos;
                continue;
            }
        }
        run = ReadRun(body, length, in);
    }
    x.In = in;
    x.Value = value;
    x.Run = run;
}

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

// --- The vector loops ------------------------------------------------------

#if defined(__x86_64__)
#define MRL_VECTOR_LOOPS 1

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

#define MRL_AVX2 __attribute__((target("avx2")))

MRL_AVX2 __m256i Load256(const BYTE* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

MRL_AVX2 void Store256(BYTE* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// 32 body bytes from in, descrambled.
MRL_AVX2 __m256i LoadBody(const BYTE* body, std::size_t in) {
    return _mm256_xor_si256(Load256(body + in), Load256(KeyStream.Keys + (in & 255)));
}

// Bit k set where byte k of d is zero.
MRL_AVX2 unsigned ZeroMask(__m256i d) {
    return unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(d, _mm256_setzero_si256())));
}

// The number of bytes of d before its first zero (32 when it has none).
unsigned LiteralCount(unsigned zeros) {
    return unsigned(std::countr_zero(std::uint64_t(zeros) | std::uint64_t(1) << 32));
}

// Running XOR over 32 bytes, in place: within each half in four shifted
// XORs, then the upper half continues from the lower half's last byte.
// Returns the XOR of all 32 in every byte.
MRL_AVX2 __m256i PrefixXor256Total(__m256i& x) {
    __m256i a = x;
    a = _mm256_xor_si256(a, _mm256_slli_si256(a, 1));
    a = _mm256_xor_si256(a, _mm256_slli_si256(a, 2));
    a = _mm256_xor_si256(a, _mm256_slli_si256(a, 4));
    a = _mm256_xor_si256(a, _mm256_slli_si256(a, 8));
    const __m256i last = _mm256_shuffle_epi8(a, _mm256_set1_epi8(15));
    x = _mm256_xor_si256(a, _mm256_permute2x128_si256(last, last, 0x08));
    return _mm256_xor_si256(last, _mm256_permute2x128_si256(last, last, 0x01));
}

// The running XOR over 32 bytes alone.
MRL_AVX2 __m256i PrefixXor256(__m256i x) {
    PrefixXor256Total(x);
    return x;
}

// Byte j of v in every byte.
MRL_AVX2 __m256i BroadcastByte(__m256i v, unsigned j) {
    const __m256i word = _mm256_permutevar8x32_epi32(v, _mm256_set1_epi32(int(j >> 2)));
    return _mm256_shuffle_epi8(word, _mm256_set1_epi8(char(j & 3)));
}

// value from from up to end, in 128-byte steps of aligned stores (none then
// crosses a cache line) from the 32-byte boundary at or below from: up to
// 127 bytes past end are written too.
MRL_AVX2 void Fill256Aligned(BYTE* from, BYTE* end, __m256i value) {
    BYTE* at =
        reinterpret_cast<BYTE*>(reinterpret_cast<std::uintptr_t>(from) & ~std::uintptr_t(31));
    for (; at < end; at += 128) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(at), value);
        _mm256_store_si256(reinterpret_cast<__m256i*>(at + 32), value);
        _mm256_store_si256(reinterpret_cast<__m256i*>(at + 64), value);
        _mm256_store_si256(reinterpret_cast<__m256i*>(at + 96), value);
    }
}

// n bytes of value at out, in 32-byte stores: up to 128 bytes past the end
// are written too (ExpandSlack).
MRL_AVX2 void Fill256(BYTE* out, __m256i value, std::size_t n) {
    Store256(out, value);
    Store256(out + 32, value);
    Store256(out + 64, value);
    Store256(out + 96, value);
    if (n > 128) Fill256Aligned(out + 128, out + n, value);
}

// Loaded at 64 - k: k bytes of 0xFF (k up to 64), then zeros.
struct PrefixMaskTable {
    BYTE Bytes[128];
    constexpr PrefixMaskTable() : Bytes() {
        for (int k = 0; k < 64; ++k) Bytes[k] = 0xFF;
    }
};
constexpr PrefixMaskTable PrefixMasks;

// 0xFF in the first k bytes (k up to 32), zeros after.
MRL_AVX2 __m256i PrefixMask(unsigned k) {
    return Load256(PrefixMasks.Bytes + 64 - k);
}

// Running XOR over 64 bytes, low then high: each 16-byte lane's own first,
// then every lane continues from the lanes before it. Returns the XOR of all
// 64 in every byte.
MRL_AVX2 __m256i PrefixXor512(__m256i& low, __m256i& high) {
    __m256i a = low, b = high;
    a = _mm256_xor_si256(a, _mm256_slli_si256(a, 1));
    b = _mm256_xor_si256(b, _mm256_slli_si256(b, 1));
    a = _mm256_xor_si256(a, _mm256_slli_si256(a, 2));
    b = _mm256_xor_si256(b, _mm256_slli_si256(b, 2));
    a = _mm256_xor_si256(a, _mm256_slli_si256(a, 4));
    b = _mm256_xor_si256(b, _mm256_slli_si256(b, 4));
    a = _mm256_xor_si256(a, _mm256_slli_si256(a, 8));
    b = _mm256_xor_si256(b, _mm256_slli_si256(b, 8));
    // Each lane's XOR in all its bytes: lanes 0 and 1 of low, 2 and 3 of high.
    const __m256i lastA = _mm256_shuffle_epi8(a, _mm256_set1_epi8(15));
    const __m256i lastB = _mm256_shuffle_epi8(b, _mm256_set1_epi8(15));
    const __m256i pairA = _mm256_xor_si256(lastA, _mm256_permute2x128_si256(lastA, lastA, 0x01));
    const __m256i pairB = _mm256_xor_si256(lastB, _mm256_permute2x128_si256(lastB, lastB, 0x01));
    low = _mm256_xor_si256(a, _mm256_permute2x128_si256(lastA, lastA, 0x08));
    high =
        _mm256_xor_si256(_mm256_xor_si256(b, pairA), _mm256_permute2x128_si256(lastB, lastB, 0x08));
    return _mm256_xor_si256(pairA, pairB);
}

// The zero map: bit i set where descrambled body byte i is zero, 8 bits a
// byte, with room for a 64-bit load at the byte of any body position. Made
// in one pass over the body before the planes are expanded, the pass that
// also writes the body descrambled (the plain body: length bytes, then
// PlainSlack spare) for the vector loops, which then read body bytes as they
// are.
std::size_t ZeroMapSize(std::size_t length) {
    return (length + 31) / 32 * 4 + 8;
}

constexpr std::size_t PlainSlack = 32;

MRL_AVX2 void MapZerosAvx2(const BYTE* body, std::size_t length, BYTE* map, BYTE* plain) {
    std::size_t in = 0;
    for (; in + 32 <= length; in += 32) {
        const __m256i d = LoadBody(body, in);
        Store256(plain + in, d);
        const std::uint32_t zeros = ZeroMask(d);
        std::memcpy(map + in / 8, &zeros, 4);
    }
    std::uint32_t zeros = 0;
    for (std::size_t k = 0; in + k < length; ++k) {
        plain[in + k] = BodyByte(body, in + k);
        if (plain[in + k] == 0) zeros |= std::uint32_t(1) << k;
    }
    std::memcpy(map + in / 8, &zeros, 4);
    std::memset(map + in / 8 + 4, 0, ZeroMapSize(length) - in / 8 - 4);
}

// The literals that start at body byte in, before the next zero: at most 56
// (as far as one load of the map sees).
std::size_t MappedLiterals(const BYTE* map, std::size_t in) {
    return std::size_t(
        std::countr_zero((Load64(map + in / 8) >> (in & 7)) | std::uint64_t(1) << 56));
}

// ReadRun over the plain body.
std::size_t PlainRun(const BYTE* plain, std::size_t length, std::size_t& in) {
    ++in;
    std::size_t run = 1;
    while (in < length) {
        const BYTE count = plain[in++];
        run += count;
        if (count != 255) break;
    }
    return run;
}

// PlainRun for a zero whose first count byte lies inside the body: the
// common run of one count byte costs no branch on the count's value.
std::size_t FollowingRun(const BYTE* plain, std::size_t length, std::size_t zero, std::size_t& in) {
    BYTE count = plain[zero + 1];
    in = zero + 2;
    std::size_t run = 1 + std::size_t(count);
    if (count == 255) [[unlikely]] {
        while (count == 255 && in < length) {
            count = plain[in++];
            run += count;
        }
    }
    return run;
}

// ExpandPortable with AVX2, over the plain body: the running value is
// carried as a vector of 32 copies, literals are turned into output 32 or 64
// at a time by a vector running XOR and stored whole (what lies past the
// stretch is overwritten by what follows), runs are filled in 32-byte
// stores. Where the next zero is comes from the zero map, so that one step
// takes a whole stretch of literals and the run after it. out needs
// ExpandSlack bytes to spare after n.
MRL_AVX2 void ExpandAvx2(Expansion& x, BYTE* out, std::size_t n) {
    std::size_t pos = 0;
    const BYTE* body = x.Body;
    const BYTE* map = x.ZeroMap;
    const std::size_t length = x.Length;
    std::size_t in = x.In;
    __m256i value = _mm256_set1_epi8(char(x.Value));
    std::size_t run = x.Run;
    for (;;) {
        if (run) {
            const std::size_t fill = run < n - pos ? run : n - pos;
            Fill256(out + pos, value, fill);
            pos += fill;
            run -= fill;
        }
        if (pos == n) break;
        // A stretch of literals and the run after it each time round, as
        // long as both lie inside the stretch of output. The body bytes from
        // the zero on are masked off before the running XOR, so the output
        // bytes from there on are the value after the last literal, which is
        // the run's: the two literal stores begin the run, two more stores
        // take it to 128 bytes, and longer runs go on 128 bytes at a time.
        // The stretch of output ends at end: a step that reaches it, among
        // its literals or in its run, ends the bulk. What the step stores
        // past end lies in the spare bytes.
        BYTE* at = out + pos;
        BYTE* const end = out + n;
        const std::size_t last = length >= 64 ? length - 64 : 0;
        while (length >= 64 && in <= last) {
            const std::size_t literals = MappedLiterals(map, in);
            const BYTE* mask = PrefixMasks.Bytes + 64 - literals;
            __m256i low = _mm256_and_si256(Load256(body + in), Load256(mask));
            // Under 32 literals the second 32 bytes are all the run's: one
            // running XOR of 32 bytes does.
            if (literals < 32) {
                const __m256i literalXor = PrefixXor256Total(low);
                Store256(at, _mm256_xor_si256(low, value));
                value = _mm256_xor_si256(value, literalXor);
                Store256(at + 32, value);
            } else {
                __m256i high = _mm256_and_si256(Load256(body + in + 32), Load256(mask + 32));
                const __m256i literalXor = PrefixXor512(low, high);
                Store256(at, _mm256_xor_si256(low, value));
                Store256(at + 32, _mm256_xor_si256(high, value));
                value = _mm256_xor_si256(value, literalXor);
            }
            // 56 literals: the map saw no zero, and no run follows yet.
            std::size_t following = 0, next = in + 56;
            if (literals != 56) following = FollowingRun(body, length, in + literals, next);
            Store256(at + 64, value);
            Store256(at + 96, value);
            if (at + literals + following >= end) {
                if (at + literals >= end) {
                    // The stretch ends among these literals: the running
                    // value is the last byte it takes.
                    in += std::size_t(end - at);
                    value = _mm256_set1_epi8(char(end[-1]));
                    at = end;
                } else {
                    // The run goes on past the stretch.
                    at += literals;
                    run = following;
                    in = next;
                }
                break;
            }
            const std::size_t total = literals + following;
            if (total > 128) Fill256Aligned(at + 128, at + total, value);
            at += total;
            in = next;
        }
        pos = std::size_t(at - out);
        if (run) continue;
        if (pos == n) break;
        if (in + 32 > length) {
            // The last 31 body bytes, one at a time.
            if (in >= length) {
                Fill256(out + pos, value, n - pos);
                pos = n;
                break;
            }
            const BYTE d = body[in];
            if (d != 0) {
                const BYTE v = BYTE(_mm256_cvtsi256_si32(value)) ^ d;
                value = _mm256_set1_epi8(char(v));
                out[pos++] = v;
                ++in;
                continue;
            }
        } else {
            const __m256i d = Load256(body + in);
            const __m256i prefix = PrefixXor256(d);
            Store256(out + pos, _mm256_xor_si256(prefix, value));
            unsigned literals = LiteralCount(ZeroMask(d));
            if (literals >= n - pos) {
                // The stretch ends among these literals.
                literals = unsigned(n - pos);
                value = _mm256_xor_si256(value, BroadcastByte(prefix, literals - 1));
                in += literals;
                pos = n;
                break;
            }
            if (literals) value = _mm256_xor_si256(value, BroadcastByte(prefix, literals - 1));
            in += literals;
            pos += literals;
            if (literals == 32) continue;
        }
        run = PlainRun(body, length, in);
    }
    x.In = in;
    x.Value = BYTE(_mm256_cvtsi256_si32(value));
    x.Run = run;
}

// The sum of the bytes of v.
MRL_AVX2 std::size_t ByteSum(__m256i v) {
    const __m256i sums = _mm256_sad_epu8(v, _mm256_setzero_si256());
    const __m128i pair =
        _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return std::size_t(_mm_cvtsi128_si64(pair)) + std::size_t(_mm_extract_epi64(pair, 1));
}

// SkipPortable with AVX2, 32 body bytes at a time. In the usual block every
// zero starts a run of one count byte, neither 0 nor 255, so the count bytes
// are the bytes after the zeros (the first one, after a zero that ended the
// block before, too) and the block's output is its bytes less its count
// bytes plus the counts: no walking from run to run, and the next block
// starts 32 bytes on whatever the runs were. A run of another kind ends the
// bulk before its zero and is read on its own. The literals passed over are
// XORed into a vector whose bytes are folded into the running value at the
// end. Where the plane ends, the runs are walked one by one.
MRL_AVX2 void SkipAvx2(Expansion& x, std::size_t n) {
    std::size_t pos = 0;
    const BYTE* body = x.Body;
    const std::size_t length = x.Length;
    std::size_t in = x.In;
    BYTE value = x.Value;
    std::size_t run = x.Run;
    __m256i passed = _mm256_setzero_si256();
    for (;;) {
        if (run) {
            const std::size_t take = run < n - pos ? run : n - pos;
            pos += take;
            run -= take;
        }
        if (pos == n) break;
        // The zeros of the block before, when the bulk went on from it: a
        // zero at its end has its count at the start of this block.
        __m256i before = _mm256_setzero_si256();
        std::uint32_t carry = 0;
        bool walk = true;
        while (in + 64 <= length) {
            const __m256i d = Load256(body + in);
            const __m256i zeroBytes = _mm256_cmpeq_epi8(d, _mm256_setzero_si256());
            const std::uint32_t zeros = std::uint32_t(_mm256_movemask_epi8(zeroBytes));
            const std::uint32_t maxima =
                std::uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(d, _mm256_set1_epi8(-1))));
            const std::uint32_t counts = zeros << 1 | carry;
            const __m256i countBytes = _mm256_alignr_epi8(
                zeroBytes, _mm256_permute2x128_si256(before, zeroBytes, 0x21), 15);
            // Counts of 0 or 255.
            const std::uint32_t unusual = counts & (zeros | maxima);
            if (unusual) {
                const unsigned at = unsigned(std::countr_zero(unusual));
                if (at == 0) {
                    // The count of the zero that ended the block before:
                    // back to that zero, which is read on its own.
                    --in;
                    --pos;
                    run = PlainRun(body, length, in);
                    walk = false;
                    break;
                }
                // The bytes before the zero of that count, then its run.
                const unsigned taken = at - 1;
                const __m256i kept = _mm256_and_si256(d, PrefixMask(taken));
                const __m256i keptCounts = _mm256_and_si256(countBytes, PrefixMask(taken));
                const std::size_t output =
                    taken - std::size_t(std::popcount(counts & ((1u << taken) - 1))) +
                    ByteSum(_mm256_and_si256(kept, keptCounts));
                if (output >= n - pos) break;
                passed = _mm256_xor_si256(passed, _mm256_andnot_si256(keptCounts, kept));
                pos += output;
                in += taken;
                run = PlainRun(body, length, in);
                walk = false;
                break;
            }
            const std::size_t output =
                32 - std::size_t(std::popcount(counts)) + ByteSum(_mm256_and_si256(d, countBytes));
            if (output >= n - pos) break; // the plane ends in this block
            passed = _mm256_xor_si256(passed, _mm256_andnot_si256(countBytes, d));
            pos += output;
            in += 32;
            carry = zeros >> 31;
            before = zeroBytes;
        }
        if (!walk) continue;
        if (carry) {
            // The plane or the body ends in this block, and the block before
            // ended with a zero: its run is read on its own.
            --in;
            --pos;
            run = PlainRun(body, length, in);
            continue;
        }
        // One literal or run at a time.
        if (in + 32 > length) {
            if (in >= length) break; // the rest repeats the running value
            const BYTE d = body[in];
            if (d != 0) {
                value ^= d;
                ++in;
                ++pos;
                continue;
            }
        } else {
            const __m256i d = Load256(body + in);
            unsigned literals = LiteralCount(ZeroMask(d));
            if (literals > n - pos) literals = unsigned(n - pos);
            passed = _mm256_xor_si256(passed, _mm256_and_si256(d, PrefixMask(literals)));
            in += literals;
            pos += literals;
            if (literals == 32 || pos == n) continue;
        }
        run = PlainRun(body, length, in);
    }
    __m128i folded =
        _mm_xor_si128(_mm256_castsi256_si128(passed), _mm256_extracti128_si256(passed, 1));
    folded = _mm_xor_si128(folded, _mm_srli_si128(folded, 8));
    folded = _mm_xor_si128(folded, _mm_srli_si128(folded, 4));
    folded = _mm_xor_si128(folded, _mm_srli_si128(folded, 2));
    folded = _mm_xor_si128(folded, _mm_srli_si128(folded, 1));
    x.In = in;
    x.Value = value ^ BYTE(_mm_cvtsi128_si32(folded));
    x.Run = run;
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
    void (*Expand)(Expansion&, BYTE*, std::size_t);
    void (*Skip)(Expansion&, std::size_t);
    void (*Interleave)(const BYTE*, const BYTE*, const BYTE*, BYTE*, std::size_t);
};

constexpr DecodeLoops PortableLoops = {nullptr, ExpandPortable, SkipPortable, InterleavePortable};

// Set by SetMrlPortableDecode; read by every decode (any thread).
int PortableDecode;

const DecodeLoops& ChooseLoops() {
#ifdef MRL_VECTOR_LOOPS
    static const DecodeLoops best = [] {
        if (__builtin_cpu_supports("avx2"))
            return DecodeLoops{MapZerosAvx2, ExpandAvx2, SkipAvx2, InterleaveAvx2};
        if (__builtin_cpu_supports("ssse3"))
            return DecodeLoops{nullptr, ExpandPortable, SkipPortable, InterleaveSsse3};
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
        Alpha = static_cast<BYTE*>(std::malloc(planeSize + ExpandSlack));
        if (!Alpha) return E_FAIL;
    }
    const std::size_t greenAt = GreenPlaneOffset(width, height);
    const std::size_t rgbSize =
        colourPlanes == 1 ? (height + 1) * width * 3 : greenAt + planeSize + ExpandSlack;
    Rgb = static_cast<BYTE*>(std::malloc(rgbSize));
    if (!Rgb) return E_FAIL;

    BYTE* zeroMap = nullptr;
    BYTE* plain = nullptr;
    if (loops.MapZeros) {
        zeroMap = static_cast<BYTE*>(std::malloc(ZeroMapSize(bodyLen)));
        plain = static_cast<BYTE*>(std::malloc(bodyLen + PlainSlack));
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
    Expansion planes[3] = {{body, bodyLen}, {body, bodyLen}, {body, bodyLen}};
    for (Expansion& plane : planes) plane.ZeroMap = zeroMap;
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
            blue = spareBlue = static_cast<BYTE*>(std::malloc(planeSize + ExpandSlack));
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

    alignas(32) BYTE strips[2][StripPixels + ExpandSlack]; // blue (or indices), red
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
