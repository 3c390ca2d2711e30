// A real device on a hidden SDL window (offscreen driver, llvmpipe), with the
// scene camera that maps the plane z = 0 onto the view, and back-buffer
// read-back.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "graphics/graphics_device.h"

class GraphicsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The camera of the scene code: eye (0, 0, -5), a 0.4 x 0.4 view at the
    // near plane 1, far plane 6.
    void SetSceneCamera();
    // The current render target's pixels, row 0 at the top.
    std::vector<DWORD> ReadBack(UINT width = 800, UINT height = 600);
    // A new 32-bit texture whose every pixel is pixel(x, y).
    CTexture* MakeTexture(int width, int height, DWORD (*pixel)(int x, int y));
    CTexture* MakeSolidTexture(int width, int height, DWORD colour);

    HWND Window = NULL;
    CGraphicsDevice* Dev = NULL;
    std::vector<CTexture*> Textures;
};


// Each channel of a and b within tolerance.
bool NearColour(DWORD a, DWORD b, int tolerance);
