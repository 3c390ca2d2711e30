// The scrambled form of script files.
#include "script/script_scramble.h"

int IsScrambledScript(const std::uint8_t* bytes, int length) {
    return length > 2 && bytes[0] == 'R' && bytes[1] == 'y';
}

int ScrambledSize(int length) {
    // 40 bytes of bytecode give 2 + 40 + 2 = 44: two full groups have a check byte, the last 8
    // bytes none.
    return 2 + length + length / ScrambleGroup;
}

void ScrambleScript(const std::uint8_t* code, int length, std::uint8_t* out) {
    out[0] = 'R';
    out[1] = 'y';
    int o = 2;
    std::uint8_t key = ScrambleSeed;
    std::uint8_t sum = 0;
    for (int i = 0; i < length; ++i) {
        // The sum runs over the plain bytes and is not reset between groups, so each check byte
        // covers all the bytecode before it.
        sum = static_cast<std::uint8_t>(sum + code[i]);
        out[o++] = code[i] ^ key;
        key = static_cast<std::uint8_t>(key + ScrambleStep);
        if ((i + 1) % ScrambleGroup == 0) {
            out[o++] = sum ^ key;
            key = static_cast<std::uint8_t>(key + ScrambleStep);
        }
    }
}

// Parts may split a group anywhere, since key, sum and place in the group are carried over in
// state; they must be passed in file order.
std::size_t DescrambleScriptPart(ScriptDescrambler& state, const std::uint8_t* bytes, std::size_t n,
                                 std::uint8_t* code) {
    // The state in locals, and the data bytes of a group in a loop of their
    // own: this runs over every byte of a file that may be gigabytes long.
    std::uint8_t key = state.Key;
    std::uint8_t sum = state.Sum;
    int inGroup = state.InGroup;
    std::size_t out = 0;
    std::size_t i = 0;
    while (i < n) {
        // A full group's check byte is taken on the next turn of the loop, so it may be the first
        // byte of the next part.
        if (inGroup == ScrambleGroup) {
            std::uint8_t check = bytes[i++] ^ key;
            key = static_cast<std::uint8_t>(key + ScrambleStep);
            if (check != sum) {
                state.Ok = 0;
                state.BadCheck = check;
                state.BadSum = sum;
            }
            inGroup = 0;
            continue;
        }
        // Stops at the end of the group or of the part, whichever comes first.
        std::size_t take = static_cast<std::size_t>(ScrambleGroup - inGroup);
        if (take > n - i) take = n - i;
        for (std::size_t k = 0; k < take; ++k) {
            // The byte is read before code is written, and out never runs ahead of i, which is
            // what lets code be bytes itself.
            std::uint8_t byte = bytes[i + k] ^ key;
            key = static_cast<std::uint8_t>(key + ScrambleStep);
            sum = static_cast<std::uint8_t>(sum + byte);
            if (code) code[out + k] = byte;
        }
        i += take;
        out += take;
        inGroup += static_cast<int>(take);
    }
    state.Key = key;
    state.Sum = sum;
    state.InGroup = inGroup;
    return out;
}

std::uint64_t ScrambledCodeLength(std::uint64_t size) {
    if (size <= 2) return 0;
    const std::uint64_t body = size - 2;
    // For size 44 the body is 42: two whole groups of 17 give 32 data bytes and the remaining 8
    // are all data, 40 in all.
    return body / (ScrambleGroup + 1) * ScrambleGroup + body % (ScrambleGroup + 1);
}

int DescrambleScript(const std::uint8_t* file, int length, std::uint8_t* code, int* codeLength,
                     int* badCheck, int* badSum) {
    ScriptDescrambler state;
    std::size_t n = length > 2 ? DescrambleScriptPart(state, file + 2,
                                                      static_cast<std::size_t>(length - 2), code)
                               : 0;
    *codeLength = static_cast<int>(n);
    // The two outputs are left untouched when every check matched.
    if (!state.Ok) {
        *badCheck = state.BadCheck;
        *badSum = state.BadSum;
    }
    return state.Ok;
}
