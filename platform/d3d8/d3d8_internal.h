// Inside the Direct3D 8 area: finding the SDL window behind an HWND.
#pragma once

#include <SDL.h>

#include "platform/types.h"

// The SDL window of hwnd: a window made by D3D8CreateTestWindow, else the
// engine's window from the window layer; NULL when there is none.
SDL_Window* D3D8SdlWindow(HWND hwnd);

// The SDL window of a test window, NULL when hwnd is not one.
SDL_Window* D3D8TestWindowSdl(HWND hwnd);

// Shows the window's last presented frame again, whole (main thread): the
// window layer calls it while a message box holds the engine's loop and the
// desktop damaged the window behind the box.
void D3D8ShowLastFrame(SDL_Window* window);

// Caps the software rasteriser's threads (platform/d3d8/README.md says why);
// called before the GL library is first loaded.
void D3D8PrepareRasteriser();

// How a present reaches the window of the current GL context.
enum class WindowPresentMode {
    Swap,          // a swap; the back buffer's pixels are undefined afterwards
    SwapKeeps,     // a swap that leaves the back buffer as it was
    CopyRectangle, // a rectangle copied from the back buffer, which keeps its pixels
};
WindowPresentMode D3D8WindowPresentMode(SDL_Window* window);
// Copies the rectangle (GL window coordinates, origin bottom left) of the
// back buffer to window (CopyRectangle mode).
void D3D8CopyRectangleToWindow(SDL_Window* window, int x, int y, int width, int height);
