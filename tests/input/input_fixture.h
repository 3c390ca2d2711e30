// What the input tests share: a game folder in a fresh temporary directory
// (layout file and frame images made by the project's own tools), one real
// window with its display and the real window procedure for the whole
// program, and SDL events pushed into the real event path.
#pragma once

#include "platform/types.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

class InputTest : public ::testing::Test {
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    static std::string Root;

    // Reads a layout of the test's own into the tables: the text's button and
    // panel chunks (sdlayout's language) after a cursor frame and wait marks.
    void UseLayout(const std::string& buttonsAndPanels);
    // Makes the assembled text the running script, at position 0.
    void Install(const std::string& text);
    // Dispatches every waiting message, then runs idle passes of the loop.
    void Pass(int idlePasses = 4);
    // Runs idle passes until the wait state is reached (at most 200).
    bool PassUntil(int waitState);
    // n ticks of the timer, on this thread.
    void Ticks(int n);

    // Events through SDL's queue, at window coordinates.
    void Push(SDL_Event event);
    void MouseMove(int x, int y);
    void MouseButton(bool down, Uint8 button, int x, int y);
    void Click(int x, int y);      // left press and release
    void RightClick(int x, int y); // right press and release
    void Key(bool down, SDL_Keycode key, bool repeat = false, Uint16 mod = 0);
    void Focus(bool gained);
    void CloseButton();
    // A click at the centre of the menu bar's top-level item k, or of item k
    // of the open pop-up.
    void ClickMenuItem(bool popup, int k);

    // The window's presented pixels (0xRRGGBB, row 0 at the top): the
    // offscreen surface keeps what the last present put there.
    std::vector<DWORD> Presented();

    Uint32 WindowId();
    // After a test closed the window: a new one of the same class with its
    // display, and the quit message that the close posted taken away.
    // Returns the exit code of that quit, -1 when none was posted.
    int ReopenWindow();
};
