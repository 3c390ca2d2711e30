// What the save tests share: a temporary game folder with its SAVE folder,
// fresh game and system values, and the raw bytes of a slot's file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// Resets the values a save holds (variables, flags, strings, glossary,
// Gosub stack, scene, music request, options) to zero; safe while the tick
// runs.
void ClearSavedValues();

// The bytes of a file ({} when it cannot be read), and writing them back.
std::vector<std::uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// The names of the temporary files of the whole-file writes in folder (every
// name holding ".tmp"), sorted; {} when there are none.
std::vector<std::string> TemporaryFiles(const std::string& folder);

// The data bytes of a stream file, decoded from the format's own words (the
// key starts at the seed, advances by the step after every byte; a check byte
// after data byte 16, 272, 528...); *checksOk is 0 when a check byte failed.
std::vector<std::uint8_t> DecodeStreamFile(const std::vector<std::uint8_t>& file, int* checksOk);
// The file for data bytes, made the same way.
std::vector<std::uint8_t> EncodeStreamFile(const std::vector<std::uint8_t>& data);

class SaveFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The host path of slot's file.
    std::string SlotPath(int slot) const;

    std::string Folder; // the game folder; SAVE is created by the first write
};
