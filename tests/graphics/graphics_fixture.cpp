/*
 * Gives each graphics test its own window and device, with textures that live as long as the
 * device does. The texture makers record what they create in one list, which teardown deletes
 * before the device and then the window, so a test must not delete those textures itself.
 */
#include "graphics_fixture.h"


#include <cstdlib>

#include "platform/d3d8/test_window.h"

void GraphicsTest::SetUp() {
    Window = D3D8CreateTestWindow(800, 600);
    ASSERT_NE(Window, nullptr);
    Dev = new CGraphicsDevice();
    ASSERT_GE(Dev->Init(), 0);
    ASSERT_GE(Dev->CreateWindowed(Window, 800, 600), 0);
    ASSERT_EQ(Dev->Width(), 800);
    ASSERT_EQ(Dev->Height(), 600);
    SetSceneCamera();
}

// Runs even when a fatal assertion ended SetUp early, so Dev or Window may still be null here.
void GraphicsTest::TearDown() {
    for (CTexture* t : Textures) delete t;
    Textures.clear();
    delete Dev;
    Dev = NULL;
    if (Window) D3D8DestroyTestWindow(Window);
    Window = NULL;
}

void GraphicsTest::SetSceneCamera() {
    D3DXVECTOR3 eye = {0.0f, 0.0f, -5.0f}, at = {0.0f, 0.0f, 0.0f}, up = {0.0f, 1.0f, 0.0f};
    D3DXMATRIX view, projection;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    // The view is 0.4 wide at distance 1 and the eye is 5 from z = 0, so that plane shows 0.4 * 5
    // = 2 units, from -1 to 1.
    D3DXMatrixPerspectiveLH(&projection, 0.4f, 0.4f, 1.0f, 6.0f);
    ASSERT_GE(Dev->SetTransform(D3DTS_VIEW, &view), 0);
    ASSERT_GE(Dev->SetTransform(D3DTS_PROJECTION, &projection), 0);
}

std::vector<DWORD> GraphicsTest::ReadBack(UINT width, UINT height) {
    // The filler keeps pixels that were never read from passing as black.
    std::vector<DWORD> pixels(static_cast<size_t>(width) * height, 0xDEADBEEF);
    EXPECT_GE(Dev->D3DDevice->ReadRenderTargetPixels(pixels.data(), width, height), 0);
    return pixels;
}

CTexture* GraphicsTest::MakeTexture(int width, int height, DWORD (*pixel)(int x, int y)) {
    CTexture* t = NULL;
    EXPECT_GE(Dev->CreateTexture(&t, width, height, D3DPOOL_MANAGED), 0);
    if (!t) return NULL;
    Textures.push_back(t);
    BYTE* bits = t->Lock(0);
    EXPECT_NE(bits, nullptr);
    for (int y = 0; y < height; ++y) {
        // Pitch counts bytes, so the row is found before the cast to DWORD.
        DWORD* row = reinterpret_cast<DWORD*>(bits + static_cast<size_t>(y) * t->Pitch);
        for (int x = 0; x < width; ++x) row[x] = pixel(x, y);
    }
    t->Unlock(0);
    return t;
}

CTexture* GraphicsTest::MakeSolidTexture(int width, int height, DWORD colour) {
    CTexture* t = NULL;
    EXPECT_GE(Dev->CreateTexture(&t, width, height, D3DPOOL_MANAGED), 0);
    if (!t) return NULL;
    Textures.push_back(t);
    EXPECT_EQ(t->Fill(colour), 0);
    return t;
}

// Alpha counts too, and the limit is inclusive: 0x10 and 0x12 match at tolerance 2.
bool NearColour(DWORD a, DWORD b, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8) {
        int ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        if (std::abs(ca - cb) > tolerance) return false;
    }
    return true;
}
