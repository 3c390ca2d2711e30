// The real message box (offscreen driver), answered by events another thread
// pushes once the box is open: each way of answering gives its button, the
// owner gets no input meanwhile but the release of a key it saw pressed, the
// text is drawn with the GDI area's glyphs of "ＭＳ ゴシック", and a pending
// SIGTERM ends the box and then the program's windows.
#include "platform/win32.h"
#include "platform/win32/window_internal.h"
#include "tests/glyph_ink/glyph_ink.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<MSG> Seen; // what the owner's procedure received

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Seen.push_back(MSG{hwnd, message, wParam, lParam, 0, {0, 0}});
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

HWND MakeOwner() {
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = RecordingProc;
        windowClass.lpszClassName = "BoxOwner";
        EXPECT_NE(0, RegisterClassExA(&windowClass));
        registered = true;
    }
    HWND hwnd = CreateWindowExA(0, "BoxOwner", "Brivalte", WS_CAPTION | WS_VISIBLE, 0, 0, 800, 600,
                                nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(nullptr, hwnd);
    return hwnd;
}

// Takes and dispatches what is queued. SDL ends a pass of its polling at the
// mark it set when the pass began, so events pushed behind an earlier pass's
// mark come at the next: two passes.
void Pump() {
    MSG msg;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < 1000 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i)
            DispatchMessageA(&msg);
}

Uint32 WindowId(HWND hwnd) {
    return SDL_GetWindowID(PlatformSdlWindow(hwnd));
}

void PushKey(SDL_EventType type, SDL_Keycode key, Uint32 window) {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = window;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    SDL_PushEvent(&e);
}

void PushButton(SDL_EventType type, Uint32 window, int x, int y) {
    SDL_Event e{};
    if (type == SDL_MOUSEMOTION) {
        e.type = type;
        e.motion.windowID = window;
        e.motion.x = x;
        e.motion.y = y;
    } else {
        e.type = type;
        e.button.windowID = window;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
    }
    SDL_PushEvent(&e);
}

void PushClick(Uint32 window, int x, int y) {
    PushButton(SDL_MOUSEMOTION, window, x, y);
    PushButton(SDL_MOUSEBUTTONDOWN, window, x, y);
    PushButton(SDL_MOUSEBUTTONUP, window, x, y);
}

// Shows a box on this thread while another answers it through answer(),
// given the box as it is drawn once it is open. The box's answer; the box
// as it was drawn in *drawn.
int ShowAndAnswer(HWND owner, const char* text, UINT type,
                  const std::function<void(const PlatformMessageBoxView&)>& answer,
                  PlatformMessageBoxView* drawn = nullptr) {
    PlatformMessageBoxView view;
    bool opened = false;
    std::thread answerer([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!(opened = PlatformOpenMessageBox(&view)) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (opened)
            answer(view);
        else
            raise(SIGTERM); // never left waiting: the pending end closes the box
    });
    const int result = MessageBoxA(owner, text, "Caption", type);
    answerer.join();
    EXPECT_TRUE(opened) << "the box never opened";
    EXPECT_FALSE(PlatformOpenMessageBox(nullptr)) << "the box is still open";
    if (drawn) *drawn = view;
    return result;
}

POINT Centre(const RECT& r) {
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

class MessageBoxTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("BRIVALTE_NO_DIALOGS", "0", 1);
        Owner = MakeOwner();
        Pump();
        Seen.clear();
    }
    void TearDown() override {
        setenv("BRIVALTE_NO_DIALOGS", "1", 1);
        if (IsWindow(Owner)) DestroyWindow(Owner);
    }
    HWND Owner = nullptr;
};

TEST_F(MessageBoxTest, EachWayOfAnsweringGivesItsButton) {
    enum Way { Enter, Escape, ClickFirst, ClickLast, Close, PressOneReleaseOther };
    struct Case {
        UINT Type;
        Way How;
        int Answer;
    } cases[] = {
        {MB_OK, Enter, IDOK},
        {MB_OK, Escape, IDOK},
        {MB_OK, ClickFirst, IDOK},
        {MB_OK, Close, IDOK},
        {MB_YESNO | MB_ICONQUESTION, Enter, IDYES},
        {MB_YESNO, Escape, IDNO},
        {MB_YESNO, ClickFirst, IDYES},
        {MB_YESNO, ClickLast, IDNO},
        {MB_YESNO, Close, IDNO},
        {MB_YESNO, PressOneReleaseOther, IDYES}, // nothing, then Enter
        {MB_OKCANCEL | MB_ICONWARNING, Enter, IDOK},
        {MB_OKCANCEL, Escape, IDCANCEL},
        {MB_OKCANCEL, ClickLast, IDCANCEL},
        {MB_OKCANCEL, Close, IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.Type << ", way " << c.How);
        size_t buttons = 0;
        const int answer =
            ShowAndAnswer(Owner, "Text", c.Type, [&](const PlatformMessageBoxView& v) {
                buttons = v.Buttons.size();
                const POINT first = Centre(v.Buttons.front()), last = Centre(v.Buttons.back());
                switch (c.How) {
                case Enter:
                    PushKey(SDL_KEYDOWN, SDLK_RETURN, v.WindowId);
                    break;
                case Escape:
                    PushKey(SDL_KEYDOWN, SDLK_ESCAPE, v.WindowId);
                    break;
                case ClickFirst:
                    PushClick(v.WindowId, first.x, first.y);
                    break;
                case ClickLast:
                    PushClick(v.WindowId, last.x, last.y);
                    break;
                case Close: {
                    SDL_Event e{};
                    e.type = SDL_WINDOWEVENT;
                    e.window.event = SDL_WINDOWEVENT_CLOSE;
                    e.window.windowID = v.WindowId;
                    SDL_PushEvent(&e);
                    break;
                }
                case PressOneReleaseOther:
                    PushButton(SDL_MOUSEBUTTONDOWN, v.WindowId, last.x, last.y);
                    PushButton(SDL_MOUSEBUTTONUP, v.WindowId, first.x, first.y);
                    PushKey(SDL_KEYDOWN, SDLK_RETURN, v.WindowId);
                    break;
                }
            });
        EXPECT_EQ(answer, c.Answer);
        EXPECT_EQ(buttons, (c.Type & 0x0F) == MB_OK ? 1u : 2u);
    }
}

// Modal: a click and a key for the owner while the box is open go nowhere;
// a key the owner saw pressed before gets its release after the box.
TEST_F(MessageBoxTest, TheOwnerGetsNoInputWhileItIsOpenButTheReleaseOfAKeyItHeld) {
    const Uint32 owner = WindowId(Owner);
    PushKey(SDL_KEYDOWN, SDLK_LCTRL, owner);
    Pump();
    ASSERT_EQ(GetKeyState(VK_CONTROL) & 0x8000, 0x8000);
    Seen.clear();
    const int answer = ShowAndAnswer(Owner, "Text", MB_OK, [&](const PlatformMessageBoxView& v) {
        PushClick(owner, 400, 300);
        PushKey(SDL_KEYDOWN, SDLK_a, owner);
        PushKey(SDL_KEYUP, SDLK_a, owner);
        PushKey(SDL_KEYUP, SDLK_LCTRL, owner);
        PushKey(SDL_KEYDOWN, SDLK_RETURN, v.WindowId);
    });
    EXPECT_EQ(answer, IDOK);
    Pump();
    bool released = false;
    for (const MSG& m : Seen) {
        EXPECT_NE(m.message, UINT(WM_LBUTTONDOWN));
        EXPECT_NE(m.message, UINT(WM_LBUTTONUP));
        EXPECT_FALSE(m.message == WM_KEYDOWN && m.wParam == 'A');
        EXPECT_NE(m.message, UINT(WM_CHAR));
        if (m.message == WM_KEYUP && m.wParam == VK_CONTROL) released = true;
    }
    EXPECT_TRUE(released);
    EXPECT_EQ(GetKeyState(VK_CONTROL) & 0x8000, 0);
}

TEST_F(MessageBoxTest, TheTextIsDrawnWithTheGlyphsOfTheGamesFace) {
    // "スクリプト:Missing" and "が開けませんでした" on two lines.
    const std::string first = "\x83X\x83N\x83\x8A\x83v\x83g:Missing";
    const std::string second = "\x82\xAA\x8AJ\x82\xAF\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5"
                               "\x82\xBD";
    PlatformMessageBoxView view;
    ShowAndAnswer(
        Owner, (first + "\n" + second).c_str(), MB_OK | MB_ICONWARNING,
        [](const PlatformMessageBoxView& v) { PushKey(SDL_KEYDOWN, SDLK_RETURN, v.WindowId); },
        &view);
    ASSERT_GT(view.Width, 0);
    const int width = view.Width - 2 * view.Text.x, height = view.LineHeight;
    for (int line = 0; line < 2; ++line) {
        SCOPED_TRACE(line);
        const std::vector<char> ink = GlyphInk(line ? second : first, width, height);
        int inked = 0, wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const DWORD p =
                    view.Pixels[size_t(view.Text.y + line * view.LineHeight + y) * view.Width +
                                size_t(view.Text.x + x)];
                const bool dark = ((p >> 16) & 0xFF) < 128;
                inked += ink[size_t(y) * size_t(width) + size_t(x)];
                wrong += dark != ink[size_t(y) * size_t(width) + size_t(x)];
            }
        EXPECT_GT(inked, 200) << "the line has ink";
        EXPECT_EQ(wrong, 0) << "pixels that differ from the glyphs";
    }
}

// A logout while a real box waits: the box ends at once as Escape would,
// and the next pass of the pump ends the program's windows.
TEST_F(MessageBoxTest, APendingSignalEndsTheBoxAndThenTheWindows) {
    const auto start = std::chrono::steady_clock::now();
    const int answer = ShowAndAnswer(Owner, "Text", MB_YESNO,
                                     [](const PlatformMessageBoxView&) { raise(SIGTERM); });
    EXPECT_EQ(answer, IDNO);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    Pump();
    EXPECT_FALSE(IsWindow(Owner));
}

} // namespace
