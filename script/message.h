// Message text, speaker, text objects and the page end.
#pragma once

constexpr int TextObjectCount = 32;

// A free text object: the composer draws string variable StringVariable at
// (X, Y) of the game screen; StringVariable -1 switches it off.
struct TextObject {
    int StringVariable;
    int X;
    int Y;
};

extern TextObject TextObjectTable[TextObjectCount];

// The reveal unit: the ticks one line of the window takes to reveal.
int RevealUnit();
