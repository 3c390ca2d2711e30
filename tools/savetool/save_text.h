// Save files as readable text and back: every field of the record on a line
// of its own with its offset, name and value,
//
//   kind game
//   @0000 title "At the gate"
//   @0320 shown_background_x 10
//   @2048 flags[0] 0x80
//
// Text fields are quoted UTF-8, stored as Shift-JIS (code page 932); \xNN
// is one raw byte, and a field whose bytes are no clean Shift-JIS is shown
// in \xNN form. Reading takes the same lines in any order; the offsets and
// the comments after # are ignored, and a field not named is 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The text of a save file's bytes (a game save or the system data, told by
// its size). includeZero 0 leaves out fields that are 0 or empty. Returns 1,
// or 0 with the reason in *error (a size that is neither record's).
int SaveFileToText(const std::vector<std::uint8_t>& file, int includeZero, std::string* text,
                   std::string* error);

// The save file for such a text. Returns 1, or 0 with the line and reason in
// *error.
int TextToSaveFile(const std::string& text, std::vector<std::uint8_t>* file, std::string* error);
