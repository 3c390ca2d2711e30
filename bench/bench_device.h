// The real device a benchmark draws with: an 800 x 600 test window (on SDL's
// offscreen driver when there is no display, so llvmpipe renders it), the
// engine's device on it with the scene camera, and Present's 60 Hz pacing
// switched off so that a frame costs what its work costs.
#pragma once

#include <cstdlib>

#include "graphics/graphics_device.h"
#include "platform/d3d8/test_window.h"

// Opens the window and the device into *window and *device; false when
// either cannot be made (what was made is left there for the caller to close).
inline bool OpenBenchDevice(HWND* window, CGraphicsDevice** device) {
    setenv("BRIVALTE_PRESENT_NOWAIT", "1", 1);
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
    *window = D3D8CreateTestWindow(800, 600);
    if (!*window) return false;
    *device = new CGraphicsDevice();
    CGraphicsDevice* dev = *device;
    if (dev->Init() < 0 || dev->CreateWindowed(*window, 800, 600) < 0) return false;
    // The scene code's camera: eye (0, 0, -5), a 0.4 x 0.4 view at the near
    // plane 1, far plane 6.
    D3DXVECTOR3 eye = {0, 0, -5}, at = {0, 0, 0}, up = {0, 1, 0};
    D3DXMATRIX view, projection;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveLH(&projection, 0.4f, 0.4f, 1.0f, 6.0f);
    dev->SetTransform(D3DTS_VIEW, &view);
    dev->SetTransform(D3DTS_PROJECTION, &projection);
    return true;
}
