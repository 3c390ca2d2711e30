// The device's presents on a real X server (Xvfb with Mesa's software GLX),
// with and without a window manager, read back from the X window itself:
// an X protocol error neither ends nor hangs the process, and a fatal
// signal once the server is gone ends it as the lost connection does; a
// window whose size changed behind SDL's back is shown whole at the size it
// has; full screen covers the desktop and the way back shows the picture in
// the window again; and the bitmaps laid over the picture draw in every new
// GL context, also one that got the address of a deleted one; the menu strip
// and its pop-up stay on the window through presents of a part of the
// picture, a hover and a pop-up opened over a changing part and closed
// again.
#include <gtest/gtest.h>

#include "display_fixture.h"
#include "tests/x_server/x_server.h"

#include "graphics/graphics_device.h"
#include "platform/d3d8/d3d8_internal.h"
#include "platform/d3d8/overlay.h"
#include "platform/win32.h"
#include "platform/win32/window_internal.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <epoxy/gl.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// The test picture: red, a bar of the given colour over columns 700-799 and
// a green square at the bottom-left corner.
constexpr DWORD Red = 0xFF0000, Green = 0x00FF00, White = 0xFFFFFF, Yellow = 0xFFFF00;

HRESULT DrawPicture(CGraphicsDevice& device, DWORD bar) {
    device.BeginScene();
    device.ClearTarget(0xFF000000u | Red);
    RECT column = {0, 0, 100, 600};
    device.DrawSprite(700, 0, NULL, &column, BlendAlpha, 0xFF000000u | bar, NULL, 0, 0, 0);
    RECT square = {0, 0, 100, 100};
    device.DrawSprite(0, 500, NULL, &square, BlendAlpha, 0xFF000000u | Green, NULL, 0, 0, 0);
    device.EndScene();
    return device.Present();
}

void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

void Pause(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

bool XOf(HWND window, Display** display, ::Window* x11) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    SDL_Window* sdl = PlatformSdlWindow(window);
    if (!sdl || !SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    *display = info.info.x11.display;
    *x11 = info.info.x11.window;
    return true;
}

// The X window's size and its pixels as the X server holds them (0xRRGGBB,
// row 0 at the top).
struct WindowPixels {
    int Width = 0, Height = 0;
    std::vector<DWORD> Pixels;
    DWORD At(int x, int y) const { return Pixels[size_t(y) * Width + x]; }
};

bool Shoot(HWND window, WindowPixels* shot) {
    Display* display = nullptr;
    ::Window x11 = 0;
    if (!XOf(window, &display, &x11)) return false;
    ::Window root;
    int x, y;
    unsigned w, h, border, depth;
    if (!XGetGeometry(display, x11, &root, &x, &y, &w, &h, &border, &depth)) return false;
    XImage* image = XGetImage(display, x11, 0, 0, w, h, AllPlanes, ZPixmap);
    if (!image) return false;
    shot->Width = int(w);
    shot->Height = int(h);
    shot->Pixels.resize(size_t(w) * h);
    for (unsigned row = 0; row < h; ++row)
        for (unsigned col = 0; col < w; ++col)
            shot->Pixels[size_t(row) * w + col] = XGetPixel(image, int(col), int(row)) & 0xFFFFFF;
    XDestroyImage(image);
    return true;
}

std::string Hex(DWORD v) {
    char text[16];
    std::snprintf(text, sizeof text, "%06x", unsigned(v));
    return text;
}

// "" when the window is width x height and shows the picture scaled over
// the rectangle (window pixels) with the bar in the given colour.
std::string PictureShown(const WindowPixels& s, int width, int height, RECT picture, DWORD bar) {
    if (s.Width != width || s.Height != height)
        return "the window is " + std::to_string(s.Width) + " x " + std::to_string(s.Height) +
               ", not " + std::to_string(width) + " x " + std::to_string(height);
    const LONG w = picture.right - picture.left, h = picture.bottom - picture.top;
    struct Mark {
        int X, Y; // picture coordinates
        DWORD Colour;
    } marks[] = {{50, 50, Red}, {750, 300, bar}, {50, 550, Green}, {650, 550, Red}};
    for (const Mark& m : marks) {
        const int x = int(picture.left + m.X * w / 800), y = int(picture.top + m.Y * h / 600);
        if (s.At(x, y) != m.Colour)
            return "at window (" + std::to_string(x) + ", " + std::to_string(y) + ") " +
                   Hex(s.At(x, y)) + " instead of " + Hex(m.Colour);
    }
    return "";
}

// Draws and presents the picture until the window shows it as wanted (a
// window manager answers in its own time); "" when it did.
std::string UntilShown(CGraphicsDevice& device, HWND window, int width, int height, RECT picture,
                       DWORD bar) {
    std::string why = "never looked";
    for (int tries = 0; tries < 100; ++tries) {
        Pump();
        if (DrawPicture(device, bar) < 0) return "the present failed";
        // A window the window manager has not put back on the screen yet
        // cannot be read.
        WindowPixels shot;
        why = Shoot(window, &shot) ? PictureShown(shot, width, height, picture, bar)
                                   : "the window cannot be read";
        if (why.empty()) return "";
        Pause(0.1);
    }
    return why;
}

HWND ShownWindow() {
    HWND window = CreatePlainTestWindow();
    if (window) ShowWindow(window, SW_SHOW);
    return window;
}

class X11Display : public testing::Test {
protected:
    void Start(bool windowManager) {
        std::string error;
        ASSERT_TRUE(Server.Start(windowManager, &error)) << error;
    }
    CXServer Server;
};

class X11DisplayWithoutWindowManager : public X11Display {
protected:
    void SetUp() override { Start(false); }
};

class X11DisplayWithWindowManager : public X11Display {
protected:
    void SetUp() override { Start(true); }
};

// A fatal signal while the X server is gone (a library that took the dead
// connection's empty answer for one, as Mesa's GLX does) ends the program as
// the lost connection does, with exit code 1; while the server is there the
// signal goes to the handler that was there before (here one of the test's
// own, which ends the process with exit code 7).
void EndWithSeven(int) {
    _exit(7);
}

TEST_F(X11DisplayWithoutWindowManager, AFatalSignalOnceTheServerIsGoneEndsAsTheLossDoes) {
    EXPECT_EQ(Server.RunInChild(60,
                                [] {
                                    signal(SIGSEGV, EndWithSeven);
                                    if (!ShownWindow()) return std::string("no window");
                                    raise(SIGSEGV);
                                    return std::string("the signal did not end the program");
                                }),
              "exit code 7");
    EXPECT_EQ(Server.RunInChild(60,
                                [this] {
                                    signal(SIGSEGV, EndWithSeven);
                                    HWND window = ShownWindow();
                                    Display* display = nullptr;
                                    ::Window x11 = 0;
                                    if (!window || !XOf(window, &display, &x11))
                                        return std::string("no window");
                                    Server.Kill();
                                    // Until the connection's socket says that
                                    // the server closed it; no request goes
                                    // out meanwhile.
                                    pollfd look{ConnectionNumber(display), POLLIN | POLLRDHUP, 0};
                                    for (int tries = 0; tries < 600; ++tries) {
                                        if (poll(&look, 1, 0) > 0 &&
                                            (look.revents & (POLLHUP | POLLRDHUP | POLLERR)))
                                            break;
                                        Pause(0.05);
                                    }
                                    raise(SIGSEGV);
                                    return std::string("the signal did not end the program");
                                }),
              "exit code 1");
}

// A window that never finishes its end of the session (a thread that died
// holding what the end waits for): the lost display still ends the program,
// with exit code 1, a few seconds on.
LRESULT CALLBACK NeverEndingSession(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_ENDSESSION)
        for (;;) pause();
    return DefWindowProcA(window, message, w, l);
}

TEST_F(X11DisplayWithoutWindowManager, AnEndOfTheSessionThatHangsStillEndsTheLostGame) {
    EXPECT_EQ(Server.RunInChild(60,
                                [this] {
                                    WNDCLASSEXA wc = {};
                                    wc.cbSize = sizeof wc;
                                    wc.lpfnWndProc = NeverEndingSession;
                                    wc.lpszClassName = "BrivalteHangingSession";
                                    if (!RegisterClassExA(&wc)) return std::string("no class");
                                    HWND window =
                                        CreateWindowExA(0, "BrivalteHangingSession", "Brivalte",
                                                        WS_CAPTION | WS_SYSMENU, 0, 0, 800, 600,
                                                        nullptr, nullptr, nullptr, nullptr);
                                    if (!window) return std::string("no window");
                                    ShowWindow(window, SW_SHOW);
                                    Pump();
                                    Server.Kill();
                                    // Any request on the dead connection ends
                                    // the session, which then hangs.
                                    for (int tries = 0; tries < 600; ++tries) {
                                        Pump();
                                        Pause(0.05);
                                    }
                                    return std::string("the lost display did not end the program");
                                }),
              "exit code 1");
}

// A copy to the window that the X server refuses (a rectangle larger than
// the window, as a present to a size the window no longer has asked) is
// counted, and the next present shows the window whole.
TEST_F(X11DisplayWithoutWindowManager, AnXErrorNeitherEndsNorHangsTheProcess) {
    EXPECT_EQ(Server.RunInChild(
                  60,
                  [] {
                      HWND window = ShownWindow();
                      if (!window) return std::string("no window");
                      CGraphicsDevice device;
                      if (device.Init() < 0 || device.CreateWindowed(window, 800, 600) < 0)
                          return std::string("no device");
                      const RECT whole = {0, 0, 800, 600};
                      std::string why = UntilShown(device, window, 800, 600, whole, White);
                      if (!why.empty()) return "at first: " + why;
                      const unsigned before = PlatformXErrorCount();
                      D3D8CopyRectangleToWindow(PlatformSdlWindow(window), 0, 0, 4000, 3000);
                      glFinish();
                      why = UntilShown(device, window, 800, 600, whole, Yellow);
                      if (!why.empty()) return "after the error: " + why;
                      if (PlatformXErrorCount() == before)
                          return std::string("the refused copy was not seen");
                      return std::string();
                  }),
              "");
}

// The window takes another size on the X server while SDL has not heard of
// it (the window manager's late answer, a desktop without one): the next
// present, of an unchanged frame too, shows the picture letterboxed into the
// size the window has (also when the pump took the X server's note of the
// change first), and a later present of a small change copies it to the
// right place.
TEST_F(X11DisplayWithoutWindowManager, AWindowResizedBehindSdlsBackIsShownWholeAtItsSize) {
    EXPECT_EQ(
        Server.RunInChild(
            60,
            [] {
                HWND window = ShownWindow();
                if (!window) return std::string("no window");
                CGraphicsDevice device;
                if (device.Init() < 0 || device.CreateWindowed(window, 800, 600) < 0)
                    return std::string("no device");
                std::string why = UntilShown(device, window, 800, 600, {0, 0, 800, 600}, White);
                if (!why.empty()) return "at first: " + why;
                Display* display = nullptr;
                ::Window x11 = 0;
                if (!XOf(window, &display, &x11)) return std::string("not an X window");
                XResizeWindow(display, x11, 640, 400);
                XSync(display, False);
                // 640 x 400: the picture 533 x 400 in the middle.
                const RECT letterbox = {53, 0, 586, 400};
                if (DrawPicture(device, White) < 0) return std::string("present failed");
                WindowPixels shot;
                if (!Shoot(window, &shot)) return std::string("cannot read the window");
                why = PictureShown(shot, 640, 400, letterbox, White);
                if (!why.empty()) return "the unchanged frame: " + why;
                if (DrawPicture(device, Yellow) < 0) return std::string("present failed");
                if (!Shoot(window, &shot)) return std::string("cannot read the window");
                why = PictureShown(shot, 640, 400, letterbox, Yellow);
                if (!why.empty()) return "the changed bar: " + why;
                // Again, with the X server's note of it taken by the pump
                // before the present of the unchanged frame.
                XResizeWindow(display, x11, 720, 540);
                XSync(display, False);
                Pump();
                if (DrawPicture(device, Yellow) < 0) return std::string("present failed");
                if (!Shoot(window, &shot)) return std::string("cannot read the window");
                why = PictureShown(shot, 720, 540, {0, 0, 720, 540}, Yellow);
                if (!why.empty()) return "the unchanged frame after the pump: " + why;
                return std::string();
            }),
        "");
}

// The display initialisation's way between the modes: a full-screen device
// on the window, then a windowed one and the window put back where it
// stood.
std::string FullScreenAndBack() {
    HWND window = ShownWindow();
    if (!window) return "no window";
    SetWindowPos(window, nullptr, 100, 60, 800, 600, SWP_NOZORDER);
    CGraphicsDevice device;
    if (device.Init() < 0 || device.CreateWindowed(window, 800, 600) < 0) return "no device";
    std::string why = UntilShown(device, window, 800, 600, {0, 0, 800, 600}, White);
    if (!why.empty()) return "windowed: " + why;
    for (int round = 0; round < 2; ++round) {
        const std::string trip = "round " + std::to_string(round + 1) + ", ";
        if (device.CreateFullscreen(window, 800, 600, 32) < 0) return trip + "no full screen";
        // 1024 x 768 takes the picture scaled by 1.28 whole.
        why = UntilShown(device, window, XScreenWidth, XScreenHeight,
                         {0, 0, XScreenWidth, XScreenHeight}, round ? Yellow : White);
        if (!why.empty()) return trip + "full screen: " + why;
        Display* display = nullptr;
        ::Window x11 = 0, child = 0;
        int x = -1, y = -1;
        if (!XOf(window, &display, &x11)) return trip + "not an X window";
        XTranslateCoordinates(display, x11, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        if (x != 0 || y != 0)
            return trip + "full screen at " + std::to_string(x) + ", " + std::to_string(y);
        if (device.CreateWindowed(window, 800, 600) < 0) return trip + "no windowed device";
        SetWindowPos(window, nullptr, 100, 60, 800, 600, SWP_NOZORDER);
        why = UntilShown(device, window, 800, 600, {0, 0, 800, 600}, round ? White : Yellow);
        if (!why.empty()) return trip + "windowed again: " + why;
        // The window itself is back where it stood, a window manager's frame
        // around it or not, and its rectangle says so.
        XTranslateCoordinates(display, x11, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        if (x != 100 || y != 60)
            return trip + "back at " + std::to_string(x) + ", " + std::to_string(y);
        RECT placed{};
        if (!GetWindowRect(window, &placed) || placed.left != 100 || placed.top != 60)
            return trip + "the rectangle starts at " + std::to_string(placed.left) + ", " +
                   std::to_string(placed.top);
    }
    return "";
}

TEST_F(X11DisplayWithoutWindowManager, FullScreenCoversTheDesktopAndTheWayBackShowsTheWindow) {
    EXPECT_EQ(Server.RunInChild(90, FullScreenAndBack), "");
}

TEST_F(X11DisplayWithWindowManager, FullScreenAndBackShowThePictureWhereTheWindowIs) {
    EXPECT_EQ(Server.RunInChild(90, FullScreenAndBack), "");
}

// Each switch of mode makes a new device and with it a new GL context, which
// may get the address of the one deleted before it. The menu strip's
// texture, kept between presents, is made anew in each: drawn in context
// after context, it lands as it should and GL reports nothing wrong.
TEST_F(X11DisplayWithoutWindowManager, AnOverlayDrawsInEveryNewContext) {
    EXPECT_EQ(
        Server.RunInChild(
            90,
            [] {
                HWND window = ShownWindow();
                if (!window) return std::string("no window");
                const DWORD bitmap[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
                D3D8OverlayTexture texture;
                for (int round = 0; round < 16; ++round) {
                    const std::string at = "round " + std::to_string(round + 1) + ": ";
                    CGraphicsDevice device;
                    if (device.Init() < 0 || device.CreateWindowed(window, 800, 600) < 0)
                        return at + "no device";
                    // A texture of the device's own, so that GL names are in use.
                    CTexture* own = nullptr;
                    if (device.CreateTexture(&own, 64, 64, D3DPOOL_MANAGED) < 0)
                        return at + "no texture";
                    own->Fill(0xFF0000FF);
                    RECT part = {0, 0, 64, 64};
                    device.DrawSprite(0, 0, own, &part, BlendNoAlpha, 0xFFFFFFFF, NULL, 0, 0, 0);
                    std::vector<DWORD> back(800 * 600);
                    device.D3DDevice->ReadRenderTargetPixels(back.data(), 800, 600);
                    glGetError();
                    GLint framebuffer = 0;
                    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
                    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
                    D3D8DrawOverlay(texture, bitmap, 2, 2, 1, RECT{10, 10, 12, 12}, 600);
                    DWORD px[4] = {};
                    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
                    glReadPixels(10, 600 - 12, 2, 2, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, px);
                    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(framebuffer));
                    const GLenum error = glGetError();
                    if (error != GL_NO_ERROR) return at + "GL error " + Hex(error);
                    // Rows from the bottom: the bitmap's second row first.
                    if ((px[0] & 0xFFFFFF) != 0x0000FF || (px[3] & 0xFFFFFF) != 0x00FF00)
                        return at + "the overlay shows " + Hex(px[0]) + " " + Hex(px[3]);
                    delete own;
                    // The full-screen device between, as a switch makes it.
                    if (device.CreateFullscreen(window, 800, 600, 32) < 0)
                        return at + "no full-screen device";
                }
                return std::string();
            }),
        "");
}

// The picture of the menu test: DrawPicture's, with a patch over
// (60, 4)-(260, 204), which an open pop-up covers in part.
HRESULT DrawPage(CGraphicsDevice& device, DWORD bar, DWORD patch) {
    device.BeginScene();
    device.ClearTarget(0xFF000000u | Red);
    RECT column = {0, 0, 100, 600};
    device.DrawSprite(700, 0, NULL, &column, BlendAlpha, 0xFF000000u | bar, NULL, 0, 0, 0);
    RECT square = {0, 0, 100, 100};
    device.DrawSprite(0, 500, NULL, &square, BlendAlpha, 0xFF000000u | Green, NULL, 0, 0, 0);
    RECT part = {0, 0, 200, 200};
    device.DrawSprite(60, 4, NULL, &part, BlendAlpha, 0xFF000000u | patch, NULL, 0, 0, 0);
    device.EndScene();
    return device.Present();
}

// A mouse event of the window's, through the pump (window coordinates: the
// strip's rows first).
void MouseEvent(HWND window, Uint32 type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    const Uint32 id = SDL_GetWindowID(PlatformSdlWindow(window));
    if (type == SDL_MOUSEMOTION) {
        e.motion.windowID = id;
        e.motion.x = x;
        e.motion.y = y;
    } else {
        e.button.windowID = id;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
    }
    SDL_PushEvent(&e);
    Pump();
}

// "" when the window shows the strip's or the open pop-up's bitmap as the
// menu has it now, pixel for pixel.
std::string MenuBitmapShown(HWND window, const WindowPixels& s, bool popup) {
    const DWORD* pixels = nullptr;
    int w = 0, h = 0;
    POINT at{};
    if (!PlatformMenuBitmap(window, popup, &pixels, &w, &h, &at))
        return popup ? "no pop-up" : "no strip";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int wx = at.x + x, wy = at.y + y;
            if (wx >= s.Width || wy >= s.Height) continue;
            if (s.At(wx, wy) != (pixels[size_t(y) * w + x] & 0xFFFFFF))
                return std::string(popup ? "the pop-up" : "the strip") + " at (" +
                       std::to_string(wx) + ", " + std::to_string(wy) + ") shows " +
                       Hex(s.At(wx, wy)) + " instead of " + Hex(pixels[size_t(y) * w + x]);
        }
    return "";
}

// Presents the page until the window shows it below the strip with the
// strip (and the pop-up when asked) drawn; "" when it did.
std::string UntilMenuShown(CGraphicsDevice& device, HWND window, DWORD bar, DWORD patch,
                           bool popup) {
    std::string why = "never looked";
    for (int tries = 0; tries < 100; ++tries) {
        Pump();
        if (DrawPage(device, bar, patch) < 0) return "the present failed";
        WindowPixels shot;
        if (!Shoot(window, &shot)) return "the window cannot be read";
        why = PictureShown(shot, 800, 620, {0, 20, 800, 620}, bar);
        if (why.empty()) why = MenuBitmapShown(window, shot, false);
        if (why.empty() && popup) why = MenuBitmapShown(window, shot, true);
        if (why.empty() && !popup && shot.At(150, 120) != patch)
            why = "the patch shows " + Hex(shot.At(150, 120));
        if (why.empty()) return "";
        Pause(0.1);
    }
    return why;
}

// The present after a change of a part of the picture copies only that part
// to the window: the strip, and an open pop-up over the changed part, are
// still there after it, as after a hover, the pop-up's opening and its
// closing.
TEST_F(X11DisplayWithoutWindowManager, TheMenuStaysOnTheWindowThroughPartialPresents) {
    EXPECT_EQ(Server.RunInChild(
                  90,
                  [] {
                      HWND window = ShownWindow();
                      if (!window) return std::string("no window");
                      HMENU menu = CreateMenu(), popup = CreatePopupMenu();
                      AppendMenuA(popup, MF_STRING, 101, "One");
                      AppendMenuA(popup, MF_STRING, 102, "Two");
                      AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), "File");
                      AppendMenuA(menu, MF_STRING, 103, "Help");
                      if (!SetMenu(window, menu)) return std::string("no menu");
                      SetWindowPos(window, nullptr, 0, 0, 800, 620, SWP_NOMOVE | SWP_NOZORDER);
                      CGraphicsDevice device;
                      if (device.Init() < 0 || device.CreateWindowed(window, 800, 600) < 0)
                          return std::string("no device");
                      std::string why = UntilMenuShown(device, window, White, Green, false);
                      if (!why.empty()) return "at first: " + why;
                      // A part of the picture: the bar, then the patch.
                      why = UntilMenuShown(device, window, Yellow, Green, false);
                      if (!why.empty()) return "the bar changed: " + why;
                      why = UntilMenuShown(device, window, Yellow, White, false);
                      if (!why.empty()) return "the patch changed: " + why;
                      // The pointer over the first title and away again.
                      RECT title{};
                      if (!PlatformMenuItemRect(window, false, 0, &title))
                          return std::string("no title");
                      const int tx = (title.left + title.right) / 2,
                                ty = (title.top + title.bottom) / 2;
                      const unsigned before = PlatformMenuSerial();
                      MouseEvent(window, SDL_MOUSEMOTION, tx, ty);
                      if (PlatformMenuSerial() == before) return std::string("no hover");
                      why = UntilMenuShown(device, window, Yellow, White, false);
                      if (!why.empty()) return "hovered: " + why;
                      why = UntilMenuShown(device, window, White, White, false);
                      if (!why.empty()) return "hovered, the bar changed: " + why;
                      MouseEvent(window, SDL_MOUSEMOTION, 400, 320);
                      why = UntilMenuShown(device, window, White, White, false);
                      if (!why.empty()) return "the hover left: " + why;
                      // The pop-up over the patch, which changes under it.
                      MouseEvent(window, SDL_MOUSEBUTTONDOWN, tx, ty);
                      MouseEvent(window, SDL_MOUSEBUTTONUP, tx, ty);
                      const DWORD* pixels = nullptr;
                      int w = 0, h = 0;
                      POINT at{};
                      if (!PlatformMenuBitmap(window, true, &pixels, &w, &h, &at))
                          return std::string("the pop-up did not open");
                      // Window coordinates: the patch lies at (60, 24)-(260, 224).
                      const int underX = at.x + w - 3, underY = at.y + h - 3;
                      if (underX < 62 || underY < 26 || at.x + w >= 260 || at.y + h >= 224)
                          return std::string("the pop-up does not lie over a part of the patch");
                      why = UntilMenuShown(device, window, White, White, true);
                      if (!why.empty()) return "opened: " + why;
                      why = UntilMenuShown(device, window, White, Green, true);
                      if (!why.empty()) return "open, the patch changed: " + why;
                      why = UntilMenuShown(device, window, Yellow, Green, true);
                      if (!why.empty()) return "open, the bar changed: " + why;
                      // Closed by a click on the picture: the patch where it was.
                      MouseEvent(window, SDL_MOUSEBUTTONDOWN, 400, 320);
                      MouseEvent(window, SDL_MOUSEBUTTONUP, 400, 320);
                      if (PlatformMenuBitmap(window, true, &pixels, &w, &h, &at))
                          return std::string("the pop-up did not close");
                      why = UntilMenuShown(device, window, Yellow, Green, false);
                      if (!why.empty()) return "closed: " + why;
                      WindowPixels shot;
                      if (!Shoot(window, &shot)) return std::string("the window cannot be read");
                      if (shot.At(underX, underY) != Green)
                          return "under the closed pop-up " + Hex(shot.At(underX, underY));
                      return std::string();
                  }),
              "");
}

// A window of another program over a part of ours (override-redirect, so a
// window manager leaves its place alone), then gone again.
void CoverAndUncover(HWND window, int x, int y, int width, int height) {
    Display* display = nullptr;
    ::Window x11 = 0;
    if (!XOf(window, &display, &x11)) return;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = WhitePixel(display, DefaultScreen(display));
    const ::Window cover = XCreateWindow(
        display, DefaultRootWindow(display), x, y, unsigned(width), unsigned(height), 0,
        CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, cover);
    XSync(display, False);
    Pause(0.3);
    XDestroyWindow(display, cover);
    XSync(display, False);
}

// Moves the window half off the screen and back.
void MoveOffAndBack(HWND window) {
    RECT at{};
    GetWindowRect(window, &at);
    SetWindowPos(window, nullptr, -500, at.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    Pause(0.3);
    Pump();
    SetWindowPos(window, nullptr, at.left, at.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// The desktop throws away what it painted over (X keeps no pixels of a
// window it covered or moved off the screen): the next present, of the
// unchanged frame, shows the whole picture again.
std::string TheDesktopsDamageIsShownAgain() {
    HWND window = ShownWindow();
    if (!window) return "no window";
    CGraphicsDevice device;
    if (device.Init() < 0 || device.CreateWindowed(window, 800, 600) < 0) return "no device";
    const RECT whole = {0, 0, 800, 600};
    std::string why = UntilShown(device, window, 800, 600, whole, White);
    if (!why.empty()) return "at first: " + why;
    RECT at{};
    GetWindowRect(window, &at);
    CoverAndUncover(window, at.left + 20, at.top + 20, 760, 560);
    why = UntilShown(device, window, 800, 600, whole, White);
    if (!why.empty()) return "after a cover: " + why;
    MoveOffAndBack(window);
    why = UntilShown(device, window, 800, 600, whole, White);
    if (!why.empty()) return "after a move off the screen: " + why;
    return "";
}

TEST_F(X11DisplayWithoutWindowManager, WhatTheDesktopCoveredOrMovedAwayIsShownAgain) {
    EXPECT_EQ(Server.RunInChild(60, TheDesktopsDamageIsShownAgain), "");
}

TEST_F(X11DisplayWithWindowManager, WhatTheDesktopCoveredOrMovedAwayIsShownAgain) {
    EXPECT_EQ(Server.RunInChild(60, TheDesktopsDamageIsShownAgain), "");
}

// In full screen the picture is scaled; a change of a part (the patch, whose
// edges land between screen pixels) reaches the screen as that part alone,
// each pixel as a whole present makes it. A mark painted onto the window far
// from the patch shows that the rest was not copied again; the present that
// an expose makes whole then gives the pixels to compare with.
TEST_F(X11DisplayWithoutWindowManager, FullScreenShowsAChangedPartAsAWholePresentWould) {
    EXPECT_EQ(Server.RunInChild(
                  90,
                  [] {
                      HWND window = ShownWindow();
                      if (!window) return std::string("no window");
                      CGraphicsDevice device;
                      if (device.Init() < 0 || device.CreateFullscreen(window, 800, 600, 32) < 0)
                          return std::string("no device");
                      const RECT screen = {0, 0, XScreenWidth, XScreenHeight};
                      std::string why;
                      for (int tries = 0; tries < 100; ++tries) {
                          Pump();
                          if (DrawPage(device, White, Green) < 0)
                              return std::string("present failed");
                          WindowPixels shot;
                          if (!Shoot(window, &shot)) return std::string("cannot read the window");
                          why = PictureShown(shot, XScreenWidth, XScreenHeight, screen, White);
                          if (why.empty()) break;
                          Pause(0.1);
                      }
                      if (!why.empty()) return "at first: " + why;
                      // The mark, where the picture is red, well away from the patch.
                      Display* display = nullptr;
                      ::Window x11 = 0;
                      if (!XOf(window, &display, &x11)) return std::string("not an X window");
                      constexpr DWORD Blue = 0x0000FF;
                      GC gc = XCreateGC(display, x11, 0, nullptr);
                      XSetForeground(display, gc, Blue);
                      XFillRectangle(display, x11, gc, 600, 500, 100, 60);
                      XFreeGC(display, gc);
                      XSync(display, False);
                      if (DrawPage(device, White, Yellow) < 0) return std::string("present failed");
                      WindowPixels part;
                      if (!Shoot(window, &part)) return std::string("cannot read the window");
                      if (part.At(650, 530) != Blue)
                          return "the present of the patch copied the rest too: " +
                                 Hex(part.At(650, 530));
                      if (part.At(200, 130) != Yellow)
                          return "the patch shows " + Hex(part.At(200, 130));
                      CoverAndUncover(window, 500, 400, 300, 300);
                      WindowPixels whole;
                      for (int tries = 0; tries < 100; ++tries) {
                          Pump();
                          if (DrawPage(device, White, Yellow) < 0)
                              return std::string("present failed");
                          if (!Shoot(window, &whole)) return std::string("cannot read the window");
                          if (whole.At(650, 530) != Blue) break;
                          Pause(0.1);
                      }
                      if (whole.At(650, 530) == Blue) return std::string("no whole present came");
                      for (int y = 0; y < XScreenHeight; ++y)
                          for (int x = 0; x < XScreenWidth; ++x) {
                              if (x >= 600 && x < 700 && y >= 500 && y < 560) continue;
                              if (part.At(x, y) != whole.At(x, y))
                                  return "at (" + std::to_string(x) + ", " + std::to_string(y) +
                                         ") " + Hex(part.At(x, y)) +
                                         " where a whole present makes " + Hex(whole.At(x, y));
                          }
                      return std::string();
                  }),
              "");
}

// The window's X id, as a task bar knows it.
unsigned long XIdOf(HWND window) {
    Display* display = nullptr;
    ::Window x11 = 0;
    return XOf(window, &display, &x11) ? x11 : 0;
}

// The window's size on the X server now.
void ServerSize(HWND window, int* width, int* height) {
    PlatformDrawableSize(PlatformSdlWindow(window), width, height);
}

// The window manager's full-screen state, set and taken away again by the
// desktop: whatever size and place the window is given, the next presents of
// the unchanged frame show the picture whole, letterboxed into that size.
TEST_F(X11DisplayWithWindowManager, TheDesktopsFullScreenStateIsShownWhole) {
    EXPECT_EQ(
        Server.RunInChild(
            60,
            [this] {
                HWND window = ShownWindow();
                if (!window) return std::string("no window");
                CGraphicsDevice device;
                if (device.Init() < 0 || device.CreateWindowed(window, 800, 600) < 0)
                    return std::string("no device");
                std::string why = UntilShown(device, window, 800, 600, {0, 0, 800, 600}, White);
                if (!why.empty()) return "at first: " + why;
                for (bool add : {true, false}) {
                    AskFullScreenState(Server.Name(), XIdOf(window), add);
                    Pause(1.0);
                    Pump();
                    int w = 0, h = 0;
                    ServerSize(window, &w, &h);
                    why = UntilShown(device, window, w, h, PlatformPictureRect(w, h), White);
                    if (!why.empty()) return std::string(add ? "full screen: " : "again: ") + why;
                }
                return std::string();
            }),
        "");
}

// The desktop's full-screen key asks the engine for its own switch, as the
// system menu's maximise and restore do; the window manager's answers to the
// layer's own switches ask for nothing.
TEST_F(X11DisplayWithWindowManager, TheDesktopsFullScreenKeyAsksForTheEnginesSwitch) {
    EXPECT_EQ(Server.RunInChild(
                  60,
                  [this] {
                      HWND window = ShownWindow();
                      if (!window) return std::string("no window");
                      SDL_Window* sdl = PlatformSdlWindow(window);
                      // The commands the window gets within seconds (all those
                      // that come, when none is awaited).
                      const auto commands = [window](double seconds, WPARAM awaited) {
                          std::vector<WPARAM> got;
                          for (double waited = 0; waited < seconds; waited += 0.05) {
                              MSG msg;
                              while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                                  if (msg.hwnd == window && msg.message == WM_SYSCOMMAND)
                                      got.push_back(msg.wParam);
                              if (awaited && !got.empty()) break;
                              Pause(0.05);
                          }
                          return got;
                      };
                      if (!commands(1.0, 0).empty()) return std::string("a command at first");
                      struct Step {
                          const char* What;
                          int Desktop;    // the desktop asks: 1 full screen, 0 back, -1 nothing
                          int Own;        // the layer's own switch: 1 full screen, 0 back, -1 none
                          WPARAM Awaited; // the command it makes; 0 none
                      } steps[] = {
                          {"the desktop's full screen", 1, -1, SC_MAXIMIZE},
                          {"the engine's switch that follows", -1, 1, 0},
                          {"the desktop's way back", 0, -1, SC_RESTORE},
                          {"the engine's way back that follows", -1, 0, 0},
                          {"the engine's own full screen", -1, 1, 0},
                          {"the engine's own way back", -1, 0, 0},
                      };
                      for (const Step& step : steps) {
                          if (step.Desktop >= 0)
                              AskFullScreenState(Server.Name(), XIdOf(window), step.Desktop == 1);
                          if (step.Own >= 0) PlatformSetWindowFullscreen(sdl, step.Own == 1);
                          const std::vector<WPARAM> got =
                              commands(step.Awaited ? 10.0 : 2.0, step.Awaited);
                          if (step.Awaited ? got != std::vector<WPARAM>{step.Awaited}
                                           : !got.empty())
                              return std::string(step.What) + ": " + std::to_string(got.size()) +
                                     " commands, the first " +
                                     (got.empty() ? std::string("none") : std::to_string(got[0]));
                      }
                      return std::string();
                  }),
              "");
}

} // namespace
