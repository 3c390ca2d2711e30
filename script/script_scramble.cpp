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

int DescrambleScript(const std::uint8_t* file, int length, std::uint8_t* code, int* codeLength,
                     int* badCheck, int* badSum) {
    int ok = 1;
    int n = 0;
    int inGroup = 0;
    std::uint8_t key = ScrambleSeed;
    std::uint8_t sum = 0;
    for (int i = 2; i < length; ++i) {
        std::uint8_t byte = file[i] ^ key;
        key = static_cast<std::uint8_t>(key + ScrambleStep);
        if (inGroup == ScrambleGroup) {
            if (byte != sum) {
                ok = 0;
                *badCheck = byte;
                *badSum = sum;
            }
            inGroup = 0;
            continue;
        }
        code[n++] = byte;
        sum = static_cast<std::uint8_t>(sum + byte);
        ++inGroup;
    }
    *codeLength = n;
    return ok;
}
