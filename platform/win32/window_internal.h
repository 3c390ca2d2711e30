// What the other platform areas (Direct3D, input method, movies) need to
// know of the win32 area's windows.
#pragma once

#include "platform/win32.h"

#include <vector>

struct SDL_Window;

// The SDL window behind a window handle (created with SDL_WINDOW_OPENGL), or
// NULL for a handle that is not a live window of this process.
SDL_Window* PlatformSdlWindow(HWND hwnd);
// The SDL window of the program's first live window (its main window), NULL
// when it has none.
SDL_Window* PlatformFirstWindow();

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

// 1 while a SIGINT, SIGTERM or SIGHUP waits to end the program (the pump
// acts on it once a window exists).
bool PlatformEndRequested();
union SDL_Event;
// For a key event: whether the windows saw the key pressed (the messages
// taken so far), so that a modal loop that takes the events hands its
// release on.
bool PlatformWindowSawKeyDown(const SDL_Event& event);

// --- Message boxes (platform/win32/message_box.cpp) -------------------------

// For tests: the open message box as drawn (any thread).
struct PlatformMessageBoxView {
    unsigned WindowId = 0;     // its SDL window
    std::vector<RECT> Buttons; // in its window, in the order of the type
    std::vector<DWORD> Pixels; // ARGB, row 0 at the top
    int Width = 0, Height = 0;
    POINT Text{}; // the top-left corner of the text's first line
    int LineHeight = 0;
};
// false when no box is open; else the box in *view (when not NULL).
bool PlatformOpenMessageBox(PlatformMessageBoxView* view);

// --- The X11 side of the windows (platform/win32/x11_window.cpp) -----------

// The size of the window's drawable in pixels as the window system has it
// now: under X11 asked of the X server (a round trip), never taken from what
// SDL last heard; under other drivers SDL's drawable size.
void PlatformDrawableSize(SDL_Window* window, int* width, int* height);
// Where the window's top-left corner is on the screen now: under X11 asked of
// the X server (a round trip), under other drivers SDL's position.
void PlatformWindowPosition(SDL_Window* window, int* x, int* y);
// Moves the window so that its top-left corner lands at x, y on the screen,
// with or without a window manager's frame around it.
void PlatformMoveWindow(SDL_Window* window, int x, int y);
// A count that changes whenever a window's drawable may have taken another
// size: a window event, the X server's note of a new configuration, a
// request of the layer's own. With PlatformWindowEventsWaiting it tells a
// presenter when to ask PlatformDrawableSize again.
unsigned PlatformWindowChangeSerial();
void PlatformWindowMayHaveChanged();
// A count that changes whenever the desktop may have lost a part of what a
// window showed: an expose, a map, a show, a restore, a move or a new size.
// A presenter that shows only what changed shows the whole picture again,
// menu strip and all, when it changed.
unsigned PlatformWindowDamageSerial();
// Under X11, whether events wait for the window's connection, read or not
// (a size change may be among them); no round trip. False elsewhere.
bool PlatformWindowEventsWaiting(SDL_Window* window);
// Under X11, the window's connection to wait on for input, its buffered
// requests sent: its descriptor; XEventsQueuedAlready when Xlib already
// holds events read from it; -1 under another driver.
constexpr int XEventsQueuedAlready = -2;
int PlatformXInputFd(SDL_Window* window);
// The pump's look at each SDL event before it is converted: window events
// and the X server's configuration notes count as possible changes.
void PlatformNoteSystemEvent(const SDL_Event& event);
// Makes the window desktop full screen or a window again. Without a window
// manager (nobody to answer SDL's full-screen request) the window is put over
// the whole desktop itself; the way back is the window's placement.
// The pointer stays where it is on the screen through the switch.
void PlatformSetWindowFullscreen(SDL_Window* window, bool fullscreen);
// Under X11, where the pointer is now relative to the window's top-left
// corner (a round trip); false under other drivers.
bool PlatformPointerInWindow(SDL_Window* window, int* x, int* y);
// Whether an X event says that the desktop (a window manager's full-screen
// key or a task bar's command) put the window into its full-screen state, 1,
// or took it out of it, 0, against the window's own mode; -1 for any other
// event, and for the answers to the layer's own switches.
int PlatformDesktopFullScreenChange(SDL_Window* window, const SDL_Event& event);
// While the desktop holds the window in its full-screen state (from the
// change above until the layer's own next switch), the place the window had
// before it, where the window manager has already moved it from; false
// otherwise.
bool PlatformDesktopNormalPlace(SDL_Window* window, int* x, int* y);
// Without a window manager, keeps the window's keyboard as Windows would:
// a window mapped again takes back the keyboard it had when it was unmapped,
// and a click in a window gives it the keyboard. Called by the pump with each
// event of the window; where a window manager runs it decides, and nothing
// is done.
void PlatformKeepKeyboard(SDL_Window* window, const SDL_Event& event);
// Makes a message box's window, before it is shown, a dialog of the owner's:
// transient for it and modal, so that a window manager keeps it above the
// owner; a box without an owner (a program that could not start) is kept
// above every window, and belongs to the window of the program's running
// copy, when there is one, so that it stays above that window in full
// screen too. Under X11 the box also hears when a window covers it.
void PlatformPrepareBoxWindow(SDL_Window* box, SDL_Window* owner);
// The box's look at each event its loop takes, so that it stays in sight:
// true when a window now covers a part of the box on a desktop without a
// window manager, where nobody else keeps it above the others (it then
// raises itself again). Under a window manager a box without an owner that
// is covered becomes the running copy's transient, and one minimised with
// that window stands alone again and is shown.
bool PlatformBoxCovered(SDL_Window* box, SDL_Window* owner, const SDL_Event& event);
// Replaces Xlib's default error handlers, which end the process, before SDL
// opens the display: protocol errors are counted and printed, and a lost
// connection ends the program as PlatformEndSession says, with exit code 1.
// (Xlib's handlers are the process's; under another driver they never run.)
void PlatformPrepareXConnection();
// Under X11, once SDL's video is up: the handlers above again (SDL put one of
// its own first), every X event as an SDL event, and a fatal signal while the
// connection is gone (a library that took a dead connection's empty answer)
// ends the program as the lost connection does.
void PlatformWatchXErrors();
// How many protocol errors the X server has reported so far (0 without X11).
unsigned PlatformXErrorCount();
// 1 once the connection to the X server is lost: nothing may be shown any
// more (a message box only prints).
bool PlatformDisplayLost();
// The session ends: each live window gets WM_ENDSESSION (wParam TRUE), from
// the thread that lost the display, before the process ends.
void PlatformEndSession();

// --- The menu bar (platform/win32/menu.cpp) --------------------------------

// The menu strip's height in window rows (GetSystemMetrics(SM_CYMENU)).
constexpr int PlatformMenuBarHeight = 20;

// The rows of the menu strip at the top of the window (window coordinates):
// the strip's height while the window has a menu and is not full screen,
// else 0.
int PlatformMenuStripHeight(HWND hwnd);
// Where the 800 x 600 picture lies in the drawable of width x height of an SDL
// window: letterboxed into what the menu strip leaves below it. The Direct3D
// layer's Present uses it.
RECT PlatformDrawablePictureRect(SDL_Window* window, int width, int height);
// An SDL event for hwnd that the menu takes (a click on the strip, anything
// while a pop-up is open); true when it took it and the window must not see
// it. Called by the pump before it converts the event.
bool PlatformMenuTakesEvent(HWND hwnd, const SDL_Event& event);
// Alt with a character (SC_KEYMENU's lParam): opens the pop-up or chooses the
// top-level item with that mnemonic.
void PlatformMenuKey(HWND hwnd, int character);
// The window is going: its menu is detached and an open pop-up closed.
void PlatformMenuWindowGone(HWND hwnd);

// A count that changes whenever what the strip or the pop-up shows changes:
// a presenter that skips frames equal to the last one, or copies only the
// part that changed, must present the whole window when it changed.
unsigned PlatformMenuSerial();
// Draws the strip and an open pop-up of the window into the current GL
// context's window framebuffer (bound for drawing), after the picture: the
// strip over the top rows, the pop-up below its title. Leaves the GL state it
// touched as it found it; nothing when the window shows no menu. changed,
// when not NULL, is the only part of the framebuffer (drawable pixels, rows
// from the top) drawn over since the last call, which kept the rest: each
// bitmap is then drawn only when it lies over that part (a framebuffer that
// keeps its pixels still holds the others, as long as PlatformMenuSerial
// has not changed).
void PlatformDrawMenuOverlay(SDL_Window* window, int drawableWidth, int drawableHeight,
                             const RECT* changed = nullptr);
// For tests: the strip's or the open pop-up's pixels as drawn (ARGB, row 0 at
// the top) and its place in window coordinates; false when not shown.
bool PlatformMenuBitmap(HWND hwnd, bool popup, const DWORD** pixels, int* width, int* height,
                        POINT* at);
// For tests: where top-level item index lies on the strip, or item index of
// the open pop-up, in window coordinates; false when it is not shown.
bool PlatformMenuItemRect(HWND hwnd, bool popup, int index, RECT* rect);

// The pixels of an icon made by CreateIcon (NULL for none).
struct SDL_Surface;
SDL_Surface* PlatformIconSurface(HICON icon);
