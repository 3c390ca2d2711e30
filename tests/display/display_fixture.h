// What the display tests share: a game folder in a fresh temporary directory
// (game_folder.h), its files written by the project's own encoders, and a
// real window.
#pragma once

#include "platform/types.h"
#include "tests/game_folder/game_folder.h"

#include <string>
#include <vector>

// A fresh game folder with an empty SYSTEM folder; the data folders and the
// system file names point into it. Removed by the destructor.
class CTestGame : public CGameFolder {
public:
    CTestGame();
    std::string System; // Root + "/SYSTEM"
    // Writes SYSTEM/<name>.
    void Write(const std::string& name, const std::vector<unsigned char>& bytes);
    // An opaque width x height .mrl picture of one colour (0xRRGGBB).
    void WriteMrl(const std::string& name, DWORD width, DWORD height, DWORD colour);
    // A 24-bit Windows bitmap of width x height; pixel (x, y) is colour(x, y).
    void WriteBmp(const std::string& name, int width, int height, DWORD (*colour)(int, int));
};

// A registered window class over DefWindowProcA and one window of it. Keep it
// to the end of the program: destroying the last OpenGL window unloads Mesa,
// whose remaining allocations the leak checker could then no longer trace.
HWND CreatePlainTestWindow();
