#include "display_fixture.h"

#include "graphics/mrl_encoder.h"
#include "platform/win32.h"
#include "shell/data_folders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

CTestGame::CTestGame() {
    char root[] = "/tmp/brivalte-display-XXXXXX";
    if (!mkdtemp(root)) ADD_FAILURE() << "mkdtemp";
    Root = root;
    System = Root + "/SYSTEM";
    mkdir(System.c_str(), 0700);
    if (!BuildDataFolders(root)) ADD_FAILURE() << "BuildDataFolders";
    std::strcpy(SystemFileName, "System");
    std::strcpy(FrameImageName, "Frame");
}

CTestGame::~CTestGame() {
    std::string cleanup = "rm -rf '" + Root + "'";
    if (std::system(cleanup.c_str()) != 0) ADD_FAILURE() << cleanup;
}

void CTestGame::Write(const std::string& name, const std::vector<unsigned char>& bytes) {
    std::string path = System + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

void CTestGame::WriteMrl(const std::string& name, DWORD width, DWORD height, DWORD colour) {
    std::vector<BYTE> rgba(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = BYTE(colour >> 16);
        rgba[i + 1] = BYTE(colour >> 8);
        rgba[i + 2] = BYTE(colour);
        rgba[i + 3] = 0xFF;
    }
    std::vector<BYTE> file;
    ASSERT_EQ(EncodeMrl(rgba.data(), width, height, 0, 0, file), 1);
    Write(name, file);
}

void CTestGame::WriteBmp(const std::string& name, int width, int height,
                         DWORD (*colour)(int, int)) {
    int stride = (width * 3 + 3) & ~3;
    std::vector<unsigned char> f(54 + std::size_t(stride) * height);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + i] = (v >> (8 * i)) & 0xFF;
    };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, std::uint32_t(f.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, std::uint32_t(width));
    put32(22, std::uint32_t(height)); // bottom row first
    f[26] = 1;
    f[28] = 24;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            DWORD c = colour(x, y);
            unsigned char* p = &f[54 + std::size_t(height - 1 - y) * stride + x * 3];
            p[0] = c & 0xFF;
            p[1] = (c >> 8) & 0xFF;
            p[2] = (c >> 16) & 0xFF;
        }
    Write(name, f);
}

HWND CreatePlainTestWindow() {
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXA wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "BrivalteDisplayTest";
        if (!RegisterClassExA(&wc)) return nullptr;
        registered = true;
    }
    return CreateWindowExA(0, "BrivalteDisplayTest", "Brivalte", WS_CAPTION | WS_SYSMENU, 0, 0, 800,
                           600, nullptr, nullptr, nullptr, nullptr);
}
