// What the screen tests share: a game folder in a fresh temporary directory
// with a layout file, system sheet and frame images made by the project's own
// tools; one real window with its display for the whole program; and the
// engine state brought back to a fresh game screen before each test.
#pragma once

#include "platform/types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The layout of the test game (screen pixels).
constexpr int WindowX = 32; // panel 2, the message window
constexpr int WindowY = 440;
constexpr int WindowW = 736;
constexpr int WindowH = 130;
constexpr int PlateX = 40; // panel 8, the name plate
constexpr int PlateY = 400;
constexpr int PlateW = 320;
constexpr int PlateH = 40;
constexpr int MarkSize = 16;
constexpr DWORD WindowColour = 0x303030; // Frame0
constexpr DWORD PlateColour = 0x0000C0;  // Frame1
constexpr DWORD MarkColour = 0xFF0000;   // the system sheet

class ScreensTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    // The window needs to exist (pixel tests); the state tests go without.
    static bool WithDisplay;
    static std::string Root;

    // The presented back buffer, row 0 at the top.
    std::vector<DWORD> ReadBack();
    // Makes the assembled text the running script, at position 0.
    void Install(const std::string& text);
    // Runs instructions while the script runs (WaitNone).
    void RunUntilWait(int maxSteps = 1000);
};

// Writes bytes to a file (a failure fails the test).
void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes);
// A rectangle of one colour (0xRRGGBB) in a picture: rows [Top, Bottom),
// columns [Left, Right).
struct PictureBand {
    int Top, Bottom, Left, Right;
    DWORD Colour;
};
// An opaque .mrl picture, black but for its bands (a later band wins).
void WritePicture(const std::string& path, int width, int height,
                  const std::vector<PictureBand>& bands);

// Pixel tests over a read-back frame.
inline DWORD PixelAt(const std::vector<DWORD>& frame, int x, int y) {
    return frame[static_cast<size_t>(y) * 800 + x] & 0xFFFFFF;
}
// 1 when some pixel of the rectangle is bright in all three channels (text).
int HasTextPixels(const std::vector<DWORD>& frame, int left, int top, int right, int bottom);
// The rightmost bright column in the rectangle, -1 for none.
int LastTextColumn(const std::vector<DWORD>& frame, int left, int top, int right, int bottom);
// The number of pixels of the rectangle within 24 of colour in each channel.
int CountColour(const std::vector<DWORD>& frame, int left, int top, int right, int bottom,
                DWORD colour);
