// The game folders the tests run the engine on. A CGameFolder is a fresh
// temporary directory whose files the tests write with the project's own
// tools (the layout builder, the image encoder); the small test game is the
// layout and the system images most window tests share; CopySampleGame
// copies the sample game the build installed, as the build made it, whatever
// a player's runs saved into it.
#pragma once

#include "platform/types.h"

#include <string>
#include <vector>

class CGameFolder {
public:
    // A new directory /tmp/brivalte-<tag>-XXXXXX holding the named folders.
    explicit CGameFolder(const std::string& tag,
                         const std::vector<std::string>& folders = {"SYSTEM"});
    // Removes the directory with everything in it.
    ~CGameFolder();
    CGameFolder(const CGameFolder&) = delete;
    CGameFolder& operator=(const CGameFolder&) = delete;

    std::string Root;

    // Points the engine's data folders into the directory and names the system
    // files "System" and "Frame", as the start-up does. 1, or 0 when the data
    // folders cannot be built.
    int Use() const;

    // Files at a path relative to Root; a failure fails the test.
    void Write(const std::string& path, const std::vector<unsigned char>& bytes) const;
    // A layout file built from sdlayout's text.
    void WriteLayout(const std::string& path, const std::string& text) const;
};

// Writes bytes to a file at an absolute path (a failure fails the test).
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
// An opaque .mrl picture of one colour (0xRRGGBB).
void WriteMrl(const std::string& path, DWORD width, DWORD height, DWORD colour);
// A 24-bit Windows bitmap of width x height; pixel (x, y) is colour(x, y).
void WriteBmp(const std::string& path, int width, int height, DWORD (*colour)(int, int));

// The small test game: a one-frame cursor, 32 still wait marks, and panels 0-8
// of which panel 2 is the message window and panel 8 the name plate; every
// other panel is a 10 x 10 piece of frame image 2.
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
// The cursor and the wait marks of the small test game, in sdlayout's text:
// a test's own buttons and panels follow it.
std::string SmallGameCursorsAndMarks();
// The whole layout text of the small test game.
std::string SmallGameLayout();
// Writes SYSTEM/System.Dat, the 64 x 64 system sheet in MarkColour and the
// frame images 0 (the window's size, WindowColour) and 1 (the plate's,
// PlateColour) into the folder, which holds SYSTEM.
void WriteSmallGame(const CGameFolder& game);

// The engine's main window and its display (windowed, the settings at their
// defaults) over the game the data folders name, as the start-up opens them.
// 1 when both are up; a failure fails the test.
int OpenGameWindow();
// Releases the display, its device objects and the fonts, and destroys the
// main window.
void CloseGameWindow();

// Copies the game folder from to the folder to, which must not exist yet:
// every file but the build's stamp (.stamp) and what the SAVE folder (in any
// letter case) holds; the copy has an empty SAVE folder. 1, or 0 with *error.
int CopyGameWithoutSaves(const std::string& from, const std::string& to, std::string* error);
// The sample game installed in the build tree (<build>/game) copied so: as
// the build made it, without the system data and save slots a player's runs
// (make play) wrote into it.
int CopySampleGame(const std::string& to, std::string* error);
