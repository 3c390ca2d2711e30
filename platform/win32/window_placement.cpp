// Window placement: the screen's size, the window rectangle and moving the
// window. The window manager draws the frame and the caption outside the SDL
// window, so the frame and caption metrics are 0 and a window's rectangle is
// its 800 x 600 client area in screen coordinates, with the menu strip above
// it when the window has a menu bar. The place is asked of the window system
// (under X11 the X server), never taken from what SDL last heard, and a move
// puts the window itself there, whatever frame a window manager draws around
// it. A full-screen window (SDL desktop full screen) keeps its windowed place
// and size: moves and sizes asked for while it is full screen are not
// applied, and leaving full screen brings the windowed rectangle back.
#include "platform/win32/window_internal.h"

#include <SDL.h>

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
        SDL_DisplayMode mode;
        if (!PlatformEnsureVideo()) return 0;
        if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return 0;
        return index == SM_CXSCREEN ? mode.w : mode.h;
    }
    case SM_CYMENU: // the strip the layer draws the menu bar in
        return PlatformMenuBarHeight;
    case SM_CXSIZEFRAME:
    case SM_CYSIZEFRAME:
    case SM_CYCAPTION:
        return 0;
    default:
        return 0;
    }
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    SDL_Window* sdl = PlatformSdlWindow(hwnd);
    if (!sdl || !rect) return FALSE;
    int x = 0, y = 0, w = 0, h = 0;
    // In the desktop's full-screen state (a window manager's key), the
    // window's rectangle is its windowed one, as a maximised window's
    // normal placement is.
    if (!PlatformDesktopNormalPlace(sdl, &x, &y)) PlatformWindowPosition(sdl, &x, &y);
    SDL_GetWindowSize(sdl, &w, &h);
    *rect = RECT{x, y, x + w, y + h};
    return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags) {
    SDL_Window* sdl = PlatformSdlWindow(hwnd);
    if (!sdl) return FALSE;
    if (SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN) return TRUE;
    PlatformWindowMayHaveChanged();
    // SDL moves a window of a fixed size back to the place it last heard of
    // whenever its size is set: the size is set only when it changes, and
    // before the move.
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl, &w, &h);
    if (!(flags & SWP_NOSIZE) && cx > 0 && cy > 0 && (cx != w || cy != h))
        SDL_SetWindowSize(sdl, cx, cy);
    if (!(flags & SWP_NOMOVE)) PlatformMoveWindow(sdl, x, y);
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}
