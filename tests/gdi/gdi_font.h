// Helpers for the GDI tests: the engine's UI font arguments and the face file
// fontconfig resolves, read directly for its metrics.
#pragma once

#include "platform/gdi.h"

#include <string>

// "ＭＳ ゴシック" in code page 932.
constexpr const char* MsGothic = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";

// A font as the engine creates its UI fonts, em pixels high.
inline HFONT CreateUiFont(int em) {
    return CreateFontA(-em, 0, 0, 0, FW_MEDIUM, 0, 0, 0, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_CHARACTER_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                       MsGothic);
}

struct FaceMetrics {
    int unitsPerEm = 0;
    int winAscent = 0;
    int winDescent = 0;
};

// The file fontconfig gives for a family, and its head and OS/2 values read
// straight from the sfnt tables. Returns false when not found.
bool ReadFaceMetrics(const std::string& family, std::string& file, FaceMetrics& metrics);
