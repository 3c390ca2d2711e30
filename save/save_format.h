// The save files' format constants, shared by the engine and tools/savetool:
// the stream's scrambling key and check bytes, and the record sizes.
#pragma once

#include <cstddef>
#include <cstdint>

// The rolling key starts at SaveStreamSeed and advances by SaveStreamStep
// (modulo 256) after every data byte and every check byte.
constexpr std::uint8_t SaveStreamSeed = 0x5C;
constexpr std::uint8_t SaveStreamStep = 0x2B;
// A check byte follows the 16th data byte and then every 256 more: the
// stream's byte counter is 8 bits wide and never reset inside a file.
constexpr int SaveStreamFirstCheck = 16;

// Data bytes of the two records, before the stream adds its check bytes.
constexpr std::size_t SaveRecordSize = 7256;
constexpr std::size_t SystemDataSize = 161920;

// Bytes on disk for n data bytes: n plus one check byte after data byte 16,
// 272, 528, ...
constexpr std::size_t SaveStreamFileSize(std::size_t n) {
    return n < SaveStreamFirstCheck ? n : n + (n - SaveStreamFirstCheck) / 256 + 1;
}

constexpr std::size_t SaveRecordFileSize = SaveStreamFileSize(SaveRecordSize);
constexpr std::size_t SystemDataFileSize = SaveStreamFileSize(SystemDataSize);
static_assert(SaveRecordFileSize == 7285);
static_assert(SystemDataFileSize == 162553);
