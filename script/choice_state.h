// The choice and text-input records that live outside the scene block.
#pragma once

constexpr int ChoiceLineSize = 129; // 128 bytes of text and a terminator
constexpr int StringInputSize = 129;

// A text choice's lines.
extern char ChoiceLines[3][ChoiceLineSize];

// The typed text that goes into a string variable.
struct StringInputState {
    int Active;    // 1 while the player types
    int Target;    // string variable 0-63
    int ByteLimit; // at most this many bytes of text
    char Buffer[StringInputSize];
};

extern StringInputState StringInput;
