/*
 * Builds throwaway game directories under /tmp, encodes pictures, bitmaps and layouts into them,
 * and brings the engine's window up and down over such a folder. The layout and picture writers
 * all end in WriteFile, which creates no folders, so the directories must exist first. A window
 * test writes its files, calls Use to point the engine's globals at the folder, then
 * OpenGameWindow, and CloseGameWindow at the end. These helpers report trouble as test failures,
 * and an ASSERT_ here leaves only the helper, so the calling test runs on. The copy functions
 * instead return 0 and fill *error.
 */
#include "tests/game_folder/game_folder.h"

#include "graphics/mrl_encoder.h"
#include "platform/win32.h"
#include "shell/data_folders.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "tools/sdlayout/layout_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

CGameFolder::CGameFolder(const std::string& tag, const std::vector<std::string>& folders) {
    std::string pattern = "/tmp/brivalte-" + tag + "-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable buffer with its own terminator.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) {
        ADD_FAILURE() << "mkdtemp " << pattern;
        // Root stays empty here, which tells the destructor that there is nothing to remove.
        return;
    }
    Root = name.data();
    for (const std::string& folder : folders) {
        std::error_code error;
        // Missing parents are made too: "Bmp/Deeper" alone gives both folders.
        fs::create_directories(Root + "/" + folder, error);
        if (error) ADD_FAILURE() << Root << "/" << folder << ": " << error.message();
    }
}

CGameFolder::~CGameFolder() {
    if (Root.empty()) return;
    std::error_code error;
    fs::remove_all(Root, error);
    if (error) ADD_FAILURE() << "removing " << Root << ": " << error.message();
}

int CGameFolder::Use() const {
    if (!BuildDataFolders(Root.c_str())) return 0;
    std::strcpy(SystemFileName, "System");
    std::strcpy(FrameImageName, "Frame");
    return 1;
}

void CGameFolder::Write(const std::string& path, const std::vector<unsigned char>& bytes) const {
    WriteFile(Root + "/" + path, bytes);
}

void CGameFolder::WriteLayout(const std::string& path, const std::string& text) const {
    std::vector<unsigned char> layout;
    std::string error;
    // Text that does not build ends the call here, so no layout file is written.
    ASSERT_EQ(BuildSystemLayout(text, layout, error), 1) << error;
    Write(path, layout);
}

void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    const size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Closed before the checks, so a short write does not leak the stream; the close can fail too,
    // when buffered bytes cannot be flushed.
    const int closed = std::fclose(f);
    ASSERT_EQ(written, bytes.size()) << path;
    ASSERT_EQ(closed, 0) << path;
}

void WritePicture(const std::string& path, int width, int height,
                  const std::vector<PictureBand>& bands) {
    std::vector<BYTE> rgba(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Black unless a band covers the pixel; the loop runs through all bands without a
            // break, so the last match wins.
            DWORD c = 0;
            for (const PictureBand& b : bands)
                if (y >= b.Top && y < b.Bottom && x >= b.Left && x < b.Right) c = b.Colour;
            BYTE* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            // 0xRRGGBB becomes the bytes R, G, B, A: 0xFF0000 is stored as FF 00 00 FF.
            p[0] = BYTE(c >> 16);
            p[1] = BYTE(c >> 8);
            p[2] = BYTE(c);
            p[3] = 0xFF;
        }
    std::vector<BYTE> file;
    ASSERT_EQ(EncodeMrl(rgba.data(), width, height, 0, 0, file), 1) << path;
    WriteFile(path, file);
}

void WriteMrl(const std::string& path, DWORD width, DWORD height, DWORD colour) {
    WritePicture(path, int(width), int(height), {{0, int(height), 0, int(width), colour}});
}

void WriteBmp(const std::string& path, int width, int height, DWORD (*colour)(int, int)) {
    // Bitmap rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes, and (15 + 3) & ~3
    // gives 16.
    int stride = (width * 3 + 3) & ~3;
    std::vector<unsigned char> f(54 + std::size_t(stride) * height);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + i] = (v >> (8 * i)) & 0xFF;
    };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, std::uint32_t(f.size()));
    // The pixels start after the 14-byte file header and the 40-byte info header. Header fields
    // not set here stay zero, which means uncompressed.
    put32(10, 54);
    put32(14, 40);
    put32(18, std::uint32_t(width));
    put32(22, std::uint32_t(height)); // bottom row first
    f[26] = 1;
    f[28] = 24;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            DWORD c = colour(x, y);
            // Row 0 of the picture is stored last: with width 5 and height 2, y = 0 starts at 54 +
            // 16 = 70 and y = 1 at 54. Each pixel is stored blue first.
            unsigned char* p = &f[54 + std::size_t(height - 1 - y) * stride + x * 3];
            p[0] = c & 0xFF;
            p[1] = (c >> 8) & 0xFF;
            p[2] = (c >> 16) & 0xFF;
        }
    WriteFile(path, f);
}

std::string SmallGameCursorsAndMarks() {
    std::string text = "cursors\nframe 0 0 16 16\nmarks\n";
    for (int i = 0; i < 32; ++i) text += "mark 0 0 16 16 0 0\n";
    return text;
}

std::string SmallGameLayout() {
    std::string text = SmallGameCursorsAndMarks() + "panels\n";
    char line[160];
    for (int k = 0; k < 9; ++k) {
        if (k == 2)
            std::snprintf(line, sizeof line, "panel id=2 texture=0 source=0,0,%d,%d at=%d,%d\n",
                          WindowW, WindowH, WindowX, WindowY);
        else if (k == 8)
            std::snprintf(line, sizeof line, "panel id=8 texture=1 source=0,0,%d,%d at=%d,%d\n",
                          PlateW, PlateH, PlateX, PlateY);
        else
            std::snprintf(line, sizeof line, "panel id=%d texture=2 source=0,0,10,10 at=0,%d\n", k,
                          40 * k);
        text += line;
    }
    return text;
}

void WriteSmallGame(const CGameFolder& game) {
    game.WriteLayout("SYSTEM/System.Dat", SmallGameLayout());
    WriteMrl(game.Root + "/SYSTEM/System.Mrl", 64, 64, MarkColour);
    // The two frame images have exactly the size of the source rectangles of panels 2 and 8 in the
    // layout; change them together.
    WriteMrl(game.Root + "/SYSTEM/Frame0.Mrl", WindowW, WindowH, WindowColour);
    WriteMrl(game.Root + "/SYSTEM/Frame1.Mrl", PlateW, PlateH, PlateColour);
}

int OpenGameWindow() {
    // Starts from fresh settings, so nothing an earlier test changed carries over.
    Settings = SettingsState{};
    Settings.ScreenMode = 1;
    if (CreateMainWindow(nullptr, SW_SHOW) != 1) {
        ADD_FAILURE() << "CreateMainWindow";
        return 0;
    }
    // InitDisplay returns null on success and a failure text otherwise. The window stays open on
    // failure, until CloseGameWindow.
    if (const char* failure = InitDisplay(1)) {
        ADD_FAILURE() << "InitDisplay: " << failure;
        return 0;
    }
    return 1;
}

void CloseGameWindow() {
    // The display goes before the window, the reverse of OpenGameWindow. The handles are then
    // cleared, so a second call does not destroy the same window again.
    ReleaseGraphics();
    ReleaseDeviceObjects();
    for (HFONT& f : UiFonts) {
        DeleteObject(f);
        f = nullptr;
    }
    if (MainWindow) DestroyWindow(MainWindow);
    MainWindow = nullptr;
}

namespace {

// The SAVE folder in any letter case, as the engine finds it.
bool IsSaveFolder(const fs::directory_entry& entry) {
    std::string name = entry.path().filename().string();
    // The cast to unsigned char matters for UTF-8 names: toupper is undefined for negative values.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name == "SAVE" && entry.is_directory();
}

} // namespace

int CopyGameWithoutSaves(const std::string& from, const std::string& to, std::string* error) {
    const fs::path game = from;
    std::error_code failed;
    if (!fs::is_directory(game, failed)) {
        *error = "no game folder " + from;
        return 0;
    }
    // Only the last folder of the path is made, so its parent must exist. If the target exists, no
    // error code is set, and the message says so instead.
    if (fs::exists(to, failed) || !fs::create_directory(to, failed)) {
        *error = "cannot make " + to + (failed ? ": " + failed.message() : " (it exists)");
        return 0;
    }
    // If the folder cannot be listed, the loop has no entries and the check after it reports the
    // error. Only top-level names are filtered: a Bmp/Save folder would be copied whole.
    for (const fs::directory_entry& entry : fs::directory_iterator(game, failed)) {
        // The build's stamp is no part of the game; the saves are the player's.
        if (IsSaveFolder(entry) || entry.path().filename() == ".stamp") continue;
        fs::copy(entry.path(), fs::path(to) / entry.path().filename(), fs::copy_options::recursive,
                 failed);
        if (failed) break;
    }
    // Made in upper case whatever the source called its folder, and also when the source had none.
    if (!failed) fs::create_directory(fs::path(to) / "SAVE", failed);
    if (failed) {
        *error = "cannot copy " + from + " to " + to + ": " + failed.message();
        return 0;
    }
    return 1;
}

int CopySampleGame(const std::string& to, std::string* error) {
    if (!fs::is_directory(BRIVALTE_BINARY_DIR "/game")) {
        *error = "no sample game in " BRIVALTE_BINARY_DIR "/game (is it built?)";
        return 0;
    }
    return CopyGameWithoutSaves(BRIVALTE_BINARY_DIR "/game", to, error);
}
