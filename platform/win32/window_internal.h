// What the other platform areas (Direct3D, input method, movies) need to
// know of the win32 area's windows.
#pragma once

#include "platform/win32.h"

struct SDL_Window;

// The SDL window behind a window handle (created with SDL_WINDOW_OPENGL), or
// NULL for a handle that is not a live window of this process.
SDL_Window* PlatformSdlWindow(HWND hwnd);

// Where the 800 x 600 picture lies inside an area of width x height: scaled
// by the largest factor that fits, centred, the rest left as bars. The
// Direct3D layer's Present (in drawable pixels) and the mouse mapping (in
// window coordinates) both use it, so they agree on the picture.
RECT PlatformPictureRect(int width, int height);
// The picture inside the window's current drawable size.
RECT PlatformWindowPictureRect(HWND hwnd);

// A point of the area of width x height in picture coordinates (may lie
// outside 0..799 / 0..599 over the bars).
POINT PlatformToPicture(int x, int y, int width, int height);

// How many raise requests from a second copy this process has answered.
int PlatformRaiseRequestCount();

// Starts SDL's video for the process (once; it ends at exit) and keeps the
// OpenGL library loaded from then on, so that closing the last window or a
// display-mode switch does not unload and reload the GL driver. Returns
// false when there is no video.
bool PlatformEnsureVideo();
