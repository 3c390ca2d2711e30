// The scrambled form of script files.
#include "script/script_scramble.h"

int IsScrambledScript(const std::uint8_t* bytes, int length) {
    return length > 2 && bytes[0] == 'R' && bytes[1] == 'y';
}

int ScrambledSize(int length) {
    return 2 + length + length / ScrambleGroup;
}

void ScrambleScript(const std::uint8_t* code, int length, std::uint8_t* out) {
    out[0] = 'R';
    out[1] = 'y';
    int o = 2;
    std::uint8_t key = ScrambleSeed;
    std::uint8_t sum = 0;
    for (int i = 0; i < length; ++i) {
        sum = static_cast<std::uint8_t>(sum + code[i]);
        out[o++] = code[i] ^ key;
        key = static_cast<std::uint8_t>(key + ScrambleStep);
        if ((i + 1) % ScrambleGroup == 0) {
            out[o++] = sum ^ key;
            key = static_cast<std::uint8_t>(key + ScrambleStep);
        }
    }
}

std::size_t DescrambleScriptPart(ScriptDescrambler& state, const std::uint8_t* bytes, std::size_t n,
                                 std::uint8_t* code) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t byte = bytes[i] ^ state.Key;
        state.Key = static_cast<std::uint8_t>(state.Key + ScrambleStep);
        if (state.InGroup == ScrambleGroup) {
            if (byte != state.Sum) {
                state.Ok = 0;
                state.BadCheck = byte;
                state.BadSum = state.Sum;
            }
            state.InGroup = 0;
            continue;
        }
        if (code) code[out] = byte;
        ++out;
        state.Sum = static_cast<std::uint8_t>(state.Sum + byte);
        ++state.InGroup;
    }
    return out;
}

std::uint64_t ScrambledCodeLength(std::uint64_t size) {
    if (size <= 2) return 0;
    const std::uint64_t body = size - 2;
    return body / (ScrambleGroup + 1) * ScrambleGroup + body % (ScrambleGroup + 1);
}

int DescrambleScript(const std::uint8_t* file, int length, std::uint8_t* code, int* codeLength,
                     int* badCheck, int* badSum) {
    ScriptDescrambler state;
    std::size_t n = length > 2 ? DescrambleScriptPart(state, file + 2,
                                                      static_cast<std::size_t>(length - 2), code)
                               : 0;
    *codeLength = static_cast<int>(n);
    if (!state.Ok) {
        *badCheck = state.BadCheck;
        *badSum = state.BadSum;
    }
    return state.Ok;
}
