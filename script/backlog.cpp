// The message history ring.
#include "script/backlog.h"

#include <cstring>

BacklogRingState BacklogRing;

namespace {

// Code page 932 lead bytes.
bool IsCp932Lead(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// Copies a message line without its link markup: only the shown word of a
// link stays. Reads at most 128 bytes and always terminates.
void CopyWithoutMarkup(char* out, const char* text, int inLink) {
    constexpr int MaxRead = 128;
    int state = inLink == 2 ? 2 : inLink ? 1 : 0; // 0 outside, 1 shown word, 2 target
    int o = 0;
    for (int i = 0; i < MaxRead && text[i]; ++i) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        if (IsCp932Lead(byte) && i + 1 < MaxRead && text[i + 1]) {
            if (state != 2) {
                out[o++] = text[i];
                out[o++] = text[i + 1];
            }
            ++i;
            continue;
        }
        if (byte == '~') {
            state = state == 0 ? 1 : 0;
            continue;
        }
        if (byte == '=' && state == 1) {
            state = 2;
            continue;
        }
        if (state != 2) out[o++] = text[i];
    }
    out[o] = 0;
}

} // namespace

void AddBacklogEntry(int type, const char* text, int inLink) {
    if (type == BacklogEmptied || !text || !text[0]) return;
    int index;
    if (BacklogRing.Last >= BacklogSize - 1) {
        // Full: the oldest entry (index 0) is given up and every entry moves
        // down one index; its slot becomes index 999.
        BacklogRing.Start = BacklogRing.Start + 1 == BacklogSize ? 0 : BacklogRing.Start + 1;
        index = BacklogSize - 1;
        BacklogRing.Last = index;
    } else {
        index = ++BacklogRing.Last;
    }
    BacklogEntry& entry = BacklogRing.Entry(index);
    std::memset(&entry, 0, sizeof(entry));
    entry.Type = type;
    switch (type) {
    case BacklogText:
        CopyWithoutMarkup(entry.Text, text, inLink);
        break;
    case BacklogSpeaker:
        std::strncpy(entry.Text, text, 26); // at most 26 bytes and the terminator
        break;
    default:
        std::strncpy(entry.Text, text, 128);
        break;
    }
    BacklogRing.View = BacklogRing.Last;
}
