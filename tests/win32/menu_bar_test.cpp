// The menu bar on a real SDL window (offscreen driver), with the program's
// own menu: the strip above the client area, its pop-up opened and chosen by
// the mouse and by the keys, greyed items, and no strip in full screen.
#include "platform/win32.h"
#include "platform/win32/window_internal.h"
#include "resources/program_resources.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<MSG> Seen; // what the window procedure received

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Seen.push_back(MSG{hwnd, message, wParam, lParam, 0, {0, 0}});
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

class MenuBarTest : public testing::Test {
protected:
    void SetUp() override {
        static bool registered = false;
        if (!registered) {
            WNDCLASSEXA windowClass{};
            windowClass.cbSize = sizeof windowClass;
            windowClass.lpfnWndProc = RecordingProc;
            windowClass.lpszClassName = "MenuTestWindow";
            windowClass.hIcon = LoadMainIcon();
            ASSERT_NE(0, RegisterClassExA(&windowClass));
            registered = true;
        }
        Menu = LoadMainMenu();
        ASSERT_NE(nullptr, Menu);
        RECT outer{0, 0, 800, 600};
        ASSERT_TRUE(AdjustWindowRectEx(&outer, WS_CAPTION, TRUE, 0));
        Window =
            CreateWindowExA(0, "MenuTestWindow", "Menu", WS_CAPTION, 0, 0, outer.right - outer.left,
                            outer.bottom - outer.top, nullptr, Menu, nullptr, nullptr);
        ASSERT_NE(nullptr, Window);
        ShowWindow(Window, SW_SHOW);
        Id = SDL_GetWindowID(PlatformSdlWindow(Window));
        Pump();
    }
    void TearDown() override {
        if (Window) DestroyWindow(Window);
        DestroyMenu(Menu);
    }

    // Dispatches every queued message; the WM_COMMAND ids among them.
    std::vector<int> Pump() {
        std::vector<int> commands;
        Seen.clear();
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_COMMAND) {
                EXPECT_EQ(0, HIWORD(msg.wParam)); // from the menu, not a key
                commands.push_back(LOWORD(msg.wParam));
            }
            DispatchMessageA(&msg);
        }
        return commands;
    }
    bool Received(UINT message) const {
        for (const MSG& m : Seen)
            if (m.message == message) return true;
        return false;
    }

    void Button(bool down, int x, int y) {
        SDL_Event ev{};
        ev.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        ev.button.windowID = Id;
        ev.button.button = SDL_BUTTON_LEFT;
        ev.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        ev.button.x = x;
        ev.button.y = y;
        ASSERT_EQ(1, SDL_PushEvent(&ev));
    }
    void Click(POINT p) {
        Button(true, p.x, p.y);
        Button(false, p.x, p.y);
    }
    void Key(bool down, SDL_Keycode sym, Uint16 mod = 0) {
        SDL_Event ev{};
        ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        ev.key.windowID = Id;
        ev.key.keysym.sym = sym;
        ev.key.keysym.mod = mod;
        ASSERT_EQ(1, SDL_PushEvent(&ev));
    }
    void Press(SDL_Keycode sym, Uint16 mod = 0) {
        Key(true, sym, mod);
        Key(false, sym, mod);
    }
    // The centre of top-level item k, or of item k of the open pop-up.
    POINT Centre(bool popup, int k) {
        RECT r{};
        EXPECT_TRUE(PlatformMenuItemRect(Window, popup, k, &r)) << popup << " " << k;
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    bool PopupOpen() {
        const DWORD* pixels = nullptr;
        int w = 0, h = 0;
        POINT at{};
        return PlatformMenuBitmap(Window, true, &pixels, &w, &h, &at);
    }

    HMENU Menu = nullptr;
    HWND Window = nullptr;
    Uint32 Id = 0;
};

TEST_F(MenuBarTest, TheStripLiesAboveAnUnchangedClientArea) {
    const int strip = GetSystemMetrics(SM_CYMENU);
    EXPECT_GT(strip, 0);
    EXPECT_EQ(strip, PlatformMenuStripHeight(Window));
    EXPECT_EQ(Menu, GetMenu(Window));
    RECT outer{};
    ASSERT_TRUE(GetWindowRect(Window, &outer));
    EXPECT_EQ(800, outer.right - outer.left);
    EXPECT_EQ(600 + strip, outer.bottom - outer.top);
    RECT client{};
    ASSERT_TRUE(GetClientRect(Window, &client));
    EXPECT_EQ(800, client.right);
    EXPECT_EQ(600, client.bottom);
    SDL_Window* sdl = PlatformSdlWindow(Window);
    RECT picture = PlatformDrawablePictureRect(sdl, 800, 600 + strip);
    EXPECT_EQ(0, picture.left);
    EXPECT_EQ(strip, picture.top);
    EXPECT_EQ(800, picture.right);
    EXPECT_EQ(600 + strip, picture.bottom);

    // Mouse positions are client coordinates: the strip's rows are not.
    Click(POINT{100, strip + 100});
    Pump();
    bool down = false;
    for (const MSG& m : Seen)
        if (m.message == WM_LBUTTONDOWN) {
            down = true;
            EXPECT_EQ(100, GET_X_LPARAM(m.lParam));
            EXPECT_EQ(100, GET_Y_LPARAM(m.lParam));
        }
    EXPECT_TRUE(down);

    // The strip shows the titles in dark text on the bar; the greyed title
    // shows grey.
    ASSERT_NE(-1, EnableMenuItem(Menu, 40049, MF_BYCOMMAND | MF_GRAYED));
    ASSERT_TRUE(DrawMenuBar(Window));
    const DWORD* pixels = nullptr;
    int w = 0, h = 0;
    POINT at{};
    ASSERT_TRUE(PlatformMenuBitmap(Window, false, &pixels, &w, &h, &at));
    EXPECT_EQ(800, w);
    EXPECT_EQ(strip, h);
    auto darkest = [&](int k) {
        RECT r{};
        EXPECT_TRUE(PlatformMenuItemRect(Window, false, k, &r));
        int least = 255;
        for (int y = 0; y < h; ++y)
            for (int x = r.left; x < r.right; ++x)
                least = std::min<int>(least, pixels[y * w + x] & 0xFF);
        return least;
    };
    EXPECT_LT(darkest(0), 0x30);           // "ファイル(&F)"
    EXPECT_LT(darkest(2), 0x30);           // "システム情報表示(&I)"
    EXPECT_GT(darkest(3), 0x50);           // "次の選択肢(TAB)", greyed
    EXPECT_EQ(0xFFF0F0F0u, pixels[w - 1]); // the bar past the last title
}

TEST_F(MenuBarTest, AClickOnTheFileMenuThenOnReturnToTitleSendsItsCommand) {
    Click(Centre(false, 0));
    EXPECT_TRUE(Pump().empty());
    EXPECT_FALSE(Received(WM_LBUTTONDOWN)); // the strip's clicks are the menu's
    ASSERT_TRUE(PopupOpen());
    Click(Centre(true, 0)); // "タイトルに戻る(&T)"
    EXPECT_EQ(std::vector<int>{40042}, Pump());
    EXPECT_FALSE(PopupOpen());

    // The separator and a click away from the pop-up choose nothing; the
    // click that closes the pop-up does not reach the window either.
    Click(Centre(false, 0));
    Pump();
    Click(Centre(true, 1));
    EXPECT_TRUE(Pump().empty());
    EXPECT_TRUE(PopupOpen());
    Click(POINT{600, 400});
    EXPECT_TRUE(Pump().empty());
    EXPECT_FALSE(Received(WM_LBUTTONDOWN));
    EXPECT_FALSE(PopupOpen());
    // The quit item; a top-level item is a command of its own.
    Click(Centre(false, 0));
    Pump();
    Click(Centre(true, 2));
    EXPECT_EQ(std::vector<int>{40005}, Pump());
    Click(Centre(false, 1));
    EXPECT_EQ(std::vector<int>{40013}, Pump());
}

TEST_F(MenuBarTest, AGreyedItemDoesNothingUntilEnabled) {
    ASSERT_EQ(0, EnableMenuItem(Menu, 40049, MF_BYCOMMAND | MF_GRAYED));
    EXPECT_EQ(MF_GRAYED, GetMenuState(Menu, 40049, MF_BYCOMMAND) & MF_GRAYED);
    Click(Centre(false, 3));
    EXPECT_TRUE(Pump().empty());
    ASSERT_EQ(static_cast<int>(MF_GRAYED), EnableMenuItem(Menu, 40049, MF_BYCOMMAND | MF_ENABLED));
    Click(Centre(false, 3));
    EXPECT_EQ(std::vector<int>{40049}, Pump());
    // In the pop-up too: greyed, the item leaves the pop-up open.
    EnableMenuItem(Menu, 40042, MF_BYCOMMAND | MF_GRAYED);
    Click(Centre(false, 0));
    Pump();
    Click(Centre(true, 0));
    EXPECT_TRUE(Pump().empty());
    EXPECT_TRUE(PopupOpen());
    EXPECT_EQ(-1, EnableMenuItem(Menu, 12345, MF_BYCOMMAND | MF_GRAYED));
}

TEST_F(MenuBarTest, AltWithTheMnemonicOpensThePopupAndTheKeysChoose) {
    struct Case {
        const char* What;
        std::vector<SDL_Keycode> Keys; // after Alt+F
        std::vector<int> Commands;
        bool StillOpen;
    };
    const Case cases[] = {
        {"Enter takes the first item", {SDLK_RETURN}, {40042}, false},
        {"Down passes over the separator", {SDLK_DOWN, SDLK_RETURN}, {40005}, false},
        {"Up wraps round to the last", {SDLK_UP, SDLK_RETURN}, {40005}, false},
        {"the item's mnemonic", {SDLK_t}, {40042}, false},
        {"a letter of no item", {SDLK_q}, {}, true},
        {"Escape closes", {SDLK_ESCAPE}, {}, false},
    };
    for (const Case& c : cases) {
        Key(true, SDLK_LALT, KMOD_LALT);
        Key(true, SDLK_f, KMOD_LALT);
        Pump();
        ASSERT_TRUE(PopupOpen()) << c.What;
        for (SDL_Keycode k : c.Keys) Press(k);
        Key(false, SDLK_f, KMOD_LALT);
        Key(false, SDLK_LALT, 0);
        EXPECT_EQ(c.Commands, Pump()) << c.What;
        // Keys go to the menu while it is open, and a key the window saw go
        // down is seen coming up, so no key state sticks.
        EXPECT_FALSE(Received(WM_KEYDOWN)) << c.What;
        EXPECT_TRUE(Received(WM_SYSKEYUP) || Received(WM_KEYUP)) << c.What;
        EXPECT_GE(GetKeyState(VK_MENU), 0) << c.What;
        EXPECT_EQ(c.StillOpen, PopupOpen()) << c.What;
        if (PopupOpen()) {
            Press(SDLK_ESCAPE);
            Pump();
        }
    }
    // Alt with the mnemonic of a top-level command sends it.
    Key(true, SDLK_i, KMOD_LALT);
    Key(false, SDLK_i, KMOD_LALT);
    EXPECT_EQ(std::vector<int>{40003}, Pump());
}

TEST_F(MenuBarTest, FullScreenShowsNoStrip) {
    SDL_Window* sdl = PlatformSdlWindow(Window);
    ASSERT_EQ(0, SDL_SetWindowFullscreen(sdl, SDL_WINDOW_FULLSCREEN_DESKTOP));
    Pump();
    EXPECT_EQ(0, PlatformMenuStripHeight(Window));
    const DWORD* pixels = nullptr;
    int w = 0, h = 0;
    POINT at{};
    EXPECT_FALSE(PlatformMenuBitmap(Window, false, &pixels, &w, &h, &at));
    int dw = 0, dh = 0;
    SDL_GetWindowSize(sdl, &dw, &dh);
    RECT picture = PlatformDrawablePictureRect(sdl, dw, dh);
    RECT whole = PlatformPictureRect(dw, dh);
    EXPECT_EQ(whole.top, picture.top);
    EXPECT_EQ(whole.bottom, picture.bottom);
    // The top rows are the picture's: a click there is the window's, and
    // Alt+F opens nothing.
    Click(POINT{dw / 2, 2});
    Key(true, SDLK_f, KMOD_LALT);
    Key(false, SDLK_f, KMOD_LALT);
    Pump();
    EXPECT_TRUE(Received(WM_LBUTTONDOWN));
    EXPECT_FALSE(PopupOpen());
    ASSERT_EQ(0, SDL_SetWindowFullscreen(sdl, 0));
    Pump();
    EXPECT_EQ(GetSystemMetrics(SM_CYMENU), PlatformMenuStripHeight(Window));
    // Detached, the window has no strip either.
    ASSERT_TRUE(SetMenu(Window, nullptr));
    EXPECT_EQ(0, PlatformMenuStripHeight(Window));
    EXPECT_EQ(nullptr, GetMenu(Window));
}

} // namespace
