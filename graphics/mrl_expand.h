// The loops that expand an .mrl body into plane data (mrl_expand.cpp), for
// the decoder (mrl_image.cpp): where an expansion stands, the spare bytes the
// loops need, and the portable and AVX2 loops themselves.
#pragma once

#include "platform/types.h"

#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// Where the expansion of the body stands between two stretches of output: a
// plane may be expanded a strip at a time, and a zero run cut at the end of
// one strip continues in the next.
struct MrlExpansion {
    const BYTE* Body; // as stored; for the vector loops, descrambled (MrlMapZerosAvx2)
    std::size_t Length;
    std::size_t In = 0;            // next body byte
    BYTE Value = 0;                // the last output byte, delta undone
    std::size_t Run = 0;           // zeros of a run not yet written
    const BYTE* ZeroMap = nullptr; // for the vector loops: where the body's zeros are
};

// How far the vector loops may write past the end of the stretch they are
// asked for: out must have this many bytes to spare after n (what lands there
// is overwritten by the next stretch or never read).
constexpr std::size_t MrlExpandSlack = 128;

// The zero map: bit i set where descrambled body byte i is zero, 8 bits a
// byte, with room for a 64-bit load at the byte of any body position. Made
// in one pass over the body before the planes are expanded, the pass that
// also writes the body descrambled (the plain body: length bytes, then
// MrlPlainSlack spare) for the vector loops, which then read body bytes as
// they are.
inline std::size_t MrlZeroMapSize(std::size_t length) {
    return (length + 31) / 32 * 4 + 8;
}

constexpr std::size_t MrlPlainSlack = 32;

// Writes the next n bytes of the decoded plane data into out, eight body
// bytes at a time; writes nothing past out + n.
void MrlExpandPortable(MrlExpansion& x, BYTE* out, std::size_t n);
// Passes over the next n bytes of the decoded plane data without writing them.
void MrlSkipPortable(MrlExpansion& x, std::size_t n);

// The vector loops are built for AVX2 function by function and run only where
// the processor has it.
#if defined(__x86_64__)
#define MRL_VECTOR_LOOPS 1

#define MRL_AVX2 __attribute__((target("avx2")))

// 32 bytes from p or to p, unaligned: for these loops and the interleave's.
MRL_AVX2 static inline __m256i Load256(const BYTE* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

MRL_AVX2 static inline void Store256(BYTE* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// Writes the body descrambled into plain (length bytes, then MrlPlainSlack
// spare) and its zero map into map (MrlZeroMapSize(length) bytes).
MRL_AVX2 void MrlMapZerosAvx2(const BYTE* body, std::size_t length, BYTE* map, BYTE* plain);
// MrlExpandPortable over the plain body and its zero map, 32 body bytes at a
// time; out needs MrlExpandSlack bytes to spare after n.
MRL_AVX2 void MrlExpandAvx2(MrlExpansion& x, BYTE* out, std::size_t n);
// MrlSkipPortable over the plain body, 32 body bytes at a time.
MRL_AVX2 void MrlSkipAvx2(MrlExpansion& x, std::size_t n);
#endif
