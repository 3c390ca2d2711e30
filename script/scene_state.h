// The scene state block: everything a scene snapshot and a saved game copy
// whole. One plain block of fixed-width fields without pointers, so it can be
// copied, zeroed and exchanged as bytes.
//
// Fields the 10 ms timer thread also touches (the choice shown flags and time
// limit, the wave-effect remaining ticks, and the reveal remaining ticks of
// MessageRuntime below) are read and written through platform/shared_int.h
// wherever the timer can race.
#pragma once

#include <cstddef>
#include <cstdint>

// The seven display flags at the head of the block, each 0 or 1.
struct DisplayFlags {
    std::int32_t MessageWindowShown;
    std::int32_t SpeakerPlateShown;
    std::int32_t MessageTextShown;
    std::int32_t SystemButtons; // system buttons on the game screen
    std::int32_t SystemBars;    // the frame overlay on the game screen
    std::int32_t ScanBand;
    std::int32_t Flicker;
};

// Layer names: 0-3 staged character layers, 4 staged background, 5-8 shown
// character layers, 9 shown background.
constexpr int LayerNameSize = 22;
constexpr int LayerCount = 10;
constexpr int LayerStagedCharacter = 0;
constexpr int LayerStagedBackground = 4;
constexpr int LayerShownCharacter = 5;
constexpr int LayerShownBackground = 9;

struct LayerPlacement {
    std::int32_t X;
    std::int32_t Y;
    std::int32_t Alpha; // 0-255
};

// The scene's background and four character layers, staged and shown.
struct LayerSet {
    char Names[LayerCount][LayerNameSize];
    std::int32_t StagedBackgroundX;
    std::int32_t StagedBackgroundY;
    std::int32_t ShownBackgroundX;
    std::int32_t ShownBackgroundY;
    LayerPlacement Placements[8]; // 0-3 staged character layers, 4-7 shown ones
};

// A text choice or an image-map choice being offered. Selection also serves
// as the hovered item of the system screens.
struct ChoiceState {
    std::int32_t TextChoiceShown;     // timer thread reads it
    std::int32_t Selection;           // 0 = nothing chosen
    std::int32_t ItemCount;           // text lines or kept hotspots
    std::int32_t TimeLimit;           // ticks, -1 = none; timer thread counts it down
    std::int32_t ImageChoiceShown;    // timer thread reads it
    std::int32_t ImageChoicePrepared; // set up but not yet shown
};

struct HotspotRect {
    std::int32_t Left;
    std::int32_t Top;
    std::int32_t Right;
    std::int32_t Bottom;
};

// One clickable area of an image-map choice.
struct Hotspot {
    std::int32_t Number;    // 1-based position among the instruction's records
    std::int32_t FlagIndex; // -1 = always shown
    HotspotRect Area;       // screen rectangle for hit test and plain highlight
    HotspotRect Normal;     // part in image 0
    HotspotRect Second;     // part in image 1
    HotspotRect Pressed;    // part in image 2
    std::int32_t X1;        // placement: parts are drawn at (X1, Y1)
    std::int32_t Y1;
    std::int32_t X2;
    std::int32_t Y2;
};

constexpr int HotspotTableSize = 256;

// The message window's text: three lines of at most 128 bytes each.
constexpr int MessageLineCount = 3;
constexpr int MessageLineSize = 129;
constexpr int SpeakerNameSize = 27; // 26 bytes and a terminator

struct MessageState {
    std::int32_t LinesInUse; // 0-3
    char SpeakerName[SpeakerNameSize];
    char Reserved0;
    std::int32_t RevealWidths[MessageLineCount]; // in reveal units
    char MessageLines[MessageLineCount][MessageLineSize];
    char Reserved1;
};

constexpr int LabelNameSize = 260;

// The wave effect's parameters and fade.
struct WaveEffect {
    std::uint16_t Current[4];
    std::uint32_t Active;    // 0 or 1
    std::uint16_t Remaining; // fade ticks left; the timer thread counts it down
    std::uint16_t Total;     // fade ticks in all
    std::uint16_t Previous[4];
    std::uint16_t Target[4];
};

struct SceneState {
    DisplayFlags Display;
    LayerSet Layers;
    ChoiceState Choice;
    Hotspot HotspotTable[HotspotTableSize];
    MessageState Message;
    char LabelName[LabelNameSize]; // lower case; the label searched for, or the last passed
    WaveEffect Wave;
};

static_assert(sizeof(DisplayFlags) == 28);
static_assert(sizeof(LayerPlacement) == 12);
static_assert(sizeof(LayerSet) == 332);
static_assert(sizeof(ChoiceState) == 24);
static_assert(sizeof(Hotspot) == 88);
static_assert(sizeof(MessageState) == 432);
static_assert(offsetof(MessageState, RevealWidths) == 32);
static_assert(offsetof(MessageState, MessageLines) == 44);
static_assert(sizeof(WaveEffect) == 32);
static_assert(offsetof(WaveEffect, Remaining) == 12);
static_assert(offsetof(SceneState, Layers) == 28);
static_assert(offsetof(SceneState, Choice) == 360);
static_assert(offsetof(SceneState, HotspotTable) == 384);
static_assert(offsetof(SceneState, Message) == 22912);
static_assert(offsetof(SceneState, LabelName) == 23344);
static_assert(offsetof(SceneState, Wave) == 23604);
static_assert(sizeof(SceneState) == 23636);

extern SceneState Scene;

// Zeroes the whole block. The fields the timer thread also touches are
// cleared through the shared-integer helpers and every other byte plainly,
// so a reset while the timer runs does not race with it.
void ClearSceneState();

// The message state that lives outside the scene block.
constexpr std::uint16_t LinkOutside = 0;  // outside link markup
constexpr std::uint16_t LinkInWord = 1;   // inside a link's shown word
constexpr std::uint16_t LinkInTarget = 2; // inside a link's target

struct MessageRuntime {
    std::uint16_t LinkMarkup; // LinkOutside, LinkInWord or LinkInTarget; survives messages
    std::uint16_t Reserved;
    std::int32_t SpeedFactor;     // in 1/32 units; 32 after a reset
    std::int32_t RevealTotal;     // ticks
    std::int32_t RevealRemaining; // ticks; the timer thread counts it down
    std::int32_t LinesShown;      // lines the reveal covers
    // The message window's reveal progress, reset by every message.
    std::int32_t RevealLine;
    std::int32_t RevealColumn;
    std::int32_t RevealLineCount;
};

extern MessageRuntime MessageRun;
