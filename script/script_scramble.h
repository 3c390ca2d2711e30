// The scrambled form of script files: the magic "Ry", then every byte XORed
// with a rolling key, with a check byte after each group of 16 data bytes.
// The loader and the assembler both use these, so they always agree.
#pragma once

#include <cstddef>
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

// The same a part at a time, for a file read in blocks: where descrambling
// stands after the bytes passed so far (the magic excluded).
struct ScriptDescrambler {
    std::uint8_t Key = ScrambleSeed;
    std::uint8_t Sum = 0; // of every data byte so far, never reset
    int InGroup = 0;      // data bytes since the last check byte
    int Ok = 1;           // 0 once a check byte did not match
    int BadCheck = 0;     // the last mismatching pair, as for DescrambleScript
    int BadSum = 0;
};
// Descrambles the next n bytes of the file into code (the data bytes only;
// code may be bytes itself, or NULL to check the bytes without keeping
// them) and returns the number of data bytes.
std::size_t DescrambleScriptPart(ScriptDescrambler& state, const std::uint8_t* bytes, std::size_t n,
                                 std::uint8_t* code);
// The bytecode length of a scrambled file of size bytes (magic included).
std::uint64_t ScrambledCodeLength(std::uint64_t size);
