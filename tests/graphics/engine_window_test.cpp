// The device on a window of the engine's own window layer: created windowed
// on the HWND, moved back onto the desktop when placed left of or above it,
// drawing and presenting through it.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/graphics_device.h"
#include "graphics_fixture.h"
#include "platform/win32.h"

namespace {

HWND CreateEngineWindow(int x, int y) {
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXA wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "BrivalteGraphicsTest";
        if (!RegisterClassExA(&wc)) return NULL;
        registered = true;
    }
    return CreateWindowExA(0, "BrivalteGraphicsTest", "Brivalte", WS_CAPTION | WS_SYSMENU, x, y,
                           800, 600, NULL, NULL, NULL, NULL);
}

} // namespace

TEST(EngineWindow, WindowedDeviceDrawsAndPresentsOnTheEngineWindow) {
    struct Case {
        int X, Y;
        LONG Left, Top; // where the window is afterwards
    } cases[] = {{-50, -30, 0, 0}, {-10, 40, 0, 40}, {60, 70, 60, 70}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.X << "," << c.Y);
        HWND window = CreateEngineWindow(c.X, c.Y);
        ASSERT_NE(window, nullptr);
        {
            CGraphicsDevice device;
            ASSERT_EQ(device.Init(), S_OK);
            ASSERT_EQ(device.CreateWindowed(window, 800, 600), S_OK);
            RECT r;
            ASSERT_TRUE(GetWindowRect(window, &r));
            EXPECT_EQ(r.left, c.Left);
            EXPECT_EQ(r.top, c.Top);
            EXPECT_EQ(device.Width(), 800);
            EXPECT_EQ(device.Height(), 600);

            ASSERT_EQ(device.BeginScene(), 0);
            ASSERT_EQ(device.ClearTarget(0xFF203040), 0);
            RECT part = {0, 0, 100, 50};
            device.DrawSprite(10, 10, NULL, &part, BlendAlpha, 0xFFFFFFFF, NULL, 0, 0, 0);
            ASSERT_EQ(device.EndScene(), 0);
            std::vector<DWORD> pixels(800 * 600);
            ASSERT_EQ(device.D3DDevice->ReadRenderTargetPixels(pixels.data(), 800, 600), 0);
            EXPECT_EQ(pixels[20 * 800 + 20], 0xFFFFFFFFu);
            EXPECT_EQ(pixels[100 * 800 + 200], 0xFF203040u);
            EXPECT_EQ(device.Present(), S_OK);
        }
        DestroyWindow(window);
    }
}

// The engine closes its window before it releases the graphics: the device
// then reports itself lost, and its textures and the device are released
// without touching the gone window.
TEST(EngineWindow, GraphicsReleasedAfterTheWindowIsGone) {
    HWND window = CreateEngineWindow(0, 0);
    ASSERT_NE(window, nullptr);
    CGraphicsDevice* device = new CGraphicsDevice();
    ASSERT_EQ(device->Init(), S_OK);
    ASSERT_EQ(device->CreateWindowed(window, 800, 600), S_OK);
    CTexture* texture = NULL;
    ASSERT_EQ(device->CreateTexture(&texture, 64, 64, D3DPOOL_MANAGED), S_OK);
    RECT part = {0, 0, 64, 64};
    device->DrawSprite(0, 0, texture, &part, BlendAlpha, 0xFFFFFFFF, NULL, 0, 0, 0);
    DestroyWindow(window);
    EXPECT_EQ(device->Present(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->ClearTarget(0), D3DERR_DEVICELOST);
    delete device;
    delete texture;
}
