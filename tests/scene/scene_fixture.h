// What the scene tests share: a real device on a hidden window with every
// texture slot made as at display initialisation, a fresh game folder with a
// BMP folder for the layer images, a cleared scene and transition, and
// scripts assembled from text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/types.h"

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes BMP/<name>.mrl: width x height pixels of pixel(x, y) (0xRRGGBB;
    // black becomes transparent, as in every image without an alpha plane).
    void WriteImage(const std::string& name, int width, int height, DWORD (*pixel)(int, int));
    void WriteSolidImage(const std::string& name, int width, int height, DWORD colour);

    // Assembles text and runs it from its start, stepping the wait states as
    // the frame driver does, until a transition or countdown runs or the
    // script ends (a WaitClick is appended).
    void RunScript(const std::string& text);

    // One frame of the scene on the opaque black frame, read back.
    std::vector<DWORD> DrawFrame(int remaining);
    // The back buffer's pixels, row 0 at the top.
    std::vector<DWORD> ReadBack();
    // A pixel of a texture of the slots.
    DWORD TexturePixel(int slot, int x, int y);

    std::string Folder;
    HWND Window = NULL;
};

// Pixel (x, y) of an 800 x 600 read-back.
inline DWORD At(const std::vector<DWORD>& pixels, int x, int y) {
    return pixels[static_cast<size_t>(y) * 800 + x];
}
