// The opcode table, one line per opcode. A handler of nullptr means the
// opcode's handler is not built yet: the dispatcher then only passes over its
// operands. To register a handler, put its name on its opcode's line.
#include <cstring>

#include "movie/play_movie.h"
#include "script/choice_opcodes.h"
#include "script/effect_opcodes.h"
#include "script/jumps.h"
#include "script/opcodes.h"
#include "script/scene_opcodes.h"
#include "script/system_opcodes.h"
#include "script/variables.h"
#include "sound/sound_opcodes.h"

namespace {

// clang-format off
const OpcodeEntry Entries[] = {
    // byte  name                      operands  handler              arg handler  args
    {0x00, "ShowMessage",              "s",      OpShowMessage,       nullptr, 0, 0},
    {0x01, "Label",                    "s",      OpLabel,             nullptr, 0, 0},
    {0x02, "SetSpeaker",               "s",      OpSetSpeaker,        nullptr, 0, 0},
    {0x03, "SetTextSpeed",             "b",      OpSetTextSpeed,      nullptr, 0, 0},
    {0x04, "PlaceTextObject",          "biii",   OpPlaceTextObject,   nullptr, 0, 0},
    {0x05, "ShowSystemBars",           "b",      OpShowSystemBars,    nullptr, 0, 0},
    {0x0F, "ClearMessage",             "b",      OpClearMessage,      nullptr, 0, 0},
    {0x10, "WaitClick",                "",       OpWaitClick,         nullptr, 0, 0},
    {0x11, "Wait",                     "w",      OpWait,              nullptr, 0, 0},
    {0x12, "WaitSoundEffect",          "",       OpWaitSoundEffect,   nullptr, 0, 0},
    {0x13, "WaitVoice",                "",       OpWaitVoice,         nullptr, 0, 0},
    {0x14, "WaitIfVoice",              "w",      OpWaitIfVoice,       nullptr, 0, 0},
    {0x1E, "ResetTicks",               "",       OpResetTicks,        nullptr, 0, 0},
    {0x1F, "WaitUntil",                "d",      OpWaitUntil,         nullptr, 0, 0},
    {0x20, "Transition",               "bw",     OpTransition,        nullptr, 0, 0},
    {0x21, "SetBackground",            "iis",    OpSetBackground,     nullptr, 0, 0},
    {0x22, "SetCg",                    "biis",   OpSetCg,             nullptr, 0, 0},
    {0x23, "TransitionParam",          "bww",    OpTransitionParam,   nullptr, 0, 0},
    {0x24, "SetCgAlpha",               "bb",     OpSetCgAlpha,        nullptr, 0, 0},
    {0x27, "PlayMovie",                "s",      OpPlayMovie,         nullptr, 0, 0},
    {0x28, "FillLayers",               "bbbb",   OpFillLayers,        nullptr, 0, 0},
    {0x29, "Quake",                    "bww",    OpQuake,             nullptr, 0, 0},
    {0x2A, "PushTransition",           "bw",     OpPushTransition,    nullptr, 0, 0},
    {0x2B, "WaveEffect",               "bwwww",  OpWaveEffect,        nullptr, 0, 0},
    {0x2C, "SetScanBand",              "b",      OpSetScanBand,       nullptr, 0, 0},
    {0x2D, "SetFlicker",               "b",      OpSetFlicker,        nullptr, 0, 0},
    {0x30, "TextChoice",               "bs",     nullptr,             OpTextChoice, 0, 0},
    {0x31, "ImageChoice",              "bsssh",  nullptr,             OpImageChoice, 1, 0},
    {0x32, "ImageChoicePrepared",      "bsssh",  nullptr,             OpImageChoice, 0, 0},
    {0x33, "ShowImageChoice",          "",       OpShowImageChoice,   nullptr, 0, 0},
    {0x38, "TextChoiceTimed",          "wbs",    nullptr,             OpTextChoice, 1, 0},
    {0x39, "ImageChoiceTimed",         "wbsssh", nullptr,             OpImageChoice, 1, 1},
    {0x3A, "ImageChoicePreparedTimed", "wbsssh", nullptr,             OpImageChoice, 0, 1},
    {0x40, "SetVar",                   "wd",     OpSetVar,            nullptr, 0, 0},
    {0x41, "CopyVar",                  "ww",     OpCopyVar,           nullptr, 0, 0},
    {0x42, "SetString",                "ws",     OpSetString,         nullptr, 0, 0},
    {0x43, "InputString",              "wbs",    OpInputString,       nullptr, 0, 0},
    {0x44, "SlotDateString",           "wb",     OpSlotDateString,    nullptr, 0, 0},
    {0x45, "SlotTimeString",           "wb",     OpSlotTimeString,    nullptr, 0, 0},
    {0x48, "ArithConst",               "bwd",    OpArithConst,        nullptr, 0, 0},
    {0x49, "ArithVar",                 "bww",    OpArithVar,          nullptr, 0, 0},
    {0x4E, "SetFlag",                  "w",      OpSetFlag,           nullptr, 0, 0},
    {0x4F, "ClearFlag",                "w",      OpClearFlag,         nullptr, 0, 0},
    {0x50, "Goto",                     "s",      OpGoto,              nullptr, 0, 0},
    {0x51, "ChoiceJump",               "s",      OpChoiceJump,        nullptr, 0, 0},
    {0x52, "IfVarConst",               "bwds",   OpIfVarConst,        nullptr, 0, 0},
    {0x53, "Gosub",                    "ss",     OpGosub,             nullptr, 0, 0},
    {0x54, "Return",                   "",       OpReturn,            nullptr, 0, 0},
    {0x55, "IfVarVar",                 "bwws",   OpIfVarVar,          nullptr, 0, 0},
    {0x5F, "EndReplay",                "",       OpEndReplay,         nullptr, 0, 0},
    {0x90, "PlayBgm",                  "bb",     OpPlayBgm,           nullptr, 0, 0},
    {0x91, "FadeOutBgm",               "w",      OpFadeOutBgm,        nullptr, 0, 0},
    {0x92, "StopBgm",                  "",       OpStopBgm,           nullptr, 0, 0},
    {0xA0, "PlaySoundEffect",          "bbs",    OpPlaySoundEffect,   nullptr, 0, 0},
    {0xA1, "StopSoundEffect",          "",       OpStopSoundEffect,   nullptr, 0, 0},
    {0xA2, "PlayVoice",                "bws",    OpPlayVoice,         nullptr, 0, 0},
    {0xD0, "OpenCgGallery",            "",       OpOpenCgGallery,     nullptr, 0, 0},
    {0xD1, "OpenMusicRoom",            "",       OpOpenMusicRoom,     nullptr, 0, 0},
    {0xD2, "OpenReplayList",           "",       OpOpenReplayList,    nullptr, 0, 0},
    {0xD3, "OpenConfig",               "",       OpOpenConfig,        nullptr, 0, 0},
    {0xD4, "OpenSaveScreen",           "",       OpOpenSaveScreen,    nullptr, 0, 0},
    {0xE0, "SetOptions",               "wb",     OpSetOptions,        nullptr, 0, 0},
    {0xE1, "DefineCg",                 "bws",    OpDefineCg,          nullptr, 0, 0},
    {0xE2, "DefineReplayScene",        "wwssss", OpDefineReplayScene, nullptr, 0, 0},
    {0xE3, "BindVoiceSwitch",          "bw",     OpBindVoiceSwitch,   nullptr, 0, 0},
    {0xF0, "LoadScript",               "ss",     OpLoadScript,        nullptr, 0, 0},
    {0xF5, "SetEventScript",           "bss",    OpSetEventScript,    nullptr, 0, 0},
    {0xF6, "SnapshotScene",            "",       OpSnapshotScene,     nullptr, 0, 0},
    {0xF7, "RestoreScene",             "",       OpRestoreScene,      nullptr, 0, 0},
    {0xF8, "SaveGame",                 "b",      OpSaveGame,          nullptr, 0, 0},
    {0xF9, "LoadGame",                 "b",      OpLoadGame,          nullptr, 0, 0},
    {0xFA, "AllowLoad",                "b",      OpAllowLoad,         nullptr, 0, 0},
    {0xFB, "Quit",                     "",       OpQuit,              nullptr, 0, 0},
    {0xFC, "OpenLoadScreen",           "",       OpOpenLoadScreen,    nullptr, 0, 0},
    {0xFD, "AllowSave",                "b",      OpAllowSave,         nullptr, 0, 0},
    {0xFE, "AllowSkip",                "b",      OpAllowSkip,         nullptr, 0, 0},
    {0xFF, "ReturnToTitle",            "",       OpReturnToTitle,     nullptr, 0, 0},
};
// clang-format on

constexpr int EntryCount = sizeof(Entries) / sizeof(Entries[0]);
// The count is written out by hand, so adding or removing a table line stops the build until this
// number is changed as well.
static_assert(EntryCount == 77);

// Turns the table into an array with one slot per byte value, so finding an opcode takes one array
// read instead of a scan. The slots point into Entries itself, which lives as long as the program,
// so the pointers handed out stay valid.
struct ByteIndex {
    const OpcodeEntry* Slots[256];
    // The empty initializer sets every slot to nullptr first. Bytes the table does not list keep
    // that value: after 0x05 the table goes on at 0x0F, so slots 0x06 to 0x0E stay null and those
    // opcodes count as unknown.
    ByteIndex() : Slots() {
        // Byte is used as the array index without a check, so each table line must keep it within
        // 0 to 255. If two lines shared a byte, the later one would take the slot, while the
        // search by name would still find both.
        for (const OpcodeEntry& entry : Entries) Slots[entry.Byte] = &entry;
    }
};

// The index is built on the first call and kept from then on. As a local static it is also ready
// for a caller that runs during the start-up of another source file, and the language guarantees
// that it is built only once.
const ByteIndex& Index() {
    static const ByteIndex index;
    return index;
}

} // namespace

const OpcodeEntry* FindOpcode(int byte) {
    // The parameter is an int, so values that fit no slot are turned away before the array read.
    // Callers therefore get nullptr both for a value out of range and for a byte without an entry.
    if (byte < 0 || byte > 255) return nullptr;
    return Index().Slots[byte];
}

// Walks the table from the top and compares whole names, so the cost grows with the table, unlike
// the lookup by byte. The name must be a terminated string, because strcmp reads it unchecked.
const OpcodeEntry* FindOpcodeByName(const char* name) {
    for (const OpcodeEntry& entry : Entries)
        if (std::strcmp(entry.Name, name) == 0) return &entry;
    return nullptr;
}

// Hands out the table itself rather than a copy, so the caller must not free it. The count is
// written without a check and needs a valid pointer.
const OpcodeEntry* OpcodeList(int* count) {
    *count = EntryCount;
    return Entries;
}

// Adds up operand sizes by walking the layout letters, without running anything. PlaceTextObject,
// laid out as "biii", gives 1 + 1 + 2 + 2 + 2 = 8. OpShowMessage uses the -1 result to make sure
// that a following message is complete before it reads on into it.
int InstructionLength(const std::uint8_t* code, int length, int pos) {
    // A position outside the code gives -1 too, so code[pos] below is read only inside the buffer.
    if (pos < 0 || pos >= length) return -1;
    const OpcodeEntry* entry = FindOpcode(code[pos]);
    // This answer is not compared with length: an unknown opcode in the last byte still gives 2,
    // so a caller stepping by the result has to check its new position.
    if (!entry) return 2; // an unknown opcode counts as two bytes
    int at = pos + 1;
    // Remembers the value of the latest b operand, which serves as the record count for an h
    // operand. A layout with h therefore needs its b earlier in the string, as in "wbsssh".
    int lastByte = 0;
    for (const char* op = entry->Operands; *op; ++op) {
        int size = 0;
        // A letter without a case here would count as zero bytes and shift everything after it, so
        // a new layout letter needs its own case.
        switch (*op) {
        case 'b':
            size = 1;
            break;
        case 'w':
        // Both letters take two bytes; the sign of an i operand matters only to the handler that
        // reads it.
        case 'i':
            size = 2;
            break;
        case 'd':
            size = 4;
            break;
        case 's':
            // This size depends on a byte of the code itself, so that byte must be known to exist
            // before it is read. The shared check below would come too late.
            if (at >= length) return -1;
            // The length byte counts as well: a text of 5 bytes takes 6, and an empty one still
            // takes 1.
            size = 1 + code[at];
            break;
        case 'h':
            // With a last b operand of 2 the records take 60 bytes; with 0 they take none and the
            // instruction ends after the strings.
            size = 30 * lastByte;
            break;
        }
        // at never exceeds length here, so the subtraction cannot go negative. An operand that
        // ends exactly at the end of the code is accepted.
        if (size > length - at) return -1;
        // Has to stay between the check above, which proves that the byte exists, and the step
        // below, which moves at past it.
        if (*op == 'b') lastByte = code[at];
        at += size;
    }
    // The opcode byte is included, so a known opcode without operands gives 1 and a walk over the
    // code always moves forward.
    return at - pos;
}
