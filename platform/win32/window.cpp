// Windows and the message queue over SDL2. Each window is an SDL window of
// an 800 x 600 client area made for OpenGL; SDL events become MSG records in
// one queue that PostMessageA also fills (from any thread). Events are
// converted on the thread that peeks, which must be the main thread.
#include "platform/d3d8/d3d8_internal.h"
#include "platform/imm/imm_internal.h"
#include "platform/shared_int.h"
#include "platform/win32/cp932_text.h"
#include "platform/win32/kernel_internal.h"
#include "platform/win32/window_internal.h"

#include <SDL.h>
#include <poll.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct HACCEL__ {
    std::vector<ACCEL> Entries;
};

struct HWND__ {
    SDL_Window* Sdl = nullptr;
    WNDPROC Proc = nullptr;
    std::string ClassName;
    std::string Title;
    DWORD Style = 0;
    bool Alive = false;
    bool Remote = false; // stands for the window of the copy holding the lock
};

namespace {

constexpr int PictureWidth = 800;
constexpr int PictureHeight = 600;

struct WindowClass {
    std::string Name;
    WNDPROC Proc;
    UINT Style;
    HICON Icon;
};

std::vector<WindowClass> Classes;             // main thread
std::vector<std::unique_ptr<HWND__>> Windows; // main thread; kept for the run
HWND__ RemoteWindow;
int RaiseRequests = 0;

// Modifier keys do not auto-repeat on X11 or Wayland; the Ctrl key's repeats
// (the engine's fast skip runs on them) are made here while it is held, at
// the keyboard's usual delay and rate, unless the system sends its own.
constexpr Uint32 CtrlRepeatDelay = 500; // ms
constexpr Uint32 CtrlRepeatPeriod = 33; // ms
struct CtrlRepeat {
    HWND Window = nullptr; // held in this window; NULL when not held
    bool Native = false;   // the system repeats it itself
    Uint32 Next = 0;
    LPARAM Scan = 0;
} Ctrl;

// The last pointer position queued as a move, per window (main thread). A
// button message at another position is preceded by a move there, so the
// engine's hover state always matches the point that is clicked.
struct LastMove {
    HWND Window = nullptr;
    LPARAM Point = -1;
} Moved;

int CursorCount = 0; // the system cursor's display counter (main thread)

// Set by the signal handler of SIGINT, SIGTERM and SIGHUP (on whichever
// thread the signal lands), taken by the pump on the main thread. A
// lock-free atomic store is safe in a signal handler.
int EndRequested = 0;
static_assert(std::atomic_ref<int>::is_always_lock_free);

// The key state of the messages taken so far (main thread).
bool KeyDown[256];

void TrackKeyState(const MSG& msg) {
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN && msg.message != WM_KEYUP &&
        msg.message != WM_SYSKEYUP)
        return;
    KeyDown[msg.wParam & 0xFF] = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
}

std::mutex QueueLock;
std::deque<MSG> Queue;    // under QueueLock
bool QuitPending = false; // under QueueLock
int QuitCode = 0;         // under QueueLock

bool SameText(const std::string& a, const char* b) {
    if (!b) return true;
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

bool LiveLocal(HWND hwnd) {
    if (!hwnd || hwnd == &RemoteWindow) return false;
    for (auto& window : Windows)
        if (window.get() == hwnd) return window->Alive;
    return false;
}

HWND FromSdlId(Uint32 id) {
    for (auto& window : Windows)
        if (window->Alive && SDL_GetWindowID(window->Sdl) == id) return window.get();
    return nullptr;
}

HWND FirstLive() {
    for (auto& window : Windows)
        if (window->Alive) return window.get();
    return nullptr;
}

bool InRange(UINT message, UINT low, UINT high) {
    return (low == 0 && high == 0) || (message >= low && message <= high);
}

DWORD MessageTime() {
    return SDL_WasInit(SDL_INIT_TIMER) ? SDL_GetTicks() : GetTickCount();
}

// Queues a message from the window system. Consecutive mouse moves of one
// window collapse into the latest, so a fast mouse cannot starve idle passes.
void QueueSystem(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg{hwnd, message, wParam, lParam, MessageTime(), {0, 0}};
    std::lock_guard<std::mutex> guard(QueueLock);
    if (message == WM_MOUSEMOVE && !Queue.empty() && Queue.back().message == WM_MOUSEMOVE &&
        Queue.back().hwnd == hwnd) {
        Queue.back() = msg;
        return;
    }
    Queue.push_back(msg);
}

int VirtualKey(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + (key - SDLK_F1);
    switch (key) {
    case SDLK_BACKSPACE:
        return VK_BACK;
    case SDLK_TAB:
        return VK_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return VK_RETURN;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT:
        return VK_MENU;
    case SDLK_ESCAPE:
        return VK_ESCAPE;
    case SDLK_SPACE:
        return VK_SPACE;
    case SDLK_PAGEUP:
        return VK_PRIOR;
    case SDLK_PAGEDOWN:
        return VK_NEXT;
    case SDLK_END:
        return VK_END;
    case SDLK_HOME:
        return VK_HOME;
    case SDLK_LEFT:
        return VK_LEFT;
    case SDLK_UP:
        return VK_UP;
    case SDLK_RIGHT:
        return VK_RIGHT;
    case SDLK_DOWN:
        return VK_DOWN;
    case SDLK_DELETE:
        return VK_DELETE;
    default:
        return 0;
    }
}

WPARAM MouseKeys() {
    WPARAM keys = 0;
    Uint32 buttons = SDL_GetMouseState(nullptr, nullptr);
    if (buttons & SDL_BUTTON_LMASK) keys |= MK_LBUTTON;
    if (buttons & SDL_BUTTON_RMASK) keys |= MK_RBUTTON;
    if (buttons & SDL_BUTTON_MMASK) keys |= MK_MBUTTON;
    SDL_Keymod mods = SDL_GetModState();
    if (mods & KMOD_SHIFT) keys |= MK_SHIFT;
    if (mods & KMOD_CTRL) keys |= MK_CONTROL;
    return keys;
}

// A window point in client coordinates of the picture: below the menu strip,
// letterboxed into what the strip leaves.
LPARAM PicturePoint(HWND hwnd, int x, int y) {
    int width = PictureWidth, height = PictureHeight;
    SDL_GetWindowSize(hwnd->Sdl, &width, &height);
    int strip = PlatformMenuStripHeight(hwnd);
    POINT p = PlatformToPicture(x, y - strip, width, height - strip);
    return MAKELPARAM(static_cast<short>(p.x), static_cast<short>(p.y));
}

// The window an input or window event is for, NULL for other events.
HWND EventWindow(const SDL_Event& event) {
    switch (event.type) {
    case SDL_WINDOWEVENT:
        return FromSdlId(event.window.windowID);
    case SDL_MOUSEMOTION:
        return FromSdlId(event.motion.windowID);
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        return FromSdlId(event.button.windowID);
    case SDL_MOUSEWHEEL:
        return FromSdlId(event.wheel.windowID);
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return FromSdlId(event.key.windowID);
    case SDL_TEXTINPUT:
        return FromSdlId(event.text.windowID);
    case SDL_TEXTEDITING:
        return FromSdlId(event.edit.windowID);
    default:
        return nullptr;
    }
}

// The menu bar sees the window's input first: a click on the strip or
// anything while a pop-up is open is the menu's. A key whose press the
// window saw gets its release, so the key state never sticks.
bool MenuTakes(const SDL_Event& event) {
    HWND hwnd = EventWindow(event);
    if (!hwnd) return false;
    if (event.type == SDL_KEYUP && KeyDown[VirtualKey(event.key.keysym.sym) & 0xFF]) return false;
    if (!PlatformMenuTakesEvent(hwnd, event)) return false;
    if (event.type == SDL_KEYDOWN) Ctrl.Window = nullptr; // no repeats behind an open menu
    if (event.type == SDL_MOUSEMOTION) {
        // Over the strip the pointer is outside the client area.
        Moved = LastMove{};
        QueueSystem(hwnd, WM_NCMOUSEMOVE, 0, 0);
    }
    return true;
}

void ConvertEvent(const SDL_Event& event);

// A window that moves or takes another size under a pointer at rest puts
// another point of it under the pointer, and X sends no motion for that (a
// full-screen switch, a window manager's move): the pump makes the move from
// where the pointer is, as Windows sends one then.
void MoveUnderThePointer(HWND hwnd, Uint32 windowId) {
    int x = 0, y = 0;
    if (SDL_GetMouseFocus() != hwnd->Sdl || !PlatformPointerInWindow(hwnd->Sdl, &x, &y)) return;
    if (Moved.Window == hwnd && Moved.Point == PicturePoint(hwnd, x, y)) return;
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = windowId;
    motion.motion.x = x;
    motion.motion.y = y;
    motion.motion.state = SDL_GetMouseState(nullptr, nullptr);
    ConvertEvent(motion);
}

void ConvertEvent(const SDL_Event& event) {
    PlatformNoteSystemEvent(event);
    if (HWND hwnd = EventWindow(event)) PlatformKeepKeyboard(hwnd->Sdl, event);
    if (MenuTakes(event)) return;
    switch (event.type) {
    case SDL_QUIT: // SDL's own signal handlers, where they came first
        SharedStore(EndRequested, 1);
        break;
    case SDL_WINDOWEVENT: {
        HWND hwnd = FromSdlId(event.window.windowID);
        if (!hwnd) break;
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            QueueSystem(hwnd, WM_CLOSE, 0, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            QueueSystem(hwnd, WM_ACTIVATEAPP, TRUE, 0);
            QueueSystem(hwnd, WM_ACTIVATE, WA_ACTIVE, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            Ctrl.Window = nullptr;
            QueueSystem(hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
            QueueSystem(hwnd, WM_ACTIVATEAPP, FALSE, 0);
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            // The minimise command comes first, as from the window's menu.
            QueueSystem(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
            QueueSystem(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
            break;
        case SDL_WINDOWEVENT_RESTORED:
            QueueSystem(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(PictureWidth, PictureHeight));
            break;
        case SDL_WINDOWEVENT_LEAVE:
            // The pointer left the picture for the frame or the desktop.
            QueueSystem(hwnd, WM_NCMOUSEMOVE, 0, 0);
            break;
        case SDL_WINDOWEVENT_MOVED:
            QueueSystem(hwnd, WM_MOVE, 0,
                        MAKELPARAM(static_cast<short>(event.window.data1),
                                   static_cast<short>(event.window.data2)));
            MoveUnderThePointer(hwnd, event.window.windowID);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            MoveUnderThePointer(hwnd, event.window.windowID);
            break;
        default:
            break;
        }
        break;
    }
    case SDL_SYSWMEVENT:
        // The desktop's full-screen key or command: as a maximise and a
        // restore from the system menu, which the engine may answer with
        // its own switch.
        for (auto& window : Windows) {
            if (!window->Alive || !window->Sdl) continue;
            const int change = PlatformDesktopFullScreenChange(window->Sdl, event);
            if (change >= 0)
                QueueSystem(window.get(), WM_SYSCOMMAND, change ? SC_MAXIMIZE : SC_RESTORE, 0);
        }
        break;
    case SDL_MOUSEMOTION:
        if (HWND hwnd = FromSdlId(event.motion.windowID)) {
            LPARAM point = PicturePoint(hwnd, event.motion.x, event.motion.y);
            // Over the bars beside a letterboxed picture (full screen) the
            // pointer is outside the client area, as over the menu strip;
            // with a button held it still moves over the picture (a drag).
            const int px = GET_X_LPARAM(point), py = GET_Y_LPARAM(point);
            if ((px < 0 || py < 0 || px >= PictureWidth || py >= PictureHeight) &&
                !event.motion.state) {
                if (Moved.Window == hwnd && Moved.Point == -1) break;
                Moved = LastMove{hwnd, -1};
                QueueSystem(hwnd, WM_NCMOUSEMOVE, 0, 0);
                break;
            }
            Moved = LastMove{hwnd, point};
            QueueSystem(hwnd, WM_MOUSEMOVE, MouseKeys(), point);
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        HWND hwnd = FromSdlId(event.button.windowID);
        if (!hwnd) break;
        bool down = event.type == SDL_MOUSEBUTTONDOWN;
        UINT message;
        if (event.button.button == SDL_BUTTON_LEFT)
            message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        else if (event.button.button == SDL_BUTTON_RIGHT)
            message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        else if (event.button.button == SDL_BUTTON_MIDDLE)
            message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
        else
            break;
        LPARAM point = PicturePoint(hwnd, event.button.x, event.button.y);
        if (Moved.Window != hwnd || Moved.Point != point) {
            Moved = LastMove{hwnd, point};
            QueueSystem(hwnd, WM_MOUSEMOVE, MouseKeys(), point);
        }
        // SDL captures the mouse while a button is held, so a release outside
        // the window still arrives here and no button is left down.
        QueueSystem(hwnd, message, MouseKeys(), point);
        break;
    }
    case SDL_MOUSEWHEEL: {
        HWND hwnd = FromSdlId(event.wheel.windowID);
        if (!hwnd || event.wheel.y == 0) break;
        int notches =
            event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        QueueSystem(hwnd, WM_MOUSEWHEEL,
                    MAKEWPARAM(static_cast<WORD>(MouseKeys()),
                               static_cast<WORD>(static_cast<short>(notches * WHEEL_DELTA))),
                    PicturePoint(hwnd, x, y));
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        HWND hwnd = FromSdlId(event.key.windowID);
        int vk = VirtualKey(event.key.keysym.sym);
        if (!hwnd || !vk) break;
        bool down = event.type == SDL_KEYDOWN;
        bool alt = (event.key.keysym.mod & KMOD_ALT) != 0 || vk == VK_MENU;
        LPARAM lParam = 1 | ((event.key.keysym.scancode & 0xFF) << 16);
        if (alt) lParam |= 1L << 29;
        if (!down || event.key.repeat) lParam |= 1L << 30;
        if (!down) lParam |= static_cast<LPARAM>(1UL << 31);
        UINT message = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
        QueueSystem(hwnd, message, static_cast<WPARAM>(vk), lParam);
        if (vk == VK_CONTROL && down && !event.key.repeat) {
            Ctrl = CtrlRepeat{hwnd, false, SDL_GetTicks() + CtrlRepeatDelay,
                              lParam & ~(static_cast<LPARAM>(1) << 29)};
        } else if (vk == VK_CONTROL && down) {
            Ctrl.Native = true;
        } else if (vk == VK_CONTROL || down) {
            Ctrl.Window = nullptr; // released, or another key repeats now
        }
        break;
    }
    case SDL_TEXTEDITING: {
        // The input method's composition, drawn by the input-method area.
        if (HWND hwnd = FromSdlId(event.edit.windowID))
            ImmCompositionChanged(hwnd, event.edit.text, event.edit.start);
        break;
    }
    case SDL_TEXTEDITING_EXT: {
        if (HWND hwnd = FromSdlId(event.editExt.windowID))
            ImmCompositionChanged(hwnd, event.editExt.text ? event.editExt.text : "",
                                  event.editExt.start);
        SDL_free(event.editExt.text);
        break;
    }
    case SDL_TEXTINPUT: {
        HWND hwnd = FromSdlId(event.text.windowID);
        if (!hwnd) break;
        // Committed text ends the composition.
        ImmCompositionChanged(hwnd, "", 0);
        // Each character that has a code page 932 form arrives as its bytes,
        // lead byte first; the others are dropped (said once).
        const char* text = event.text.text;
        for (size_t i = 0; text[i];) {
            size_t length = 1;
            unsigned char c = static_cast<unsigned char>(text[i]);
            if (c >= 0xF0)
                length = 4;
            else if (c >= 0xE0)
                length = 3;
            else if (c >= 0xC0)
                length = 2;
            std::string one(text + i, std::min(length, std::strlen(text + i)));
            i += one.size();
            std::string bytes;
            if (!Utf8ToCp932(one, bytes)) {
                static bool warned = false;
                if (!warned)
                    std::fprintf(stderr, "brivalte: typed characters without a code page 932 "
                                         "form are dropped\n");
                warned = true;
                continue;
            }
            for (char b : bytes) QueueSystem(hwnd, WM_CHAR, static_cast<unsigned char>(b), 1);
        }
        break;
    }
    default:
        break;
    }
}

std::thread::id UiThread;
bool UiThreadKnown = false;

// SIGINT, SIGTERM and SIGHUP (Ctrl+C, a logout, a service manager) end the
// program at once through its normal shutdown: its windows are destroyed as
// after a close, without the WM_CLOSE that would ask the quit question, for
// nobody is there to answer it. The handler only sets the flag and wakes a
// wait for messages; the pump acts on it on the main thread.
void OnEndSignal(int) {
    SharedStore(EndRequested, 1);
    KernelWakeMessageWait();
}

void InstallEndSignals() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    // SDL's handlers would turn the signals into a quit event; ours are used.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The handler wakes a wait for messages through this.
    KernelPrepareMessageWake();
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old = {};
        // A handler someone else set up (a debugger, a test harness) stays.
        if (sigaction(number, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
        struct sigaction action = {};
        action.sa_handler = OnEndSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(number, &action, nullptr);
    }
}

void EndOnSignal() {
    if (!SharedLoad(EndRequested) || !FirstLive()) return;
    SharedStore(EndRequested, 0);
    std::vector<HWND> live;
    for (auto& window : Windows)
        if (window->Alive) live.push_back(window.get());
    for (HWND hwnd : live) DestroyWindow(hwnd);
}

void PumpSystemEvents() {
    if (UiThreadKnown && std::this_thread::get_id() != UiThread) return;
    PollInstanceRequests();
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) ConvertEvent(event);
    EndOnSignal();
    if (Ctrl.Window && !Ctrl.Native && LiveLocal(Ctrl.Window)) {
        Uint32 now = SDL_GetTicks();
        if (static_cast<Sint32>(now - Ctrl.Next) >= 0) {
            QueueSystem(Ctrl.Window, WM_KEYDOWN, VK_CONTROL,
                        Ctrl.Scan | (static_cast<LPARAM>(1) << 30));
            Ctrl.Next += CtrlRepeatPeriod;
            if (static_cast<Sint32>(now - Ctrl.Next) > 0) Ctrl.Next = now + CtrlRepeatPeriod;
        }
    }
}

bool EnsureVideo() {
    InstallEndSignals();
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        // Before SDL loads the GL library.
        D3D8PrepareRasteriser();
        // A click on one of the program's windows while another program's
        // window has the keyboard is the window's as well as the keyboard's
        // (a window manager hands over the keyboard on the press and passes
        // the press on): SDL would drop a press that comes right after the
        // focus, and the click that turns the player back to the game, or
        // onto a box's OK, would do nothing.
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        // No answer of the X server, nor its going away, may end the process
        // otherwise than the layer says, from the first contact on.
        PlatformPrepareXConnection();
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) {
            static bool said = false;
            if (!said)
                std::fprintf(stderr, "brivalte: no display to show a window on: %s\n",
                             SDL_GetError());
            said = true;
            return false;
        }
        std::atexit(SDL_Quit);
        PlatformWatchXErrors();
    }
    static bool glHeld = false;
    if (!glHeld) glHeld = SDL_GL_LoadLibrary(nullptr) == 0;
    return true;
}

} // namespace

bool PlatformEnsureVideo() {
    return EnsureVideo();
}

bool PlatformEndRequested() {
    return SharedLoad(EndRequested) != 0;
}

bool PlatformWindowSawKeyDown(const SDL_Event& event) {
    if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP) return false;
    const int vk = VirtualKey(event.key.keysym.sym);
    return vk && KeyDown[vk & 0xFF];
}

void PlatformRaiseAllWindows() {
    ++RaiseRequests;
    for (auto& window : Windows)
        if (window->Alive && window->Sdl) {
            SDL_RestoreWindow(window->Sdl);
            SDL_RaiseWindow(window->Sdl);
        }
}

void PlatformEndSession() {
    std::vector<HWND> live;
    for (auto& window : Windows)
        if (window->Alive && window->Proc) live.push_back(window.get());
    for (HWND hwnd : live) hwnd->Proc(hwnd, WM_ENDSESSION, TRUE, 0);
}

int PlatformRaiseRequestCount() {
    return RaiseRequests;
}

SDL_Window* PlatformSdlWindow(HWND hwnd) {
    return LiveLocal(hwnd) ? hwnd->Sdl : nullptr;
}

SDL_Window* PlatformFirstWindow() {
    HWND first = FirstLive();
    return first ? first->Sdl : nullptr;
}

RECT PlatformPictureRect(int width, int height) {
    if (width <= 0 || height <= 0) return RECT{0, 0, 0, 0};
    // The largest scale that fits: compare width/800 with height/600 exactly.
    int w, h;
    if (static_cast<long long>(width) * PictureHeight <=
        static_cast<long long>(height) * PictureWidth) {
        w = width;
        h = static_cast<int>(static_cast<long long>(width) * PictureHeight / PictureWidth);
    } else {
        h = height;
        w = static_cast<int>(static_cast<long long>(height) * PictureWidth / PictureHeight);
    }
    LONG left = (width - w) / 2, top = (height - h) / 2;
    return RECT{left, top, left + w, top + h};
}

RECT PlatformWindowPictureRect(HWND hwnd) {
    if (!LiveLocal(hwnd)) return RECT{0, 0, 0, 0};
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(hwnd->Sdl, &width, &height);
    return PlatformPictureRect(width, height);
}

POINT PlatformToPicture(int x, int y, int width, int height) {
    RECT r = PlatformPictureRect(width, height);
    long long w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return POINT{x, y};
    auto floorDiv = [](long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    return POINT{static_cast<LONG>(floorDiv((x - r.left) * PictureWidth, w)),
                 static_cast<LONG>(floorDiv((y - r.top) * PictureHeight, h))};
}

int MessagesWaiting() {
    PumpSystemEvents();
    return MessagesQueued();
}

int MessagesQueued() {
    std::lock_guard<std::mutex> guard(QueueLock);
    return !Queue.empty() || QuitPending;
}

int WaitForWindowInput(int wakeFd, int milliseconds) {
    if (!UiThreadKnown || std::this_thread::get_id() != UiThread) return -1;
    HWND window = FirstLive();
    const int connection = PlatformXInputFd(window ? window->Sdl : nullptr);
    if (connection == XEventsQueuedAlready) return 1;
    // The held Ctrl key's next repeat is made by the pump.
    if (Ctrl.Window && !Ctrl.Native) {
        const Sint32 due = static_cast<Sint32>(Ctrl.Next - SDL_GetTicks());
        if (due < milliseconds) milliseconds = due > 0 ? due : 0;
    }
    constexpr int MostRequestFds = 4;
    pollfd fds[2 + MostRequestFds];
    int count = 0;
    if (wakeFd >= 0) fds[count++] = {wakeFd, POLLIN, 0};
    if (connection >= 0) fds[count++] = {connection, POLLIN, 0};
    int requests[MostRequestFds];
    const int requestCount = InstanceRequestFds(requests, MostRequestFds);
    for (int i = 0; i < requestCount; ++i) fds[count++] = {requests[i], POLLIN, 0};
    // Without a window system's connection (another video driver) the
    // events SDL makes come only from the pump, which runs after the wait.
    const int ready = poll(fds, static_cast<nfds_t>(count), milliseconds);
    if (ready > 0)
        for (int i = count - requestCount; i < count; ++i)
            if (fds[i].revents) InstanceRequestArrived();
    return ready != 0; // a signal ends it as well
}

BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlag) {
    if (!msg) return FALSE;
    PumpSystemEvents();
    std::lock_guard<std::mutex> guard(QueueLock);
    for (auto it = Queue.begin(); it != Queue.end(); ++it) {
        if (hwnd && it->hwnd != hwnd) continue;
        if (!InRange(it->message, filterMin, filterMax)) continue;
        *msg = *it;
        if (removeFlag & PM_REMOVE) {
            Queue.erase(it);
            TrackKeyState(*msg);
        }
        return TRUE;
    }
    if (QuitPending && !hwnd && InRange(WM_QUIT, filterMin, filterMax)) {
        *msg = MSG{nullptr, WM_QUIT,       static_cast<WPARAM>(static_cast<LONG_PTR>(QuitCode)),
                   0,       MessageTime(), {0, 0}};
        if (removeFlag & PM_REMOVE) QuitPending = false;
        return TRUE;
    }
    return FALSE;
}

BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (!msg) return -1;
    while (!PeekMessageA(msg, hwnd, filterMin, filterMax, PM_REMOVE))
        MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
    return msg->message != WM_QUIT;
}

BOOL TranslateMessage(const MSG* msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
    WPARAM ch;
    switch (msg->wParam) {
    case VK_RETURN:
        ch = '\r';
        break;
    case VK_BACK:
        ch = '\b';
        break;
    case VK_TAB:
        ch = '\t';
        break;
    case VK_ESCAPE:
        ch = 0x1B;
        break;
    default:
        // Ctrl with a letter types its control code (Ctrl+L is 12).
        if (msg->wParam >= 'A' && msg->wParam <= 'Z' && KeyDown[VK_CONTROL] && !KeyDown[VK_MENU]) {
            ch = msg->wParam - 'A' + 1;
            break;
        }
        return FALSE;
    }
    // The character is the next message, as on Windows.
    std::lock_guard<std::mutex> guard(QueueLock);
    Queue.push_front(MSG{msg->hwnd, WM_CHAR, ch, msg->lParam, msg->time, msg->pt});
    return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg || !LiveLocal(msg->hwnd) || !msg->hwnd->Proc) return 0;
    return msg->hwnd->Proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (hwnd == &RemoteWindow) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> guard(QueueLock);
        Queue.push_back(MSG{hwnd, message, wParam, lParam, MessageTime(), {0, 0}});
    }
    std::lock_guard<std::mutex> wake(KernelWaitLock());
    KernelNotifyAll();
    return TRUE;
}

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!LiveLocal(hwnd) || !hwnd->Proc) return 0;
    return hwnd->Proc(hwnd, message, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
    {
        std::lock_guard<std::mutex> guard(QueueLock);
        QuitPending = true;
        QuitCode = exitCode;
    }
    std::lock_guard<std::mutex> wake(KernelWaitLock());
    KernelNotifyAll();
}

LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) DestroyWindow(hwnd);
    // Alt+F4 asks for the close command, and the close command closes.
    if (message == WM_SYSKEYDOWN && wParam == static_cast<WPARAM>(VK_F4) && (lParam & (1L << 29)))
        SendMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    if (message == WM_SYSCOMMAND && wParam == SC_CLOSE) SendMessageA(hwnd, WM_CLOSE, 0, 0);
    // Alt with a letter or a digit asks the menu bar for its mnemonic.
    if (message == WM_SYSKEYDOWN && (lParam & (1L << 29)) &&
        ((wParam >= 'A' && wParam <= 'Z') || (wParam >= '0' && wParam <= '9')))
        SendMessageA(hwnd, WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wParam));
    if (message == WM_SYSCOMMAND && wParam == SC_KEYMENU)
        PlatformMenuKey(hwnd, static_cast<int>(lParam));
    return 0;
}

int ShowCursor(BOOL show) {
    CursorCount += show ? 1 : -1;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(CursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return CursorCount;
}

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass) {
    if (!windowClass || windowClass->cbSize != sizeof(WNDCLASSEXA) || !windowClass->lpszClassName ||
        !windowClass->lpfnWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    for (const WindowClass& known : Classes)
        if (SameText(known.Name, windowClass->lpszClassName)) {
            SetLastError(1410); // ERROR_CLASS_ALREADY_EXISTS
            return 0;
        }
    Classes.push_back(WindowClass{windowClass->lpszClassName, windowClass->lpfnWndProc,
                                  windowClass->style,
                                  windowClass->hIcon ? windowClass->hIcon : windowClass->hIconSm});
    return static_cast<ATOM>(0xC000 + Classes.size());
}

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND, HMENU menu, HINSTANCE, LPVOID) {
    const WindowClass* windowClass = nullptr;
    for (const WindowClass& known : Classes)
        if (className && SameText(known.Name, className)) windowClass = &known;
    if (!windowClass) {
        SetLastError(1407); // ERROR_CANNOT_FIND_WND_CLASS
        return nullptr;
    }
    if (!EnsureVideo()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // A closed window is a WM_CLOSE of its own, so one close does not arrive
    // twice as a quit event too.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    UiThread = std::this_thread::get_id();
    UiThreadKnown = true;
    if (width == CW_USEDEFAULT || width <= 0) width = PictureWidth;
    if (height == CW_USEDEFAULT || height <= 0) height = PictureHeight;
    int left = x == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_CENTERED) : x;
    int top = x == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_CENTERED) : y;
    std::string title = Cp932ToUtf8Lenient(windowName ? windowName : "");
    Uint32 flags =
        SDL_WINDOW_OPENGL | ((style & WS_VISIBLE) ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
    SDL_Window* sdl = SDL_CreateWindow(title.c_str(), left, top, width, height, flags);
    if (!sdl) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto window = std::make_unique<HWND__>();
    window->Sdl = sdl;
    window->Proc = windowClass->Proc;
    window->ClassName = windowClass->Name;
    window->Title = windowName ? windowName : "";
    window->Style = style;
    window->Alive = true;
    HWND hwnd = window.get();
    Windows.push_back(std::move(window));
    if (SDL_Surface* icon = PlatformIconSurface(windowClass->Icon)) SDL_SetWindowIcon(sdl, icon);
    if (menu) SetMenu(hwnd, menu);
    if (hwnd->Proc(hwnd, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(hwnd);
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return hwnd;
}

BOOL DestroyWindow(HWND hwnd) {
    if (!LiveLocal(hwnd)) {
        SetLastError(1400); // ERROR_INVALID_WINDOW_HANDLE
        return FALSE;
    }
    if (hwnd->Proc) hwnd->Proc(hwnd, WM_DESTROY, 0, 0);
    PlatformMenuWindowGone(hwnd);
    hwnd->Alive = false;
    SDL_DestroyWindow(hwnd->Sdl);
    hwnd->Sdl = nullptr;
    std::lock_guard<std::mutex> guard(QueueLock);
    std::erase_if(Queue, [hwnd](const MSG& msg) { return msg.hwnd == hwnd; });
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    return LiveLocal(hwnd) || hwnd == &RemoteWindow;
}

BOOL ShowWindow(HWND hwnd, int showCommand) {
    if (!LiveLocal(hwnd)) return FALSE;
    BOOL wasVisible = (SDL_GetWindowFlags(hwnd->Sdl) & SDL_WINDOW_SHOWN) != 0;
    switch (showCommand) {
    case SW_HIDE:
        SDL_HideWindow(hwnd->Sdl);
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        SDL_ShowWindow(hwnd->Sdl);
        SDL_MinimizeWindow(hwnd->Sdl);
        break;
    case SW_RESTORE:
        SDL_ShowWindow(hwnd->Sdl);
        SDL_RestoreWindow(hwnd->Sdl);
        break;
    default:
        SDL_ShowWindow(hwnd->Sdl);
        break;
    }
    return wasVisible;
}

BOOL UpdateWindow(HWND hwnd) {
    return LiveLocal(hwnd);
}

// The layer sends no paint messages: the engine redraws the whole picture
// every frame, so a window never has an invalid region left to validate.
BOOL ValidateRect(HWND hwnd, const RECT*) {
    return LiveLocal(hwnd);
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
    for (auto& window : Windows)
        if (window->Alive && SameText(window->ClassName, className) &&
            SameText(window->Title, windowName))
            return window.get();
    if (windowName && InstanceLockHeldElsewhere(windowName)) {
        RemoteWindow.Title = windowName;
        RemoteWindow.ClassName = className ? className : "";
        RemoteWindow.Remote = true;
        return &RemoteWindow;
    }
    return nullptr;
}

BOOL SetForegroundWindow(HWND hwnd) {
    if (hwnd == &RemoteWindow) return SendRaiseRequest(RemoteWindow.Title.c_str());
    if (!LiveLocal(hwnd)) return FALSE;
    SDL_RaiseWindow(hwnd->Sdl);
    return TRUE;
}

// The keyboard goes to the window when one of the program's windows has it;
// the window is not raised and the program does not take the keyboard from
// another's (a box another program shows over it stays where it is).
HWND SetFocus(HWND hwnd) {
    HWND previous = nullptr;
    if (SDL_WasInit(SDL_INIT_VIDEO))
        if (SDL_Window* focused = SDL_GetKeyboardFocus())
            previous = FromSdlId(SDL_GetWindowID(focused));
    if (previous && previous != hwnd && LiveLocal(hwnd) &&
        (SDL_GetWindowFlags(hwnd->Sdl) & SDL_WINDOW_SHOWN))
        SDL_SetWindowInputFocus(hwnd->Sdl);
    return previous;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    if (!LiveLocal(hwnd) || !rect) return FALSE;
    *rect = RECT{0, 0, PictureWidth, PictureHeight};
    return TRUE;
}

SHORT GetKeyState(int virtualKey) {
    return KeyDown[virtualKey & 0xFF] ? static_cast<SHORT>(-32768) : 0;
}

HACCEL CreateAcceleratorTableA(const ACCEL* entries, int count) {
    if (!entries || count <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* table = new HACCEL__;
    table->Entries.assign(entries, entries + count);
    return table;
}

BOOL DestroyAcceleratorTable(HACCEL table) {
    if (!table) return FALSE;
    delete table;
    return TRUE;
}

int TranslateAcceleratorA(HWND hwnd, HACCEL table, const MSG* msg) {
    if (!table || !msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return 0;
    BYTE held = 0;
    if (KeyDown[VK_SHIFT]) held |= FSHIFT;
    if (KeyDown[VK_CONTROL]) held |= FCONTROL;
    // A system key down is one with Alt held.
    if (KeyDown[VK_MENU] || msg->message == WM_SYSKEYDOWN) held |= FALT;
    for (const ACCEL& entry : table->Entries) {
        if (!(entry.fVirt & FVIRTKEY) || entry.key != (msg->wParam & 0xFFFF)) continue;
        if ((entry.fVirt & (FSHIFT | FCONTROL | FALT)) != held) continue;
        {
            // The characters the key typed come right behind it: they go.
            std::lock_guard<std::mutex> guard(QueueLock);
            while (!Queue.empty() && Queue.front().message == WM_CHAR &&
                   Queue.front().hwnd == msg->hwnd)
                Queue.pop_front();
        }
        SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(entry.cmd, 1), 0);
        return 1;
    }
    return 0;
}
