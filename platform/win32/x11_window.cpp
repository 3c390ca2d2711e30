// The X11 side of the windows, beneath SDL's X11 driver: the size a window
// really has on the X server and the count of what may have changed it, full
// screen on a desktop without a window manager, and the handler that records
// the X server's protocol errors instead of letting Xlib's default handler
// end the process. Under any other video driver these fall back to what SDL
// says.
#include "platform/shared_int.h"
#include "platform/win32/window_internal.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The protocol errors the X server reported (main thread, where Xlib reads
// the replies; kept as a shared integer so that any thread may ask).
unsigned XErrors = 0;

// What may have changed a window's size so far: window events, the X
// server's notes of a new configuration (also those SDL passes over, such as
// a window manager's answer of the size SDL already took), the layer's own
// requests (kept as a shared integer too).
unsigned WindowChanges = 0;

// What the desktop may have painted over or thrown away in a window: the X
// server's exposes and maps, and the moves, shows and restores SDL reports.
// The window keeps no pixels of its own there, so a presenter that shows only
// what changed must show the whole picture again after one (a shared integer
// as well).
unsigned WindowDamage = 0;

// Xlib's default handler prints the error and calls exit(1), and SDL's exit
// handlers then wait on the server for ever. The error is only counted (the
// first few are printed): what refused a request (a present to a size the
// window no longer has) does it again another way.
int OnXError(Display* display, XErrorEvent* error) {
    const unsigned count = SharedAdd(XErrors, 1u);
    if (count <= 8) {
        char text[128] = "";
        XGetErrorText(display, error->error_code, text, sizeof text);
        std::fprintf(stderr, "brivalte: X error ignored: %s (request %u.%u)\n", text,
                     static_cast<unsigned>(error->request_code),
                     static_cast<unsigned>(error->minor_code));
    }
    return 0;
}

// Set once the connection to the X server is lost (a shared integer).
int DisplayGone = 0;

// The windows are told that the session ends, so that what waits to be
// saved lands, and the process then ends at once, without the exit handlers
// (SDL's among them) that would wait on the dead connection for ever. Only
// the first thread to get here does it; any other ends at once.
[[noreturn]] void EndWithTheDisplay() {
    static int entered = 0; // a shared integer
    if (SharedAdd(entered, 1) != 1) _exit(1);
    SharedStore(DisplayGone, 1);
    static const char said[] = "brivalte: the connection to the X server was lost\n";
    ssize_t written = write(STDERR_FILENO, said, sizeof said - 1);
    (void)written;
    // Landing the saves must not keep the process: when the loss shows as a
    // fault in the middle of a library, that thread may hold a lock the end
    // of the session waits for. A few seconds on, the program ends anyway.
    struct sigaction late = {};
    late.sa_handler = [](int) { _exit(1); };
    sigemptyset(&late.sa_mask);
    sigaction(SIGALRM, &late, nullptr);
    alarm(5);
    PlatformEndSession();
    _exit(1);
}

// Xlib calls this when the connection breaks (the server ended, a logout),
// and would end the process through its exit handlers when it returned.
int OnXConnectionLost(Display*) {
    EndWithTheDisplay();
}

// The descriptor of SDL's connection to the X server once it is known, else
// -1 (a shared integer: a signal handler reads it).
int ConnectionFd = -1;

// Whether the X server has closed its end of the connection. Only a look at
// the socket, no request: safe in a signal handler.
bool ConnectionEnded() {
    const int fd = SharedLoad(ConnectionFd);
    if (fd < 0) return false;
    pollfd look{fd, POLLIN | POLLRDHUP, 0};
    if (poll(&look, 1, 0) <= 0) return false;
    if (look.revents & (POLLHUP | POLLRDHUP | POLLERR)) return true;
    char byte = 0;
    return recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// The fatal signals a library can raise when the server goes away in the
// middle of its calls: Mesa's GLX takes the empty reply that XCB gives for a
// request on a dead connection as an answer (a null pointer), without Xlib
// ever noticing the loss, and an assertion of Xlib or XCB can abort.
constexpr int FatalSignals[] = {SIGSEGV, SIGBUS, SIGABRT};
struct sigaction BeforeFatal[sizeof FatalSignals / sizeof FatalSignals[0]];

// A fatal signal while the connection is gone is the lost display's doing:
// the program ends as for the loss (the end of the session runs in the
// handler, as it runs inside Xlib's: it touches neither X nor GL, and the
// fault was a library reading an answer that never came, not one holding
// the engine's locks or the allocator's). Any other is what it was before:
// the handler that came before takes it again (a fault occurs again when
// the handler returns; a signal that was raised is raised again).
void OnFatalSignal(int number, siginfo_t* info, void*) {
    if (SharedLoad(DisplayGone) || ConnectionEnded()) EndWithTheDisplay();
    for (size_t i = 0; i < std::size(FatalSignals); ++i)
        if (FatalSignals[i] == number) sigaction(number, &BeforeFatal[i], nullptr);
    if (info->si_code <= 0) raise(number);
}

void WatchFatalSignals() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (size_t i = 0; i < std::size(FatalSignals); ++i) {
        struct sigaction action = {};
        action.sa_sigaction = OnFatalSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO;
        sigaction(FatalSignals[i], &action, &BeforeFatal[i]);
    }
}

bool X11Driver() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "x11") == 0;
}

bool X11Of(SDL_Window* window, Display** display, ::Window* x11) {
    if (!window || !X11Driver()) return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    *display = info.info.x11.display;
    *x11 = info.info.x11.window;
    return true;
}

// The window's size as the X server has it now (a round trip).
bool ServerSize(SDL_Window* window, int* width, int* height) {
    Display* display = nullptr;
    ::Window x11 = 0;
    if (!X11Of(window, &display, &x11)) return false;
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    if (!XGetGeometry(display, x11, &root, &x, &y, &w, &h, &border, &depth)) return false;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

// A window manager is one that redirects the root window's substructure
// (ICCCM): it alone then decides the place and the size of windows.
bool WindowManagerRuns(Display* display) {
    XWindowAttributes root{};
    if (!XGetWindowAttributes(display, DefaultRootWindow(display), &root)) return true;
    return (root.all_event_masks & SubstructureRedirectMask) != 0;
}

// What the layer knows of each window's places and of the desktop's
// full-screen state (main thread).
struct DesktopPlaces {
    Uint32 Id = 0;                  // the SDL window's id
    bool FullScreen = false;        // _NET_WM_STATE_FULLSCREEN when the state last changed
    int X = 0, Y = 0;               // where the window last moved to
    Uint32 Since = 0;               // when (SDL ticks)
    bool HasSettled = false;        // a place held for a while before the last move:
    int SettledX = 0, SettledY = 0; //   a window manager's own moves follow each other closely
    bool HasNormal = false;         // in the desktop's full-screen state, the window's
    int NormalX = 0, NormalY = 0;   //   place before it
    bool Returning = false;         // minimised or unmapped in full screen, until the
                                    //   full-screen state is back
    bool Focused = false;           // has the keyboard (SDL's notes so far)
    bool FocusedWhenHidden = false; // had it when it was last unmapped
};
std::vector<DesktopPlaces> Places;

// A place held at least this long is the player's or the window manager's
// placement, not a step of a switch.
constexpr Uint32 SettledAfter = 400; // ms

DesktopPlaces& PlacesOf(Uint32 id) {
    for (DesktopPlaces& places : Places)
        if (places.Id == id) return places;
    Places.push_back(DesktopPlaces{});
    Places.back().Id = id;
    return Places.back();
}

// Whether x, y is where a full-screen window lies: the top-left corner of
// the window's display.
bool AtFullScreenPlace(Uint32 id, int x, int y) {
    SDL_Window* window = SDL_GetWindowFromID(id);
    SDL_Rect bounds;
    return window && SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &bounds) == 0 &&
           x == bounds.x && y == bounds.y;
}

void NoteMove(Uint32 id, int x, int y) {
    DesktopPlaces& places = PlacesOf(id);
    const Uint32 now = SDL_GetTicks();
    if (places.Since && now - places.Since >= SettledAfter &&
        !AtFullScreenPlace(id, places.X, places.Y)) {
        places.HasSettled = true;
        places.SettledX = places.X;
        places.SettledY = places.Y;
    }
    places.X = x;
    places.Y = y;
    places.Since = now ? now : 1;
}

} // namespace

void PlatformPrepareXConnection() {
    // Xlib's handlers belong to the process, and SDL's start of its video
    // opens the display and talks to it before it returns: set first, they
    // hold from the first contact with the server.
    XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnXConnectionLost);
}

void PlatformWatchXErrors() {
    if (!X11Driver()) return;
    // SDL's start put a handler of its own in front of the error handler.
    XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnXConnectionLost);
    // Every X event then also comes as SDL_SYSWMEVENT, for
    // PlatformNoteSystemEvent.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    // SDL tells its connection only through a window: a small one that is
    // never shown, before the GL library's first requests.
    if (SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN)) {
        Display* display = nullptr;
        ::Window x11 = 0;
        if (X11Of(probe, &display, &x11)) SharedStore(ConnectionFd, ConnectionNumber(display));
        SDL_DestroyWindow(probe);
    }
    WatchFatalSignals();
}

void PlatformNoteSystemEvent(const SDL_Event& event) {
    if (event.type == SDL_WINDOWEVENT) {
        PlatformWindowMayHaveChanged();
        if (event.window.event == SDL_WINDOWEVENT_MOVED)
            NoteMove(event.window.windowID, event.window.data1, event.window.data2);
        switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST:
            PlacesOf(event.window.windowID).Focused =
                event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
            break;
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_MINIMIZED: {
            // The unmap comes before the keyboard's loss that follows it.
            DesktopPlaces& places = PlacesOf(event.window.windowID);
            if (event.window.event == SDL_WINDOWEVENT_HIDDEN)
                places.FocusedWhenHidden = places.Focused;
            // SDL takes a full-screen window out of the desktop's full-screen
            // state itself when it is minimised or unmapped, and asks for the
            // state again when it comes back.
            SDL_Window* window = SDL_GetWindowFromID(event.window.windowID);
            if (window && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN))
                places.Returning = true;
            break;
        }
        default:
            break;
        }
        switch (event.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_MOVED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            SharedAdd(WindowDamage, 1u);
            break;
        default:
            break;
        }
        return;
    }
    if (event.type != SDL_SYSWMEVENT || !event.syswm.msg ||
        event.syswm.msg->subsystem != SDL_SYSWM_X11)
        return;
    const int type = event.syswm.msg->msg.x11.event.type;
    if (type == ConfigureNotify || type == MapNotify || type == ReparentNotify)
        PlatformWindowMayHaveChanged();
    if (type == Expose || type == MapNotify) SharedAdd(WindowDamage, 1u);
}

void PlatformWindowMayHaveChanged() {
    SharedAdd(WindowChanges, 1u);
}

unsigned PlatformWindowChangeSerial() {
    return SharedLoad(WindowChanges);
}

unsigned PlatformWindowDamageSerial() {
    return SharedLoad(WindowDamage);
}

bool PlatformWindowEventsWaiting(SDL_Window* window) {
    Display* display = nullptr;
    ::Window x11 = 0;
    if (!X11Of(window, &display, &x11)) return false;
    // Xlib's queue, else what the connection has ready to read: no request
    // goes to the server.
    return XEventsQueued(display, QueuedAfterReading) > 0;
}

unsigned PlatformXErrorCount() {
    return SharedLoad(XErrors);
}

bool PlatformDisplayLost() {
    return SharedLoad(DisplayGone) != 0;
}

int PlatformXInputFd(SDL_Window* window) {
    Display* display = nullptr;
    ::Window x11 = 0;
    if (!window || !X11Of(window, &display, &x11)) return -1;
    // Requests still buffered go out first, so that their answers can come.
    XFlush(display);
    if (XEventsQueued(display, QueuedAlready) > 0) return XEventsQueuedAlready;
    return ConnectionNumber(display);
}

void PlatformWindowPosition(SDL_Window* window, int* x, int* y) {
    *x = *y = 0;
    if (!window) return;
    // SDL keeps the last place it heard of or asked for, and a window
    // manager's animation (a restore from the task bar) can leave it one the
    // window only passed through: the X server knows where it is.
    Display* display = nullptr;
    ::Window x11 = 0, child = 0;
    if (X11Of(window, &display, &x11) &&
        XTranslateCoordinates(display, x11, DefaultRootWindow(display), 0, 0, x, y, &child))
        return;
    SDL_GetWindowPosition(window, x, y);
}

void PlatformMoveWindow(SDL_Window* window, int x, int y) {
    Display* display = nullptr;
    ::Window x11 = 0;
    if (!X11Of(window, &display, &x11)) {
        SDL_SetWindowPosition(window, x, y);
        return;
    }
    // A window manager puts its frame where a client asks to be (the
    // default north-west gravity), so the request is the frame's place: the
    // window's own place less the frame's offset, found as the distance from
    // the window's top-level ancestor (the frame; the window itself without
    // a window manager) to the window.
    ::Window root = DefaultRootWindow(display), top = x11;
    for (;;) {
        ::Window parent = 0, rootReturn = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, top, &rootReturn, &parent, &children, &count)) break;
        if (children) XFree(children);
        if (parent == root || parent == 0) break;
        top = parent;
    }
    int windowX = 0, windowY = 0, frameX = 0, frameY = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, x11, root, 0, 0, &windowX, &windowY, &child);
    XTranslateCoordinates(display, top, root, 0, 0, &frameX, &frameY, &child);
    XMoveWindow(display, x11, x - (windowX - frameX), y - (windowY - frameY));
    XFlush(display);
}

void PlatformDrawableSize(SDL_Window* window, int* width, int* height) {
    *width = *height = 0;
    if (!window) return;
    if (ServerSize(window, width, height)) return;
    SDL_GL_GetDrawableSize(window, width, height);
}

namespace {

// The items of a window's 32-bit property of the given type (atoms,
// windows, cardinals, as Xlib hands them: a long each), at most most of
// them; empty when the window has no such property.
std::vector<unsigned long> Property32(Display* display, ::Window window, Atom property, Atom type,
                                      long most) {
    std::vector<unsigned long> items;
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, most, False, type, &actualType, &format,
                           &count, &after, &data) == Success &&
        data) {
        if (format == 32)
            items.assign(reinterpret_cast<const unsigned long*>(data),
                         reinterpret_cast<const unsigned long*>(data) + count);
        XFree(data);
    }
    return items;
}

// The main window of another copy of this program on the display, 0 when
// there is none: a window of the same class (the program's name) that
// another process made, neither transient for a window nor a dialog (the
// boxes of other copies). Looked for among the windows the window manager
// manages (_NET_CLIENT_LIST), else among the root's children.
::Window OtherCopysWindow(Display* display, ::Window box) {
    XClassHint own{};
    if (!XGetClassHint(display, box, &own)) return 0;
    const std::string ownClass = own.res_class ? own.res_class : "";
    if (own.res_name) XFree(own.res_name);
    if (own.res_class) XFree(own.res_class);
    const ::Window root = DefaultRootWindow(display);
    std::vector<::Window> windows =
        Property32(display, root, XInternAtom(display, "_NET_CLIENT_LIST", False), XA_WINDOW, 4096);
    if (windows.empty() || !WindowManagerRuns(display)) {
        windows.clear();
        ::Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        if (XQueryTree(display, root, &rootReturn, &parent, &children, &n) && children) {
            windows.assign(children, children + n);
            XFree(children);
        }
    }
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    const Atom typeAtom = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    const Atom dialog = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    const unsigned long self = static_cast<unsigned long>(getpid());
    for (::Window window : windows) {
        if (window == box) continue;
        // A minimised window would take its transients with it.
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, window, &attributes) ||
            attributes.map_state != IsViewable)
            continue;
        XClassHint hint{};
        if (!XGetClassHint(display, window, &hint)) continue;
        const bool sameClass = hint.res_class && ownClass == hint.res_class;
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
        if (!sameClass) continue;
        // (Transient for the root window is for the window's whole group,
        // which SDL marks its windows on a desktop without a window manager.)
        ::Window transientFor = 0;
        if (XGetTransientForHint(display, window, &transientFor) && transientFor &&
            transientFor != root)
            continue;
        const std::vector<unsigned long> types = Property32(display, window, typeAtom, XA_ATOM, 64);
        if (std::find(types.begin(), types.end(), dialog) != types.end()) continue;
        const std::vector<unsigned long> pid = Property32(display, window, pidAtom, XA_CARDINAL, 1);
        if (!pid.empty() && pid[0] == self) continue;
        return window;
    }
    return 0;
}

// Whether the window manager keeps the window minimised (ICCCM's WM_STATE
// is IconicState).
bool Minimised(Display* display, ::Window window) {
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    const std::vector<unsigned long> state = Property32(display, window, wmState, wmState, 2);
    return !state.empty() && state[0] == IconicState;
}

} // namespace

void PlatformPrepareBoxWindow(SDL_Window* box, SDL_Window* owner) {
    Display* display = nullptr;
    ::Window x11 = 0, ownerX11 = 0;
    if (!X11Of(box, &display, &x11)) return;
    Display* ownerDisplay = nullptr;
    if (!owner || !X11Of(owner, &ownerDisplay, &ownerX11)) ownerX11 = 0;
    // A box of a program without a window of its own (the second copy's)
    // belongs to the running copy's window: a window manager keeps a
    // window's transients above it, also in the layer of a full-screen
    // window, which is above every window kept "above" the others.
    const ::Window transientFor = ownerX11 ? ownerX11 : OtherCopysWindow(display, x11);
    if (transientFor) XSetTransientForHint(display, x11, transientFor);
    const auto atom = [display](const char* name) { return XInternAtom(display, name, False); };
    const Atom dialog = atom("_NET_WM_WINDOW_TYPE_DIALOG");
    XChangeProperty(display, x11, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&dialog), 1);
    // The state a window manager reads when the window is mapped: the
    // owner's box is modal for it; one without an owner is above every
    // window, and holds no other copy's keyboard.
    const Atom state = atom(ownerX11 ? "_NET_WM_STATE_MODAL" : "_NET_WM_STATE_ABOVE");
    XChangeProperty(display, x11, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&state), 1);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, x11, &attributes))
        XSelectInput(display, x11, attributes.your_event_mask | VisibilityChangeMask);
    XFlush(display);
}

bool PlatformBoxCovered(SDL_Window* box, SDL_Window* owner, const SDL_Event& event) {
    if (event.type != SDL_SYSWMEVENT || !event.syswm.msg ||
        event.syswm.msg->subsystem != SDL_SYSWM_X11)
        return false;
    const XEvent& x = event.syswm.msg->msg.x11.event;
    Display* display = nullptr;
    ::Window x11 = 0;
    if (!X11Of(box, &display, &x11)) return false;
    const bool covered = x.type == VisibilityNotify && x.xvisibility.window == x11 &&
                         x.xvisibility.state != VisibilityUnobscured;
    const bool hidden = x.type == PropertyNotify && x.xproperty.window == x11 &&
                        x.xproperty.atom == XInternAtom(display, "WM_STATE", False) &&
                        Minimised(display, x11);
    if (!covered && !hidden) return false;
    // Nobody else keeps a box above the others: it raises itself.
    if (!WindowManagerRuns(display)) return covered;
    if (owner) return false; // the window manager keeps it above its owner
    ::Window transientFor = 0;
    const bool attached = XGetTransientForHint(display, x11, &transientFor) && transientFor &&
                          transientFor != DefaultRootWindow(display);
    if (covered && !attached) {
        // The running copy's window came over a box that belongs to no
        // window (the window was minimised when the box came, or took the
        // box with it into a minimise): the box becomes its transient again,
        // which the window manager keeps above it.
        if (const ::Window other = OtherCopysWindow(display, x11)) {
            XSetTransientForHint(display, x11, other);
            XFlush(display);
        }
    } else if (hidden && attached) {
        // The window manager minimised the box with the running copy's
        // window: it stands alone again (above the others) and is shown.
        XDeleteProperty(display, x11, XA_WM_TRANSIENT_FOR);
        XMapWindow(display, x11);
        XFlush(display);
    }
    return false;
}

int PlatformDesktopFullScreenChange(SDL_Window* window, const SDL_Event& event) {
    if (event.type != SDL_SYSWMEVENT || !event.syswm.msg ||
        event.syswm.msg->subsystem != SDL_SYSWM_X11)
        return -1;
    const XEvent& x = event.syswm.msg->msg.x11.event;
    Display* display = nullptr;
    ::Window x11 = 0;
    if (x.type != PropertyNotify || !X11Of(window, &display, &x11) || x.xproperty.window != x11 ||
        x.xproperty.atom != XInternAtom(display, "_NET_WM_STATE", False))
        return -1;
    const Atom fullScreenAtom = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    const Atom hiddenAtom = XInternAtom(display, "_NET_WM_STATE_HIDDEN", False);
    bool fullScreen = false, hidden = false;
    if (x.xproperty.state == PropertyNewValue)
        for (const unsigned long atom : Property32(display, x11, x.xproperty.atom, XA_ATOM, 64)) {
            fullScreen = fullScreen || atom == fullScreenAtom;
            hidden = hidden || atom == hiddenAtom;
        }
    DesktopPlaces& places = PlacesOf(SDL_GetWindowID(window));
    // While a full-screen window is minimised or unmapped, and until it is in
    // the full-screen state again, the state is what SDL made of it on the
    // way (it leaves the state at a minimise, writes the state of a window
    // that is not mapped itself, and asks for full screen again at the
    // restore): no change of the desktop's. The engine stays in full screen,
    // and its window's place before full screen stays the one to go back to.
    if (hidden || (SDL_GetWindowFlags(window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)))
        return -1;
    if (places.Returning) {
        if (!fullScreen) return -1;
        places.Returning = false;
    }
    // Only a change of the state counts: a note that the state is still what
    // it was (another flag changed, or a late note from before the layer's
    // own switch) asks for nothing.
    if (places.FullScreen == fullScreen) return -1;
    places.FullScreen = fullScreen;
    // The layer's own switch (SDL's request) is answered this way too: only
    // a state the window is not in asks the engine for a switch.
    const bool ownFullScreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    if (fullScreen == ownFullScreen) return -1;
    if (fullScreen) {
        // The place the window had is the one to come back to. A window
        // manager that moved the window over the screen before it said so
        // (its move came first) may have moved it in steps: the place held
        // before them is the window's.
        const bool movedForIt =
            places.Since && AtFullScreenPlace(SDL_GetWindowID(window), places.X, places.Y);
        places.HasNormal = movedForIt ? places.HasSettled : places.Since != 0;
        places.NormalX = movedForIt ? places.SettledX : places.X;
        places.NormalY = movedForIt ? places.SettledY : places.Y;
    }
    return fullScreen ? 1 : 0;
}

bool PlatformDesktopNormalPlace(SDL_Window* window, int* x, int* y) {
    if (!window) return false;
    const DesktopPlaces& places = PlacesOf(SDL_GetWindowID(window));
    if (!places.HasNormal) return false;
    *x = places.NormalX;
    *y = places.NormalY;
    return true;
}

void PlatformKeepKeyboard(SDL_Window* window, const SDL_Event& event) {
    if (!window) return;
    const Uint32 id = SDL_GetWindowID(window);
    bool take = false;
    if (event.type == SDL_WINDOWEVENT && event.window.windowID == id &&
        event.window.event == SDL_WINDOWEVENT_SHOWN) {
        DesktopPlaces& places = PlacesOf(id);
        take = places.FocusedWhenHidden;
        places.FocusedWhenHidden = false;
    } else if (event.type == SDL_MOUSEBUTTONDOWN && event.button.windowID == id) {
        take = SDL_GetKeyboardFocus() != window;
    }
    if (!take) return;
    // A window manager gives the keyboard as it sees fit (to a window mapped
    // again, on a click); without one the X server left it where the unmap
    // sent it, and nobody else would give it back.
    Display* display = nullptr;
    ::Window x11 = 0;
    if (!X11Of(window, &display, &x11) || WindowManagerRuns(display)) return;
    SDL_SetWindowInputFocus(window);
}

namespace {

// Where the pointer is on the screen, asked of the X server (SDL's global
// state is a note it renews only when its input extension saw the pointer
// move, which a warp is not).
bool PointerOnScreen(Display* display, int* x, int* y) {
    ::Window root = 0, child = 0;
    int windowX = 0, windowY = 0;
    unsigned buttons = 0;
    return XQueryPointer(display, DefaultRootWindow(display), &root, &child, x, y, &windowX,
                         &windowY, &buttons);
}

} // namespace

bool PlatformPointerInWindow(SDL_Window* window, int* x, int* y) {
    Display* display = nullptr;
    ::Window x11 = 0, root = 0, child = 0;
    int rootX = 0, rootY = 0;
    unsigned buttons = 0;
    return X11Of(window, &display, &x11) &&
           XQueryPointer(display, x11, &root, &child, &rootX, &rootY, x, y, &buttons);
}

void PlatformSetWindowFullscreen(SDL_Window* window, bool fullscreen) {
    if (!window) return;
    DesktopPlaces& places = PlacesOf(SDL_GetWindowID(window));
    places.HasNormal = false;
    // A window on its way back into full screen still waits for the state.
    if (!fullscreen) places.Returning = false;
    PlatformWindowMayHaveChanged();
    Display* display = nullptr;
    ::Window x11 = 0;
    const bool onX = X11Of(window, &display, &x11);
    int pointerX = 0, pointerY = 0;
    const bool pointer = onX && PointerOnScreen(display, &pointerX, &pointerY);
    SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    // After the switch SDL puts a pointer that was over the window at the
    // point of the window it last heard of, measured from where the window
    // lies now (the corner of the screen, or the window's place again): the
    // pointer moves. It stays where it is on the screen, as it does on
    // Windows; the motion of the warp back tells the pump where it now is in
    // the window, and a later move of the window under it (a window
    // manager's, the placement's) is a move too (see the pump).
    int nowX = 0, nowY = 0;
    if (pointer && PointerOnScreen(display, &nowX, &nowY) && (nowX != pointerX || nowY != pointerY))
        SDL_WarpMouseGlobal(pointerX, pointerY);
    // SDL asks the window manager for full screen and takes the desktop's
    // size as the window's at once. Without a window manager nobody answers
    // and the window would keep its place and size: it is put over the
    // desktop here. (Leaving full screen, the window layer's placement puts
    // it back.)
    if (!fullscreen || !onX || WindowManagerRuns(display)) return;
    SDL_Rect desktop;
    if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &desktop) != 0) return;
    XMoveResizeWindow(display, x11, desktop.x, desktop.y, static_cast<unsigned>(desktop.w),
                      static_cast<unsigned>(desktop.h));
    XRaiseWindow(display, x11);
    XFlush(display);
}
