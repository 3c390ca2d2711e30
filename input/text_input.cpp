// Typed text: one byte at a time from WM_CHAR into the save comment or the
// name input, cut on whole code page 932 characters.
#include "input/text_input.h"

#include "script/choice_state.h"

#include <cstring>

CommentInputState CommentInput = {0, 0, {}, 1};

namespace {

int IsLeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// The length of the longest prefix of text[0, length) that ends on a
// character boundary and holds at most limit bytes.
int WholeCharacters(const char* text, int length, int limit) {
    int i = 0;
    while (i < length) {
        // A lead byte without its trail byte is an unfinished character.
        int width = IsLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
        if (i + width > limit || i + width > length) break;
        i += width;
    }
    return i;
}

} // namespace

int OnCharInput(int code) {
    char* text;
    int limit, room;
    if (CommentInput.Active) {
        text = CommentInput.Text;
        limit = CommentTextLimit;
        room = CommentTextSize;
    } else {
        text = StringInput.Buffer;
        limit = StringInput.ByteLimit;
        room = StringInputSize;
    }
    // The text never outgrows its buffer, whatever limit the script asked.
    if (limit > room - 1) limit = room - 1;
    if (limit < 0) limit = 0;
    text[room - 1] = '\0';
    int length = static_cast<int>(std::strlen(text));
    code &= 0xFF;
    if (code == 8) {
        if (length > 0) {
            // The last character starts after the last boundary before the end.
            int start = 0, i = 0;
            while (i < length) {
                start = i;
                i += IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < length ? 2 : 1;
            }
            text[start] = '\0';
        }
        return 1;
    }
    if (code == 12) {
        text[0] = '\0';
        return 1;
    }
    if (code == 9 || code == 13 || (code >= 16 && code <= 21) || (code >= 23 && code <= 25) ||
        (code >= 27 && code <= 47))
        return 0;
    if (code < 48) return 1;
    if (length < limit) {
        text[length] = static_cast<char>(code);
        text[length + 1] = '\0';
    } else {
        text[WholeCharacters(text, length, limit)] = '\0';
    }
    return 1;
}
