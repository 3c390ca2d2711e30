// The scrambled form of script files: the magic "Ry", then every byte XORed
// with a rolling key, with a check byte after each group of 16 data bytes.
// The loader and the assembler both use these, so they always agree.
#pragma once

#include <cstdint>

// The rolling key starts at ScrambleSeed and advances by ScrambleStep (mod
// 256) after every byte after the magic, data and check bytes alike.
constexpr std::uint8_t ScrambleSeed = 0xA7;
constexpr std::uint8_t ScrambleStep = 0x3B;
constexpr int ScrambleGroup = 16; // data bytes per check byte

// 1 when a file of these bytes is in the scrambled form: longer than 2 bytes
// and starting with "Ry".
int IsScrambledScript(const std::uint8_t* bytes, int length);

// Size of the scrambled file for length bytes of bytecode. A trailing group
// shorter than 16 bytes has no check byte.
int ScrambledSize(int length);

// Writes the scrambled file for code into out (ScrambledSize(length) bytes).
void ScrambleScript(const std::uint8_t* code, int length, std::uint8_t* out);

// Descrambles a scrambled file (magic included) into code, which must hold
// at least length bytes; *codeLength receives the bytecode length. Returns 1
// when every check byte matched; otherwise 0, with the last mismatching pair
// (the check byte as stored, then the running sum) in *badCheck and *badSum.
// Descrambling goes on to the end either way.
int DescrambleScript(const std::uint8_t* file, int length, std::uint8_t* code, int* codeLength,
                     int* badCheck, int* badSum);
