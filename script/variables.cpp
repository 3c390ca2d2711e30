// The script's integer variables, flags and string variables, and the opcodes
// that set, copy, compute and test them.
#include "script/variables.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/win32.h"
#include "save/save_slots.h"
#include "script/interpreter.h"
#include "script/jumps.h"
#include "script/screen_flags.h"
#include "script/script_state.h"

std::int32_t VariableTable[VariableCount];
std::int32_t FlagTable[FlagCount];
char StringVariableTable[StringVariableCount][StringVariableSize];

namespace {

constexpr int TextBufferSize = 256; // a pstr holds at most 255 bytes

int IsLeadByte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

int IsSystemVariable(int index) {
    return index >= FirstSystemVariable && index < VariableCount;
}

int IsSystemString(int index) {
    return index >= FirstSystemString && index < StringVariableCount;
}

// Sets or clears a flag; an index outside the table changes nothing and
// writes nothing.
void StoreFlag(int value) {
    int flag = FetchU16();
    if (Script.LabelSearch || flag >= FlagCount) return;
    FlagTable[flag] = value;
    // The flags belong to the system data: a set or a clear is written through
    // even when the flag had that value already.
    WriteThroughSystemData();
}

// The shared body of the two conditional jumps; the position is at the label.
void JumpIf(int holds) {
    if (!Script.LabelSearch && holds)
        OpGoto();
    else
        SkipString();
}

// Fills a string variable with the date or the time of a save slot.
void StoreSlotString(int time) {
    int index = FetchU16();
    int slot = FetchU8();
    if (Script.LabelSearch) return;
    TextLayerDirty = 1; // text objects may show the string
    if (index >= StringVariableCount || slot < 1 || slot > 10) return;
    char* text = StringVariableTable[index];
    std::memset(text, 0, StringVariableSize);
    const SaveSlotInfo& info = SaveSlotTable[slot];
    if (info.Exists) {
        if (time)
            std::snprintf(text, StringVariableSize, "%2d:%02d", info.Hour, info.Minute);
        else
            std::snprintf(text, StringVariableSize, "%2d/%2d", info.Month, info.Day);
    }
    if (IsSystemString(index)) WriteThroughSystemData();
}

} // namespace

std::int32_t ArithResult(int op, std::int32_t v, std::int32_t x) {
    // Wrap-around arithmetic is done on the unsigned 32-bit values, where it
    // is defined; the conversion back to signed is modular.
    std::uint32_t uv = static_cast<std::uint32_t>(v);
    std::uint32_t ux = static_cast<std::uint32_t>(x);
    int count = static_cast<int>(ux & 31);
    switch (op) {
    case ArithAdd:
        return static_cast<std::int32_t>(uv + ux);
    case ArithSub:
        return static_cast<std::int32_t>(uv - ux);
    case ArithMul:
        return static_cast<std::int32_t>(uv * ux);
    case ArithDiv:
        if (x == 0) return v;
        if (x == -1) return static_cast<std::int32_t>(0u - uv); // INT_MIN / -1 wraps to INT_MIN
        return v / x;
    case ArithMod:
        if (x == 0) return v;
        if (x == -1) return 0; // also for INT_MIN, whose quotient does not fit
        return v % x;
    case ArithShl:
        return static_cast<std::int32_t>(uv << count);
    case ArithShr:
        // Arithmetic shift: the sign bit is copied in.
        return v < 0 ? static_cast<std::int32_t>(~(~uv >> count))
                     : static_cast<std::int32_t>(uv >> count);
    case ArithAnd:
        return static_cast<std::int32_t>(uv & ux);
    case ArithXor:
        return static_cast<std::int32_t>(uv ^ ux);
    case ArithOr:
        return static_cast<std::int32_t>(uv | ux);
    default:
        return v;
    }
}

void ApplyArithmetic(int op, int variable, std::int32_t operand) {
    if (variable < 0 || variable >= VariableCount) return;
    VariableTable[variable] = ArithResult(op, VariableTable[variable], operand);
}

int CompareValues(int op, std::int32_t left, std::int32_t right) {
    switch (op) {
    case CmpEq:
        return left == right;
    case CmpLt:
        return left < right;
    case CmpLe:
        return left <= right;
    case CmpGt:
        return left > right;
    case CmpGe:
        return left >= right;
    case CmpNe:
        return left != right;
    default:
        return 0;
    }
}

std::int32_t GetVariable(int index) {
    return index >= 0 && index < VariableCount ? VariableTable[index] : 0;
}

int GetFlag(int index) {
    return index >= 0 && index < FlagCount ? FlagTable[index] : 0;
}

int StoreStringVariable(int index, const char* text, int length) {
    if (index < 0 || index >= StringVariableCount) return 0;
    // Keep whole characters only: a double-byte character whose trail byte
    // would be byte 129 is left out with it.
    int kept = 0;
    while (kept < length) {
        int size = IsLeadByte(static_cast<unsigned char>(text[kept])) && kept + 1 < length ? 2 : 1;
        if (kept + size > StringVariableMaxText) break;
        kept += size;
    }
    char* target = StringVariableTable[index];
    std::memset(target, 0, StringVariableSize);
    std::memcpy(target, text, kept);
    return 1;
}

void ClearGameValues() {
    std::memset(VariableTable, 0, FirstSystemVariable * sizeof(VariableTable[0]));
    std::memset(StringVariableTable, 0, FirstSystemString * sizeof(StringVariableTable[0]));
}

void WriteThroughSystemData() {
    // WriteSaveFile rescans the save slots itself when it ends. A failure has
    // shown its box there; the values in memory stay changed.
    WriteSaveFile(0);
}

void OpSetVar() {
    int variable = FetchU16();
    std::int32_t value = FetchI32();
    if (Script.LabelSearch || variable >= VariableCount) return;
    VariableTable[variable] = value;
    if (IsSystemVariable(variable)) WriteThroughSystemData();
}

void OpCopyVar() {
    int variable = FetchU16();
    int source = FetchU16();
    if (Script.LabelSearch || variable >= VariableCount) return;
    if (source == RandomSource)
        VariableTable[variable] = EngineRand();
    else if (source < VariableCount)
        VariableTable[variable] = VariableTable[source];
    // A system variable addressed as target is written through even when an
    // unusable source left it unchanged.
    if (IsSystemVariable(variable)) WriteThroughSystemData();
}

void OpSetString() {
    int index = FetchU16();
    char text[TextBufferSize];
    int length = FetchString(text, sizeof(text));
    if (Script.LabelSearch) return;
    if (!StoreStringVariable(index, text, length)) return;
    if (IsSystemString(index)) WriteThroughSystemData();
}

void OpSlotDateString() {
    StoreSlotString(0);
}

void OpSlotTimeString() {
    StoreSlotString(1);
}

void OpArithConst() {
    int op = FetchU8();
    int variable = FetchU16();
    std::int32_t operand = FetchI32();
    if (Script.LabelSearch || variable >= VariableCount) return;
    ApplyArithmetic(op, variable, operand);
    if (IsSystemVariable(variable)) WriteThroughSystemData();
}

void OpArithVar() {
    int op = FetchU8();
    int variable = FetchU16();
    int operandVariable = FetchU16();
    if (Script.LabelSearch || variable >= VariableCount || operandVariable >= VariableCount) return;
    // The operand is read before the variable changes, so v - v gives 0.
    ApplyArithmetic(op, variable, VariableTable[operandVariable]);
    if (IsSystemVariable(variable)) WriteThroughSystemData();
}

void OpSetFlag() {
    StoreFlag(1);
}

void OpClearFlag() {
    StoreFlag(0);
}

void OpIfVarConst() {
    int op = FetchU8();
    int variable = FetchU16();
    std::int32_t value = FetchI32();
    JumpIf(variable < VariableCount && CompareValues(op, VariableTable[variable], value));
}

void OpIfVarVar() {
    int op = FetchU8();
    int variable = FetchU16();
    int second = FetchU16();
    JumpIf(variable < VariableCount && second < VariableCount &&
           CompareValues(op, VariableTable[variable], VariableTable[second]));
}
