// Windows and the message queue on a real SDL window (offscreen driver):
// creation and destruction, the queue's order, filters and quit, the SDL
// events as messages, the letterbox mapping and the message boxes.
#include "platform/win32.h"
#include "platform/win32/window_internal.h"
#include "tests/win32/test_folder.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Drives the platform's Win32 layer from the outside: a test makes a window, feeds it through
// posted messages, SDL events or signals, and compares what comes back. Messages can be observed
// in two places. Seen holds what the window procedure was called with, while Drain and TakeAll
// take queued messages without dispatching them, so those never reach Seen. Seen and the SDL event
// queue are shared between tests, so a test drains start-up events and clears Seen before it
// counts anything. The last tests need no window: they check the letterbox arithmetic by value and
// the quiet message boxes through a log file.
std::vector<MSG> Seen; // what the test window's procedure received

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Recorded before the default processing runs, so a message that causes another comes first:
    // WM_CLOSE is stored before the WM_DESTROY that DefWindowProcA brings about. The time and
    // point are filled with zeros and carry no information.
    Seen.push_back(MSG{hwnd, message, wParam, lParam, 0, {0, 0}});
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

HWND MakeWindow() {
    // A class name can be registered only once per process, so the flag outlives the call and
    // later windows reuse the class.
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = RecordingProc;
        windowClass.lpszClassName = "TestWindow";
        EXPECT_NE(0, RegisterClassExA(&windowClass));
        registered = true;
    }
    HWND hwnd = CreateWindowExA(0, "TestWindow", "Test", WS_CAPTION, CW_USEDEFAULT, 0, 800, 600,
                                nullptr, nullptr, nullptr, nullptr);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
    // function that returns one. A failed creation therefore still hands null to the caller.
    EXPECT_NE(nullptr, hwnd);
    return hwnd;
}

// Takes every queued message (the window system's own start-up events too).
void Drain() {
    MSG msg;
    // The limit of 1000 ends the loop even if messages keep arriving. Nothing is dispatched, so a
    // drained WM_CLOSE, for example, does not destroy the window.
    for (int i = 0; i < 1000 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    }
}

std::vector<MSG> TakeAll() {
    std::vector<MSG> taken;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        taken.push_back(msg);
        // PeekMessageA returns true for WM_QUIT as for other messages, so the end has to be
        // noticed here; the quit is kept as the last element.
        if (msg.message == WM_QUIT) break;
    }
    return taken;
}

TEST(Win32WindowTest, LivesFromCreateToDestroyAndClosesThroughDefaultProcessing) {
    Seen.clear();
    HWND hwnd = MakeWindow();
    ASSERT_NE(nullptr, hwnd);
    ASSERT_FALSE(Seen.empty());
    // WM_CREATE reaches the procedure inside CreateWindowExA, so it is already recorded without
    // any pumping.
    EXPECT_EQ(WM_CREATE, Seen.front().message);
    SDL_Window* sdl = PlatformSdlWindow(hwnd);
    ASSERT_NE(nullptr, sdl);
    EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_OPENGL);
    RECT client;
    ASSERT_TRUE(GetClientRect(hwnd, &client));
    // The client area is the full 800x600 asked for, although the style has a caption: the size
    // given at creation is not reduced by a frame.
    EXPECT_EQ(800, client.right);
    EXPECT_EQ(600, client.bottom);
    // The class name is found without regard to letter case: it was registered as "TestWindow".
    EXPECT_EQ(hwnd, FindWindowA("testwindow", "Test"));
    EXPECT_TRUE(ValidateRect(hwnd, nullptr));
    EXPECT_EQ(nullptr, CreateWindowExA(0, "NoSuchClass", "x", 0, 0, 0, 800, 600, nullptr, nullptr,
                                       nullptr, nullptr));

    Seen.clear();
    SendMessageA(hwnd, WM_CLOSE, 0, 0); // the default processing destroys the window
    // Exactly two entries: SendMessageA calls the procedure directly, and the destruction happens
    // within that call, so no pump is needed.
    ASSERT_EQ(2u, Seen.size());
    EXPECT_EQ(WM_CLOSE, Seen[0].message);
    EXPECT_EQ(WM_DESTROY, Seen[1].message);
    EXPECT_FALSE(IsWindow(hwnd));
    // From here the handle is stale, and the calls must report that by failing rather than by
    // using the old window.
    EXPECT_FALSE(ValidateRect(hwnd, nullptr));
    EXPECT_EQ(nullptr, PlatformSdlWindow(hwnd));
    EXPECT_EQ(nullptr, FindWindowA("TestWindow", "Test"));
}

TEST(Win32QueueTest, KeepsOrderHonoursFiltersAndEndsWithQuit) {
    HWND hwnd = MakeWindow();
    // Without this, a start-up event could be what the first peek below returns instead of WM_USER
    // + 1.
    Drain();
    PostMessageA(hwnd, WM_USER + 1, 1, 0);
    PostMessageA(nullptr, WM_USER + 2, 2, 0);
    PostMessageA(hwnd, WM_USER + 3, 3, 0);
    PostQuitMessage(5);

    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(WM_USER + 1, msg.message);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(WM_USER + 1, msg.message) << "not removed";
    // Takes the third message out of turn; the first two stay queued in their order.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER + 3, WM_USER + 3, PM_REMOVE));
    EXPECT_EQ(3u, msg.wParam) << "the range picks its message";
    ASSERT_TRUE(PeekMessageA(&msg, hwnd, 0, 0, PM_REMOVE));
    EXPECT_EQ(WM_USER + 1, msg.message);
    EXPECT_FALSE(PeekMessageA(&msg, hwnd, 0, 0, PM_NOREMOVE))
        << "a window filter sees neither thread messages nor the quit";

    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(WM_USER + 2, msg.message) << "the quit comes after every posted message";
    // GetMessageA returns false only for the quit, yet still fills msg, so the exit code 5 can be
    // read from wParam.
    EXPECT_FALSE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(WM_QUIT, msg.message);
    EXPECT_EQ(5u, msg.wParam);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) << "taken once";

    // Messages of a window that is destroyed go with it.
    PostMessageA(hwnd, WM_USER, 0, 0);
    DestroyWindow(hwnd);
    // The filter is narrowed to WM_USER so that unrelated window events cannot satisfy the peek.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE));
}

TEST(Win32QueueTest, WindowSystemEventsBecomeMessages) {
    HWND hwnd = MakeWindow();
    Uint32 id = SDL_GetWindowID(PlatformSdlWindow(hwnd));
    Drain();

    // The ASSERT inside the lambda leaves only the lambda, so after a failed push the test goes on
    // and the later comparison fails too.
    auto push = [](SDL_Event event) { ASSERT_EQ(1, SDL_PushEvent(&event)); };

    struct Expected {
        UINT Message;
        WPARAM WParam;
        LPARAM LParam;
    };
    // One row: its events are pushed together before anything is taken, which is what lets
    // consecutive moves collapse into one message.
    struct Case {
        const char* What;
        std::vector<SDL_Event> Events;
        std::vector<Expected> Messages;
    };

    // The window is 800x600, the size of the picture, so event coordinates appear unchanged in the
    // expected messages.
    auto button = [id](Uint32 type, Uint8 which, int x, int y) {
        SDL_Event ev{};
        ev.type = type;
        ev.button.windowID = id;
        ev.button.button = which;
        ev.button.x = x;
        ev.button.y = y;
        return ev;
    };
    auto motion = [id](int x, int y) {
        SDL_Event ev{};
        ev.type = SDL_MOUSEMOTION;
        ev.motion.windowID = id;
        ev.motion.x = x;
        ev.motion.y = y;
        return ev;
    };
    // The held left button in the motion state is the only difference from a plain move, and it
    // decides whether a point outside the picture stays a WM_MOUSEMOVE or becomes a
    // WM_NCMOUSEMOVE.
    auto drag = [&motion](int x, int y) {
        SDL_Event ev = motion(x, y);
        ev.motion.state = SDL_BUTTON_LMASK;
        return ev;
    };
    // Only the keycode and modifiers are set, not the scancode, so the expected virtual keys must
    // come from the keycode.
    auto key = [id](Uint32 type, SDL_Keycode sym, Uint16 mod) {
        SDL_Event ev{};
        ev.type = type;
        ev.key.windowID = id;
        ev.key.keysym.sym = sym;
        ev.key.keysym.mod = mod;
        return ev;
    };
    auto window = [id](Uint8 which) {
        SDL_Event ev{};
        ev.type = SDL_WINDOWEVENT;
        ev.window.windowID = id;
        ev.window.event = which;
        return ev;
    };
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = id;
    // Two notches towards the user: -2 times the 120 units of a notch gives the -240 expected in
    // the high word of wParam.
    wheel.wheel.y = -2;
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = id;
    // The literal is split because a hex escape takes in following hex digits, and the 'A' would
    // otherwise join \x82. The emoji has no code page 932 form, so no WM_CHAR is expected for it.
    std::strcpy(text.text.text, "\xE3\x81\x82"
                                "A\xF0\x9F\x98\x80"); // あ, A and an emoji

    // The rows depend on their order, since the pointer position carries over. The button up at
    // 400,300 expects no move only because the row before left the pointer there, and the leave
    // row expects its message because the pointer last counted as inside. A row added or moved can
    // change what its neighbours should expect.
    const Case cases[] = {
        {"left button away from the last move: the move comes first",
         {button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 400, 300)},
         {{WM_MOUSEMOVE, 0, MAKELPARAM(400, 300)}, {WM_LBUTTONDOWN, 0, MAKELPARAM(400, 300)}}},
        {"left button up where the pointer is",
         {button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 400, 300)},
         {{WM_LBUTTONUP, 0, MAKELPARAM(400, 300)}}},
        {"right button up",
         {button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 799, 599)},
         {{WM_MOUSEMOVE, 0, MAKELPARAM(799, 599)}, {WM_RBUTTONUP, 0, MAKELPARAM(799, 599)}}},
        {"a press after a move to its point",
         {motion(10, 20), button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 10, 20)},
         {{WM_MOUSEMOVE, 0, MAKELPARAM(10, 20)}, {WM_RBUTTONDOWN, 0, MAKELPARAM(10, 20)}}},
        {"moves collapse into the last",
         {motion(1, 1), motion(2, 2), motion(30, 40)},
         {{WM_MOUSEMOVE, 0, MAKELPARAM(30, 40)}}},
        {"moves beside the picture (a full screen's bars) leave the client area, once",
         {motion(-3, 50), motion(-9, 50), motion(20, 700)},
         {{WM_NCMOUSEMOVE, 0, 0}}},
        {"back over the picture", {motion(5, 50)}, {{WM_MOUSEMOVE, 0, MAKELPARAM(5, 50)}}},
        {"a drag beyond the picture stays a move",
         {drag(-9, 50)},
         {{WM_MOUSEMOVE, 0, MAKELPARAM(-9, 50)}}},
        {"wheel notches", {wheel}, {{WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-240)), 0}}},
        {"letter key", {key(SDL_KEYDOWN, SDLK_a, 0)}, {{WM_KEYDOWN, 'A', 0}}},
        {"alt key", {key(SDL_KEYDOWN, SDLK_F4, KMOD_LALT)}, {{WM_SYSKEYDOWN, VK_F1 + 3, 0}}},
        {"key up", {key(SDL_KEYUP, SDLK_ESCAPE, 0)}, {{WM_KEYUP, VK_ESCAPE, 0}}},
        {"typed text as code page 932 bytes",
         {text},
         {{WM_CHAR, 0x82, 0}, {WM_CHAR, 0xA0, 0}, {WM_CHAR, 'A', 0}}},
        {"focus lost",
         {window(SDL_WINDOWEVENT_FOCUS_LOST)},
         {{WM_ACTIVATE, WA_INACTIVE, 0}, {WM_ACTIVATEAPP, FALSE, 0}}},
        {"minimised",
         {window(SDL_WINDOWEVENT_MINIMIZED)},
         {{WM_SYSCOMMAND, SC_MINIMIZE, 0}, {WM_SIZE, SIZE_MINIMIZED, 0}}},
        {"close button", {window(SDL_WINDOWEVENT_CLOSE)}, {{WM_CLOSE, 0, 0}}},
        {"pointer leaves the window", {window(SDL_WINDOWEVENT_LEAVE)}, {{WM_NCMOUSEMOVE, 0, 0}}},
    };
    for (const Case& c : cases) {
        for (const SDL_Event& ev : c.Events) push(ev);
        std::vector<MSG> got = TakeAll();
        // ASSERT, because the loop below indexes the expected messages by the number received.
        ASSERT_EQ(c.Messages.size(), got.size()) << c.What;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(hwnd, got[i].hwnd) << c.What;
            EXPECT_EQ(c.Messages[i].Message, got[i].message) << c.What << " #" << i;
            EXPECT_EQ(c.Messages[i].WParam, got[i].wParam) << c.What << " #" << i;
            // The zeros these rows hold as LParam are fillers and are not compared; for the other
            // messages the LParam is checked.
            if (c.Messages[i].Message != WM_KEYDOWN && c.Messages[i].Message != WM_SYSKEYDOWN &&
                c.Messages[i].Message != WM_KEYUP && c.Messages[i].Message != WM_CHAR &&
                c.Messages[i].Message != WM_MOUSEWHEEL) {
                EXPECT_EQ(c.Messages[i].LParam, got[i].lParam) << c.What << " #" << i;
            }
        }
    }

    // Enter's key down gives its character as the very next message.
    push(key(SDL_KEYDOWN, SDLK_RETURN, 0));
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    // Queued before TranslateMessage runs, so a WM_CHAR merely appended to the queue would come
    // out after it. The peeks below require the character first.
    PostMessageA(hwnd, WM_USER, 0, 0);
    EXPECT_EQ(WM_KEYDOWN, msg.message);
    EXPECT_EQ(static_cast<WPARAM>(VK_RETURN), msg.wParam);
    EXPECT_TRUE(TranslateMessage(&msg));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(WM_CHAR, msg.message);
    EXPECT_EQ(static_cast<WPARAM>('\r'), msg.wParam);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(WM_USER, msg.message);
    DestroyWindow(hwnd);
}

TEST(Win32QueueTest, AHeldCtrlKeyRepeatsUntilReleased) {
    HWND hwnd = MakeWindow();
    Uint32 id = SDL_GetWindowID(PlatformSdlWindow(hwnd));
    Drain();
    auto push = [id](Uint32 type, SDL_Keycode sym) {
        SDL_Event ev{};
        ev.type = type;
        ev.key.windowID = id;
        ev.key.keysym.sym = sym;
        SDL_PushEvent(&ev);
    };
    // Pumps for ms milliseconds; counts the Ctrl key downs with and without
    // the repeat bit.
    auto pump = [](int ms, int& first, int& repeats) {
        Uint32 end = SDL_GetTicks() + static_cast<Uint32>(ms);
        MSG msg;
        // The signed difference stays right when the tick counter wraps: starting at 0xFFFFFFF0,
        // 300 ms ends at 0x11C, and the difference is still -300. A plain comparison would end the
        // loop at once.
        while (static_cast<Sint32>(SDL_GetTicks() - end) < 0) {
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                if (msg.message == WM_KEYDOWN && msg.wParam == static_cast<WPARAM>(VK_CONTROL))
                    ++((msg.lParam & (1L << 30)) ? repeats : first);
            Sleep(2);
        }
    };
    int first = 0, repeats = 0;
    push(SDL_KEYDOWN, SDLK_LCTRL);
    pump(300, first, repeats);
    EXPECT_EQ(1, first);
    EXPECT_EQ(0, repeats) << "no repeat before the keyboard's delay";
    // The counters keep adding up, so this judges the first 800 ms of the hold. The bounds are
    // wide because the exact count depends on how the thread is scheduled.
    pump(500, first, repeats);
    EXPECT_GE(repeats, 2);
    EXPECT_LE(repeats, 16);
    push(SDL_KEYUP, SDLK_LCTRL);
    // A repeat made before the release was processed may still arrive here, so the reference count
    // is taken only after this short pump.
    pump(20, first, repeats);
    int afterRelease = repeats;
    pump(200, first, repeats);
    EXPECT_EQ(afterRelease, repeats) << "released: no more repeats";

    // Another key pressed while Ctrl is held takes the repeat over.
    push(SDL_KEYDOWN, SDLK_LCTRL);
    push(SDL_KEYDOWN, SDLK_a);
    repeats = 0;
    // Long enough for Ctrl to have repeated had it still been the repeating key; repeats of A are
    // not counted by pump.
    pump(700, first, repeats);
    EXPECT_EQ(0, repeats);
    push(SDL_KEYUP, SDLK_a);
    push(SDL_KEYUP, SDLK_LCTRL);
    // The releases must be pumped while the window exists, so that no key remains held for a later
    // test.
    Drain();
    DestroyWindow(hwnd);
}

// SIGINT, SIGTERM and SIGHUP, and the quit event SDL's own handlers would
// make of them, destroy the window as a close does, but without the
// WM_CLOSE that would ask the quit question.
TEST(Win32QueueTest, EndSignalsDestroyTheWindowWithoutAClose) {
    // 0 is not a signal number; it selects the round that pushes SDL_QUIT instead.
    for (int number : {SIGINT, SIGTERM, SIGHUP, 0}) {
        SCOPED_TRACE(number ? strsignal(number) : "SDL_QUIT");
        HWND hwnd = MakeWindow();
        ASSERT_NE(nullptr, hwnd);
        Drain();
        Seen.clear();
        if (number) {
            // This relies on the layer having its own handlers installed by now: the default
            // action of these signals would end the test program.
            ASSERT_EQ(0, raise(number));
        } else {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }
        MSG msg;
        // The peek is called for its side effect: pumping destroys the window, and WM_DESTROY goes
        // straight to the procedure. Its return value does not matter.
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
        EXPECT_FALSE(IsWindow(hwnd));
        ASSERT_EQ(1u, Seen.size());
        EXPECT_EQ(WM_DESTROY, Seen[0].message);
    }
}

TEST(Win32LetterboxTest, PlacesThePictureAndMapsPointsBack) {
    struct Case {
        int Width, Height;
        RECT Picture;
    };
    // The picture keeps its 4:3 shape and is centred. In 1920x1080 the height sets the scale to
    // 1.8, so the width is 1440 and each side bar is (1920 - 1440) / 2 = 240. A window without
    // area gives an empty rectangle.
    const Case cases[] = {
        {800, 600, {0, 0, 800, 600}},       {1600, 1200, {0, 0, 1600, 1200}},
        {1920, 1080, {240, 0, 1680, 1080}}, {800, 700, {0, 50, 800, 650}},
        {1000, 600, {100, 0, 900, 600}},    {0, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        RECT r = PlatformPictureRect(c.Width, c.Height);
        EXPECT_EQ(c.Picture.left, r.left) << c.Width << "x" << c.Height;
        EXPECT_EQ(c.Picture.top, r.top) << c.Width << "x" << c.Height;
        EXPECT_EQ(c.Picture.right, r.right) << c.Width << "x" << c.Height;
        EXPECT_EQ(c.Picture.bottom, r.bottom) << c.Width << "x" << c.Height;
    }
    struct Point {
        int X, Y, Width, Height;
        LONG PictureX, PictureY;
    };
    // The mapping rounds down, also below zero: x 0 in 1920x1080 gives -240 / 1.8 = -133.3, hence
    // -134, not -133. At the far edge, (1679 - 240) / 1.8 = 799.4 gives 799, the last column.
    const Point points[] = {
        {240, 0, 1920, 1080, 0, 0},      {1679, 1079, 1920, 1080, 799, 599},
        {0, 540, 1920, 1080, -134, 300}, {799, 599, 800, 600, 799, 599},
        {1, 1, 1600, 1200, 0, 0},
    };
    for (const Point& p : points) {
        POINT q = PlatformToPicture(p.X, p.Y, p.Width, p.Height);
        EXPECT_EQ(p.PictureX, q.x) << p.X << "," << p.Y << " in " << p.Width;
        EXPECT_EQ(p.PictureY, q.y) << p.X << "," << p.Y << " in " << p.Width;
    }
}

TEST(Win32MessageBoxTest, QuietBoxesAnswerTheFirstButtonAndKeepTheirBytes) {
    TestFolder folder;
    std::string log = folder.File("boxes");
    setenv("BRIVALTE_DIALOG_LOG", log.c_str(), 1);
    setenv("BRIVALTE_NO_DIALOGS", "1", 1); // never block, whatever runs the test
    // Code page 932 bytes, which the log must hold unconverted.
    const char text[] = "\x8A\xF9\x82\xC9\x8BN\x93\xAE\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB7";
    EXPECT_EQ(IDOK, MessageBoxA(nullptr, text, "Brivalte", MB_OK | MB_ICONERROR));
    EXPECT_EQ(IDYES, MessageBoxA(nullptr, "q", "c", MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(IDOK, MessageBoxA(nullptr, "r", nullptr, MB_OKCANCEL));
    // Keeps boxes of later tests out of this log; the variable that suppresses dialogs stays set.
    unsetenv("BRIVALTE_DIALOG_LOG");
    // Each record is caption, text and type in hex, separated by 0x1F and ended by 0x1E: MB_YESNO
    // (4) with MB_ICONQUESTION (0x20) is logged as 24. A null caption is logged as "Error". The
    // literals are split so that the digits do not become part of the hex escape before them.
    EXPECT_EQ(std::string("Brivalte\x1F") + text +
                  "\x1F"
                  "10\x1E" +
                  "c\x1Fq\x1F"
                  "24\x1E" +
                  "Error\x1Fr\x1F"
                  "1\x1E",
              ReadWholeFile(log));
}

} // namespace
