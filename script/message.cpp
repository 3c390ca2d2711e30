// Message text, speaker, text objects, the system bars switch and the page end.
#include "script/message.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/shared_int.h"
#include "save/save_slots.h"
#include "script/backlog.h"
#include "script/interpreter.h"
#include "script/links.h"
#include "script/opcodes.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "shell/startup.h"

TextObject TextObjectTable[TextObjectCount];

namespace {

constexpr int ExpansionSize = 260;
constexpr int MessageLineText = MessageLineSize - 1; // 128 bytes of text
constexpr int PixelsPerByte = 13;

// The message layout's lead-byte test: high four bits 8, 9 or E. (The
// history copy uses the code page's own lead bytes.)
bool IsMessageLead(unsigned char byte) {
    int high = byte >> 4;
    return high == 0x8 || high == 0x9 || high == 0xE;
}

// Appends bytes to the expansion, cut on a whole character so that the
// buffer always keeps room for its terminator.
struct Expansion {
    char Text[ExpansionSize];
    int Length = 0;
    bool Full = false;

    void Append(const char* bytes, int n) {
        for (int i = 0; i < n && !Full; ++i) {
            int size = IsMessageLead(static_cast<unsigned char>(bytes[i])) && i + 1 < n ? 2 : 1;
            if (Length + size > ExpansionSize - 1) {
                Full = true;
                break;
            }
            std::memcpy(Text + Length, bytes + i, size);
            Length += size;
            i += size - 1;
        }
        Text[Length] = 0;
    }
};

// Replaces the reference whose inner bytes are given by its value.
void ExpandReference(Expansion& out, const unsigned char* inner, int n) {
    char digits[64];
    int count = 0;
    bool isString = false;
    for (int i = 0; i < n; ++i) {
        if (inner[i] == 'S' || inner[i] == 's')
            isString = true;
        else if (count < static_cast<int>(sizeof(digits)) - 1)
            digits[count++] = static_cast<char>(inner[i]);
    }
    digits[count] = 0;
    long index = std::strtol(digits, nullptr, 0);
    if (isString) {
        if (index >= 0 && index < StringVariableCount) {
            const char* value = StringVariableTable[index];
            out.Append(value, static_cast<int>(strnlen(value, StringVariableSize - 1)));
        }
    } else if (index >= 0 && index < VariableCount) {
        char number[16];
        int length = std::snprintf(number, sizeof(number), "%d", VariableTable[index]);
        out.Append(number, length);
    }
}

// Expands the variable references of a script text into out.
void ExpandText(const unsigned char* text, int n, Expansion& out) {
    out.Length = 0;
    out.Full = false;
    out.Text[0] = 0;
    for (int i = 0; i < n && !out.Full;) {
        unsigned char byte = text[i];
        if (IsMessageLead(byte)) {
            int size = i + 1 < n ? 2 : 1;
            out.Append(reinterpret_cast<const char*>(text + i), size);
            i += size;
        } else if (byte == '$') {
            // A reference runs to the next '$'; an unclosed one ends with the text.
            int start = ++i;
            while (i < n && text[i] != '$') i += IsMessageLead(text[i]) && i + 1 < n ? 2 : 1;
            int end = i < n ? i : n;
            ExpandReference(out, text + start, end - start);
            if (i < n) ++i; // the closing '$'
        } else {
            out.Append(reinterpret_cast<const char*>(text + i), 1);
            ++i;
        }
    }
}

// Drops line 0 and moves lines 1 and 2 up with their widths.
void ScrollMessageLines() {
    MessageState& m = Scene.Message;
    std::memcpy(m.MessageLines[0], m.MessageLines[1], MessageLineSize);
    std::memcpy(m.MessageLines[1], m.MessageLines[2], MessageLineSize);
    std::memset(m.MessageLines[2], 0, MessageLineSize);
    m.RevealWidths[0] = m.RevealWidths[1];
    m.RevealWidths[1] = m.RevealWidths[2];
    m.RevealWidths[2] = 0;
}

void EmptyMessageLines() {
    std::memset(Scene.Message.MessageLines, 0, sizeof(Scene.Message.MessageLines));
}

// Lays one piece of message text into the lines, scrolling a full window
// first; returns the line the piece ended on, with the link markup state that
// line began in in *lastLineMarkup.
int LayOutPiece(const unsigned char* text, int n, int e, int* lastLineMarkup) {
    *lastLineMarkup = MessageRun.LinkMarkup;
    MessageState& m = Scene.Message;
    if (m.LinesInUse >= 3) {
        ScrollMessageLines();
        m.LinesInUse = 2;
    }
    if (n == 0) {
        m.LinesInUse = 0;
        EmptyMessageLines();
        PageLinks.Count = 0;
        Scene.Display.MessageWindowShown = 0;
        Scene.Display.MessageTextShown = 0;
        AddBacklogEntry(BacklogText, " ", 0);
        return 0;
    }
    if (m.LinesInUse == 0) AddBacklogEntry(BacklogSpeaker, m.SpeakerName, 0);

    Expansion expanded;
    ExpandText(text, n, expanded);
    Scene.Display.MessageWindowShown = 1;
    Scene.Display.MessageTextShown = 1;

    int line = m.LinesInUse;
    int column = 0;
    int uncounted = 0;
    std::uint16_t& markup = MessageRun.LinkMarkup;
    // Every line a line break ends goes to the history, whichever line it
    // is on, read from the link markup state it began in.
    int lineMarkup = markup;
    for (int i = 0; i < expanded.Length; ++i) {
        unsigned char byte = static_cast<unsigned char>(expanded.Text[i]);
        if (byte == '\r' || byte == '\n') {
            AddBacklogEntry(BacklogText, m.MessageLines[line], lineMarkup);
            if (line == 2)
                ScrollMessageLines();
            else
                ++line;
            column = 0;
            uncounted = 0;
            lineMarkup = markup;
            continue;
        }
        char* row = m.MessageLines[line];
        if (IsMessageLead(byte) && i + 1 < expanded.Length) {
            if (markup == LinkInTarget) uncounted += 2;
            // A character that no longer fits the line is dropped whole.
            if (column + 2 <= MessageLineText) {
                row[column] = expanded.Text[i];
                row[column + 1] = expanded.Text[i + 1];
                column += 2;
                row[column] = 0;
                m.RevealWidths[line] = (column - uncounted) * e * PixelsPerByte;
            }
            ++i;
            continue;
        }
        if (markup == LinkOutside) {
            if (byte == '~') {
                markup = LinkInWord;
                ++uncounted;
            }
        } else {
            if (markup == LinkInTarget) ++uncounted;
            if (byte == '=') {
                ++uncounted;
                markup = LinkInTarget;
            } else if (byte == '~') {
                markup = LinkOutside;
            }
        }
        if (column + 1 <= MessageLineText) {
            row[column++] = static_cast<char>(byte);
            row[column] = 0;
            m.RevealWidths[line] = (column - uncounted) * e * PixelsPerByte;
        }
    }
    *lastLineMarkup = lineMarkup;
    return line;
}

} // namespace

int RevealUnit() {
    return ((400 - 4 * Settings.TextSpeed) * MessageRun.SpeedFactor) / 32;
}

void OpShowMessage() {
    if (Script.LabelSearch) {
        SkipString();
        return;
    }
    MessageState& m = Scene.Message;
    int startCount = m.LinesInUse;
    int e = RevealUnit();
    int n = FetchU8();
    const unsigned char* text = Script.Buffer + Script.Position;
    Script.Position += n;
    int lastLineMarkup = LinkOutside;
    for (;;) {
        int line = LayOutPiece(text, n, e, &lastLineMarkup);
        m.LinesInUse = line + 1;
        if (MessageRun.LinkMarkup == LinkOutside) break;
        // The text ended inside a link: the next instruction's text goes on
        // in a new line, as long as that instruction is a message too.
        // Otherwise the link ends with this text: left open, it would make
        // every later message a continuation of this one.
        int at = Script.Position;
        if (at >= Script.Length || Script.Buffer[at] != 0x00 ||
            InstructionLength(Script.Buffer, Script.Length, at) < 0) {
            MessageRun.LinkMarkup = LinkOutside;
            break;
        }
        AddBacklogEntry(BacklogText, m.MessageLines[line], lastLineMarkup);
        Script.Position = at + 1;
        n = FetchU8();
        text = Script.Buffer + Script.Position;
        Script.Position += n;
    }
    if (Script.ClickSkip) {
        SharedStore(MessageRun.RevealTotal, 0);
        SharedStore(MessageRun.RevealRemaining, 0);
    } else {
        int remaining = (m.LinesInUse - startCount) * e;
        SharedStore(MessageRun.RevealTotal, m.LinesInUse * e);
        SharedStore(MessageRun.RevealRemaining, remaining > 0 ? remaining : 0);
    }
    MessageRun.LinesShown = m.LinesInUse;
    MessageRun.RevealLine = 0;
    MessageRun.RevealColumn = 0;
    MessageRun.RevealLineCount = 0;
    AddBacklogEntry(BacklogText, m.MessageLines[m.LinesInUse - 1], lastLineMarkup);
    if (m.SpeakerName[0]) Scene.Display.SpeakerPlateShown = 1;
    TextLayerDirty = 1;
    Script.WaitState = WaitTimer;
}

void OpSetSpeaker() {
    if (Script.LabelSearch) {
        SkipString();
        return;
    }
    int n = FetchU8();
    const unsigned char* text = Script.Buffer + Script.Position;
    Script.Position += n;
    MessageState& m = Scene.Message;
    std::memset(m.SpeakerName, 0, sizeof(m.SpeakerName));
    EmptyMessageLines();
    m.LinesInUse = 0;
    if (n == 0) {
        Scene.Display.SpeakerPlateShown = 0;
    } else {
        Scene.Display.SpeakerPlateShown = 1;
        Expansion expanded;
        ExpandText(text, n, expanded);
        Scene.Display.MessageWindowShown = 1;
        Scene.Display.MessageTextShown = 1;
        int o = 0;
        for (int i = 0; i < expanded.Length; ++i) {
            char byte = expanded.Text[i];
            if (byte == '\r' || byte == '\n') {
                char next = i + 1 < expanded.Length ? expanded.Text[i + 1] : 0;
                if ((next == '\r' || next == '\n') && next != byte)
                    ++i; // a CR LF or LF CR pair is one break
                o = 0;
                m.SpeakerName[0] = 0;
                continue;
            }
            if (o < SpeakerNameSize - 1) m.SpeakerName[o++] = byte;
            m.SpeakerName[o] = 0;
        }
        if (std::strcmp(m.SpeakerName, "*") == 0) {
            m.SpeakerName[0] = 0;
            Scene.Display.SpeakerPlateShown = 0;
        }
    }
    TextLayerDirty = 1;
}

void OpSetTextSpeed() {
    int factor = FetchU8();
    if (Script.LabelSearch) return;
    MessageRun.SpeedFactor = factor;
}

void OpPlaceTextObject() {
    int slot = FetchU8();
    int x = SignExtend16(FetchU16());
    int y = SignExtend16(FetchU16());
    int variable = SignExtend16(FetchU16());
    if (Script.LabelSearch) return;
    // Only "off" and the string variables that exist are kept.
    if (slot < TextObjectCount && variable >= -1 && variable < StringVariableCount)
        TextObjectTable[slot] = TextObject{variable, x, y};
    TextLayerDirty = 1;
}

void OpShowSystemBars() {
    int on = FetchU8();
    if (Script.LabelSearch) return;
    if (on == 0) {
        Scene.Display.SystemBars = 0;
        ButtonsShown = 0;
    } else {
        Scene.Display.SystemBars = 1;
    }
}

void OpClearMessage() {
    int hide = FetchU8();
    if (Script.LabelSearch) return;
    PageLinks.Count = 0;
    Scene.Message.LinesInUse = 0;
    EmptyMessageLines();
    // Drop voice entries that no text line followed, with the lines above them.
    while (BacklogRing.Last != BacklogRing.View + 1 && BacklogRing.Last > 0) {
        BacklogEntry& before = BacklogRing.Entry(BacklogRing.Last - 1);
        if (before.Type != BacklogVoice) break;
        std::memset(&before, 0, sizeof(before));
        --BacklogRing.Last;
    }
    if (hide) {
        Scene.Display.MessageWindowShown = 0;
        Scene.Display.MessageTextShown = 0;
        ButtonsShown = 0;
    }
    TextLayerDirty = 1;
}

namespace {

// Appends the page's links that the glossary does not know yet.
void RecordPageLinks() {
    std::uint32_t count = PageLinks.Count;
    if (count > static_cast<std::uint32_t>(PageLinkCount)) count = PageLinkCount;
    for (std::uint32_t i = 0; i < count; ++i) {
        const LinkRecord& link = PageLinks.Records[i];
        if (!link.Label[0]) continue; // a link without a target names no page
        int free = -1;
        bool known = false;
        for (int k = 0; k < GlossaryTableSize; ++k) {
            const LinkRecord& entry = GlossaryTable[k];
            if (!entry.Label[0]) {
                free = k;
                break;
            }
            if (strncmp(entry.File, link.File, LinkFileSize) == 0 &&
                strncmp(entry.Label, link.Label, LinkLabelSize) == 0) {
                known = true;
                break;
            }
        }
        if (known || free < 0) continue; // a full glossary drops the new link
        LinkRecord& entry = GlossaryTable[free];
        std::memcpy(entry.File, link.File, LinkFileSize);
        entry.File[LinkFileSize - 1] = 0;
        std::memcpy(entry.Label, link.Label, LinkLabelSize);
        entry.Label[LinkLabelSize - 1] = 0;
        std::memcpy(entry.Word, link.Word, LinkWordSize);
        entry.Word[LinkWordSize - 1] = 0;
        WriteSaveFile(0);
    }
}

} // namespace

void OpWaitClick() {
    if (Script.LabelSearch) return;
    Script.ClickSkip = 0;
    AddBacklogEntry(BacklogText, " ", 0);
    Script.WaitState = WaitClick;
    Script.ClickWait = 1;
    RecordPageLinks();
}
