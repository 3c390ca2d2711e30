// The message history.
#pragma once

#include <cstdint>

constexpr int BacklogEmptied = 0;
constexpr int BacklogText = 1;
constexpr int BacklogSpeaker = 2;
constexpr int BacklogVoice = 3;

constexpr int BacklogSize = 1000;
constexpr int BacklogTextSize = 132;

struct BacklogEntry {
    std::int32_t Type; // BacklogText, BacklogSpeaker, BacklogVoice; 0 = emptied
    char Text[BacklogTextSize];
};

struct BacklogRingState {
    BacklogEntry Entries[BacklogSize];
    int Last; // index of the newest entry; 0 = empty history
    int View; // entry the history screen shows at its bottom row
};

extern BacklogRingState BacklogRing;

// Appends one entry. type 1-3; text terminated; inLink 1 when a BacklogText
// begins inside a link's shown word. Type 0 or an empty text append nothing.
void AddBacklogEntry(int type, const char* text, int inLink);
