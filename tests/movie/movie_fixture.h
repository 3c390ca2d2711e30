// Movies for the tests, written by the layer's movie writer: the top half of
// every frame red, the bottom half blue, and a 440 Hz tone.
#pragma once

#include "platform/dshow.h"
#include "platform/dshow/movie_writer.h"

#include <functional>
#include <string>

constexpr int ToneAmplitude = 12000;
constexpr DWORD TopColour = 0xE02020; // 0xRRGGBB
constexpr DWORD BottomColour = 0x2020E0;

// Writes the movie; fails the test on error.
void WriteTestMovie(const std::string& hostPath, const MovieWriterSpec& spec);
// A fresh temporary folder, removed by the destructor.
struct CTempFolder {
    CTempFolder();
    ~CTempFolder();
    std::string Path;
};
// UTF-16 of a UTF-8 host path.
std::u16string Wide(const std::string& utf8);
// Waits up to seconds for done() to hold, polling every 5 ms.
bool WaitFor(double seconds, const std::function<bool()>& done);
