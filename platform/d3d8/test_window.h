// A bare OpenGL-capable SDL window behind an HWND, for exercising the Direct3D
// layer without the engine's window procedure and message queue.
#pragma once

#include "platform/types.h"

// Initialises SDL video when needed and makes a hidden window whose drawable
// is width x height. NULL when SDL cannot make it.
HWND D3D8CreateTestWindow(int width, int height);
void D3D8DestroyTestWindow(HWND hwnd);
