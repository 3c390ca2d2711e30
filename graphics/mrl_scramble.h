// The rolling XOR key that scrambles the body of every .mrl file. The decoder
// and the encoder share these two values: each body byte, first to last, is
// XORed with the key, and the key then advances by the step, modulo 256.
#pragma once

#include "platform/types.h"

constexpr BYTE MrlScrambleSeed = 0xA7;
constexpr BYTE MrlScrambleStep = 0x3D;

// Scrambling and descrambling are the same operation.
inline void MrlScramble(BYTE* body, std::size_t size) {
    BYTE key = MrlScrambleSeed;
    for (std::size_t i = 0; i < size; ++i) {
        body[i] ^= key;
        key = static_cast<BYTE>(key + MrlScrambleStep);
    }
}
