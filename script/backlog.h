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

// The history holds BacklogSize entries at the indices 0-999: index Last is
// the newest entry, lower indices are older ones, and the first entry
// appended to an empty history takes index 1. Once index 999 is in use,
// each append gives up the entry at index 0 and every other entry moves down
// one index. Every reader and writer (the message opcodes, the history
// screen, its voice buttons, the wheel, the save code) reaches an entry by
// its index through Entry(index) and never through Slots: the entries are
// stored as a ring, entry i in Slots[(Start + i) mod BacklogSize], so that an
// append to a full history moves Start by one instead of shifting 999
// entries. Zeroing the whole record empties the history (Start 0).
struct BacklogRingState {
    BacklogEntry Slots[BacklogSize]; // the ring storage; see Entry
    int Start;                       // the slot that holds index 0
    int Last;                        // index of the newest entry; 0 = empty history
    int View;                        // entry the history screen shows at its bottom row

    // The entry at index, taken modulo BacklogSize (so -1 is index 999).
    BacklogEntry& Entry(int index) { return Slots[SlotOf(index)]; }
    const BacklogEntry& Entry(int index) const { return Slots[SlotOf(index)]; }

private:
    int SlotOf(int index) const {
        int slot = index % BacklogSize;
        if (slot < 0) slot += BacklogSize;
        slot += Start;
        return slot >= BacklogSize ? slot - BacklogSize : slot;
    }
};

extern BacklogRingState BacklogRing;

// Appends one entry. type 1-3; text terminated; inLink the link markup state
// a BacklogText begins in: 0 outside a link, 2 inside a link's target, any
// other value inside a link's shown word. Type 0 or an empty text append
// nothing.
void AddBacklogEntry(int type, const char* text, int inLink);
