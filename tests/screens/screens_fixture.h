// What the screen tests share: the small test game (game_folder.h: a layout
// file, system sheet and frame images made by the project's own tools, and
// the file writers) in a fresh temporary directory; one real window with its
// display for the whole program; and the engine state brought back to a
// fresh game screen before each test.
#pragma once

#include "platform/types.h"
#include "tests/game_folder/game_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
