// The expansion of an .mrl body. The body holds the planes one after another,
// each byte delta-coded against the byte before it across plane boundaries,
// zero runs coded, all scrambled. A plane, or a strip of one, is expanded
// (descrambled, zero runs filled, the running XOR undone, all as each body
// byte is read) straight into where the decoder wants it. Where the processor
// has AVX2 a first pass writes the body descrambled and maps its zeros, and
// the loops take 32 body bytes at a time; the portable loops take 8.
#include "graphics/mrl_expand.h"

#include "graphics/mrl_scramble.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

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

} // namespace

// Writes the next n bytes of the decoded plane data into out, with the delta
// already undone; writes nothing past out + n. A non-zero byte d gives the
// byte Value ^ d; a zero byte starts a run, and since x ^ 0 = x a run of
// zeros becomes a fill with the running value. Output past the end of the
// body is zero before the delta, so it repeats the running value too. Eight
// body bytes at a time are descrambled and, when none of them is zero, turned
// into output with one word-wide running XOR.
void MrlExpandPortable(MrlExpansion& x, BYTE* out, std::size_t n) {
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
void MrlSkipPortable(MrlExpansion& x, std::size_t n) {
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

// --- The vector loops ------------------------------------------------------

#ifdef MRL_VECTOR_LOOPS

namespace {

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
// are written too (MrlExpandSlack).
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

// The sum of the bytes of v.
MRL_AVX2 std::size_t ByteSum(__m256i v) {
    const __m256i sums = _mm256_sad_epu8(v, _mm256_setzero_si256());
    const __m128i pair =
        _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return std::size_t(_mm_cvtsi128_si64(pair)) + std::size_t(_mm_extract_epi64(pair, 1));
}

} // namespace

// The zero map and the plain body, 32 body bytes at a time.
MRL_AVX2 void MrlMapZerosAvx2(const BYTE* body, std::size_t length, BYTE* map, BYTE* plain) {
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
    std::memset(map + in / 8 + 4, 0, MrlZeroMapSize(length) - in / 8 - 4);
}

// MrlExpandPortable with AVX2, over the plain body: the running value is
// carried as a vector of 32 copies, literals are turned into output 32 or 64
// at a time by a vector running XOR and stored whole (what lies past the
// stretch is overwritten by what follows), runs are filled in 32-byte
// stores. Where the next zero is comes from the zero map, so that one step
// takes a whole stretch of literals and the run after it. out needs
// MrlExpandSlack bytes to spare after n.
MRL_AVX2 void MrlExpandAvx2(MrlExpansion& x, BYTE* out, std::size_t n) {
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

// MrlSkipPortable with AVX2, 32 body bytes at a time. In the usual block every
// zero starts a run of one count byte, neither 0 nor 255, so the count bytes
// are the bytes after the zeros (the first one, after a zero that ended the
// block before, too) and the block's output is its bytes less its count
// bytes plus the counts: no walking from run to run, and the next block
// starts 32 bytes on whatever the runs were. A run of another kind ends the
// bulk before its zero and is read on its own. The literals passed over are
// XORed into a vector whose bytes are folded into the running value at the
// end. Where the plane ends, the runs are walked one by one.
MRL_AVX2 void MrlSkipAvx2(MrlExpansion& x, std::size_t n) {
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
#endif
