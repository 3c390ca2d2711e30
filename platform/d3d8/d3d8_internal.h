// Inside the Direct3D 8 area: finding the SDL window behind an HWND.
#pragma once

#include <SDL.h>

#include "platform/types.h"

// The SDL window of hwnd: a window made by D3D8CreateTestWindow, else the
// engine's window from the window layer; NULL when there is none.
SDL_Window* D3D8SdlWindow(HWND hwnd);

// The SDL window of a test window, NULL when hwnd is not one.
SDL_Window* D3D8TestWindowSdl(HWND hwnd);
