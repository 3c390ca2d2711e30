// The two save records as their fields, and their byte layouts: a game save
// (SaveRecord, 7256 data bytes, slots 1-65) and the system data (SystemData,
// 161,920 data bytes, slot 0). Each layout is one list of fields at fixed
// offsets, little-endian, walked by the encoder, the decoder and
// tools/savetool alike; text fields are Shift-JIS, zero-padded, and a text
// that fills its field has no terminator. Reserved bytes are 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "save/save_format.h"

constexpr int SaveTitleSize = 64;
constexpr int SaveNameSize = 21; // script, layer and background names
constexpr int SaveSpeakerSize = 25;
constexpr int SaveGosubNameSize = 8;
constexpr int SaveGosubEntries = 16;
constexpr int SaveGameVariables = 512;
constexpr int SaveGameStrings = 32;
constexpr int SaveStringSize = 129;
constexpr int SaveMessageLines = 3;
constexpr int SaveMessageText = 128; // byte 128 of each saved line is 0

// The display bits of a game save.
constexpr std::uint32_t SaveBitSpeakerPlate = 1u << 0;
constexpr std::uint32_t SaveBitSaveAllowed = 1u << 1;
constexpr std::uint32_t SaveBitSkipAllowed = 1u << 2;
constexpr std::uint32_t SaveBitSystemButtons = 1u << 3;
constexpr std::uint32_t SaveBitSystemBars = 1u << 4;
constexpr std::uint32_t SaveBitMessageText = 1u << 5;
constexpr std::uint32_t SaveBitMessageWindow = 1u << 6;

struct SavePlacement {
    std::int32_t X;
    std::int32_t Y;
    std::int32_t Alpha;
};

struct SaveGosubEntry {
    char ScriptName[SaveGosubNameSize];
    std::int32_t ReturnPosition;
};

// One game save, field by field (the text fields hold the file's bytes as
// they stand: not necessarily terminated).
struct SaveRecord {
    char Title[SaveTitleSize];
    std::uint16_t Year; // modulo 100
    std::uint8_t Month;
    std::uint8_t Day;
    std::uint8_t Hour;
    std::uint8_t Minute;
    std::uint8_t Second;
    std::uint32_t DisplayBits; // SaveBit* values
    std::uint32_t WaveActive;
    std::uint16_t WaveCurrent[4];
    std::uint16_t WaveRemaining;
    std::uint16_t WavePrevious[4];
    std::uint16_t WaveTarget[4];
    char ScriptName[SaveNameSize];
    std::int32_t Position;
    char SpeakerName[SaveSpeakerSize];
    char StagedNames[4][SaveNameSize];
    SavePlacement StagedPlacements[4];
    char StagedBackground[SaveNameSize];
    std::int32_t ShownBackgroundX; // stored behind the staged background's name
    std::int32_t ShownBackgroundY;
    char ShownNames[4][SaveNameSize];
    SavePlacement ShownPlacements[4];
    char ShownBackground[SaveNameSize];
    std::int32_t StagedBackgroundX; // stored behind the shown background's name
    std::int32_t StagedBackgroundY;
    std::uint8_t BgmKind;
    std::uint8_t BgmTrack;
    std::uint32_t GosubDepth;
    SaveGosubEntry Gosub[SaveGosubEntries];
    std::int32_t Variables[SaveGameVariables]; // variables 0-511
    char Strings[SaveGameStrings][SaveStringSize];
    char MessageLines[SaveMessageLines][SaveStringSize];
};

constexpr int SystemVariables = 512; // variables 512-1023
constexpr int SystemFlagBytes = 128; // flag 8k in bit 7 of byte k ... 8k+7 in bit 0
constexpr int SystemGlossaryEntries = 1024;
constexpr int SystemStringBytes = 4096; // strings 32-63 as laid out, 129 bytes each, cut

struct SaveLinkRecord {
    std::int32_t Left;
    std::int32_t Top;
    std::int32_t Right;
    std::int32_t Bottom;
    char Word[64];
    char File[8];
    char Label[64];
};

struct SystemData {
    std::int32_t Variables[SystemVariables];
    std::uint8_t Flags[SystemFlagBytes];
    SaveLinkRecord Glossary[SystemGlossaryEntries];
    char Strings[SystemStringBytes];
};

// The bytes of string variable 32 + k in SystemData::Strings: 129, except
// 97 for the last, which the 4096 bytes cut.
constexpr int SystemStringLength(int k) {
    return SystemStringBytes - k * SaveStringSize < SaveStringSize
               ? SystemStringBytes - k * SaveStringSize
               : SaveStringSize;
}

// Walks every field of a record in layout order. The visitor's
//   Int(name, index, offset, value)          integers (u8, u16, u32, i32)
//   Text(name, index, offset, text, size)    fixed text fields
// are called with index -1 for a lone field, else the field's position in
// its table. R is the record or its const form.
template <typename R, typename V> void VisitSaveRecord(R& r, V& v) {
    v.Text("title", -1, 0, r.Title, SaveTitleSize);
    v.Int("year", -1, 64, r.Year);
    v.Int("month", -1, 66, r.Month);
    v.Int("day", -1, 67, r.Day);
    v.Int("hour", -1, 68, r.Hour);
    v.Int("minute", -1, 69, r.Minute);
    v.Int("second", -1, 70, r.Second);
    v.Int("display_bits", -1, 72, r.DisplayBits);
    v.Int("wave_active", -1, 76, r.WaveActive);
    for (int k = 0; k < 4; ++k) v.Int("wave_current", k, 80 + 2 * k, r.WaveCurrent[k]);
    v.Int("wave_remaining", -1, 88, r.WaveRemaining);
    for (int k = 0; k < 4; ++k) v.Int("wave_previous", k, 92 + 2 * k, r.WavePrevious[k]);
    for (int k = 0; k < 4; ++k) v.Int("wave_target", k, 100 + 2 * k, r.WaveTarget[k]);
    v.Text("script", -1, 108, r.ScriptName, SaveNameSize);
    v.Int("position", -1, 132, r.Position);
    v.Text("speaker", -1, 136, r.SpeakerName, SaveSpeakerSize);
    for (int k = 0; k < 4; ++k) v.Text("staged_layer", k, 161 + 21 * k, r.StagedNames[k], 21);
    for (int k = 0; k < 4; ++k) {
        v.Int("staged_x", k, 248 + 12 * k, r.StagedPlacements[k].X);
        v.Int("staged_y", k, 252 + 12 * k, r.StagedPlacements[k].Y);
        v.Int("staged_alpha", k, 256 + 12 * k, r.StagedPlacements[k].Alpha);
    }
    v.Text("staged_background", -1, 296, r.StagedBackground, SaveNameSize);
    v.Int("shown_background_x", -1, 320, r.ShownBackgroundX);
    v.Int("shown_background_y", -1, 324, r.ShownBackgroundY);
    for (int k = 0; k < 4; ++k) v.Text("shown_layer", k, 328 + 21 * k, r.ShownNames[k], 21);
    for (int k = 0; k < 4; ++k) {
        v.Int("shown_x", k, 412 + 12 * k, r.ShownPlacements[k].X);
        v.Int("shown_y", k, 416 + 12 * k, r.ShownPlacements[k].Y);
        v.Int("shown_alpha", k, 420 + 12 * k, r.ShownPlacements[k].Alpha);
    }
    v.Text("shown_background", -1, 460, r.ShownBackground, SaveNameSize);
    v.Int("staged_background_x", -1, 484, r.StagedBackgroundX);
    v.Int("staged_background_y", -1, 488, r.StagedBackgroundY);
    v.Int("bgm_kind", -1, 492, r.BgmKind);
    v.Int("bgm_track", -1, 493, r.BgmTrack);
    v.Int("gosub_depth", -1, 496, r.GosubDepth);
    for (int k = 0; k < SaveGosubEntries; ++k) {
        v.Text("gosub_script", k, 500 + 12 * k, r.Gosub[k].ScriptName, SaveGosubNameSize);
        v.Int("gosub_position", k, 508 + 12 * k, r.Gosub[k].ReturnPosition);
    }
    for (int k = 0; k < SaveGameVariables; ++k) v.Int("var", k, 692 + 4 * k, r.Variables[k]);
    for (int k = 0; k < SaveGameStrings; ++k)
        v.Text("string", k, 2740 + SaveStringSize * k, r.Strings[k], SaveStringSize);
    for (int k = 0; k < SaveMessageLines; ++k)
        v.Text("message", k, 6868 + SaveStringSize * k, r.MessageLines[k], SaveStringSize);
}

// The same for the system data; the indices are the engine's own (variable
// 512-1023, flag byte 0-127, glossary entry 0-1023, string 32-63).
template <typename R, typename V> void VisitSystemData(R& r, V& v) {
    for (int k = 0; k < SystemVariables; ++k) v.Int("var", 512 + k, 4 * k, r.Variables[k]);
    for (int k = 0; k < SystemFlagBytes; ++k) v.Int("flags", k, 2048 + k, r.Flags[k]);
    for (int k = 0; k < SystemGlossaryEntries; ++k) {
        std::size_t at = 2176 + 152 * static_cast<std::size_t>(k);
        v.Int("link_left", k, at, r.Glossary[k].Left);
        v.Int("link_top", k, at + 4, r.Glossary[k].Top);
        v.Int("link_right", k, at + 8, r.Glossary[k].Right);
        v.Int("link_bottom", k, at + 12, r.Glossary[k].Bottom);
        v.Text("link_word", k, at + 16, r.Glossary[k].Word, 64);
        v.Text("link_file", k, at + 80, r.Glossary[k].File, 8);
        v.Text("link_label", k, at + 88, r.Glossary[k].Label, 64);
    }
    for (int k = 0; k < 32; ++k)
        v.Text("string", 32 + k, 157824 + SaveStringSize * static_cast<std::size_t>(k),
               r.Strings + SaveStringSize * k, SystemStringLength(k));
}

// The record's data bytes (out: SaveRecordSize or SystemDataSize bytes) and
// back. Decoding takes every byte as it stands; the callers check sizes,
// check bytes and values before they use a record.
void EncodeSaveRecord(const SaveRecord& record, std::uint8_t* out);
void DecodeSaveRecord(const std::uint8_t* in, SaveRecord* record);
void EncodeSystemData(const SystemData& data, std::uint8_t* out);
void DecodeSystemData(const std::uint8_t* in, SystemData* data);

// Stores text into a record field of size bytes, zero-padded: at most
// limit bytes of it (and no more than the field holds), up to its first 0.
// With wholeChars the cut never splits a double-byte character.
void StoreSaveText(char* field, std::size_t size, const char* text, std::size_t limit,
                   int wholeChars);
// Takes a record field of size bytes into a text buffer of room bytes:
// always terminated inside the buffer, the rest of it zeroed.
void LoadSaveText(char* text, std::size_t room, const char* field, std::size_t size);
