/*
 * Drives one real game window for a whole test suite by pushing made-up SDL events and then
 * running the program's own message loop. The suite set-up creates the game folder and opens the
 * window, and each test's set-up puts the shared global state back to known values. Event helpers
 * only queue input, so nothing reacts until Pass runs the loop. Time is advanced separately
 * through Ticks, usually followed by Pass. A test that closes the window has to call ReopenWindow,
 * since the next set-up requires MainWindow.
 */
#include "tests/input/input_fixture.h"

#include "tests/game_folder/game_folder.h"

#include "input/menu_command.h"
#include "input/mouse_state.h"
#include "input/text_input.h"
#include "platform/shared_int.h"
#include "platform/win32.h"
#include "platform/win32/window_internal.h"
#include "resources/program_resources.h"
#include "scene/transition_state.h"
#include "screens/buttons.h"
#include "screens/frame_composer.h"
#include "screens/screen_records.h"
#include "screens/screen_stack.h"
#include "script/choice_state.h"
#include "script/interpreter.h"
#include "script/links.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "shell/frame_driver.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "shell/system_layout.h"
#include "tools/bsasm/assembler.h"
#include "tools/sdlayout/layout_text.h"

#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

std::string InputTest::Root;

namespace {

// Owned here: made in SetUpTestSuite and deleted in TearDownTestSuite, so it outlives the single
// tests.
CGameFolder* Game = nullptr;

} // namespace

void InputTest::SetUpTestSuite() {
    Game = new CGameFolder("input", {"SYSTEM", "SCRIPT", "SAVE", "BMP"});
    Root = Game->Root;
    std::string registry = Root + "/registry.reg";
    // The last argument 1 replaces a value inherited from the environment, so the path under Root
    // applies in either case.
    setenv("BRIVALTE_REGISTRY", registry.c_str(), 1);
    ASSERT_EQ(Game->Use(), 1);
    WriteSmallGame(*Game);
    ASSERT_EQ(OpenGameWindow(), 1);
    // As the start-up does once the display is up: the menu bar above the
    // client area, and the accelerators.
    MainMenu = LoadMainMenu();
    ASSERT_NE(MainMenu, nullptr);
    SetMenu(MainWindow, MainMenu);
    MainAccelerators = LoadMainAccelerators();
    ASSERT_NE(MainAccelerators, nullptr);
}

void InputTest::TearDownTestSuite() {
    DestroyAcceleratorTable(MainAccelerators);
    MainAccelerators = nullptr;
    DestroyMenu(MainMenu);
    MainMenu = nullptr;
    CloseGameWindow();
    delete Game;
    Game = nullptr;
}

// Also called again in the middle of a test, once per table case, so it must reset state fully
// without relying on TearDown having run. The window, menu and accelerators are kept.
void InputTest::SetUp() {
    ASSERT_NE(MainWindow, nullptr) << "an earlier test closed the window";
    Settings.TextSpeed = 48;
    Settings.AutoSpeed = 25;
    Settings.ScreenMode = 1;
    std::strcpy(Script.StartScriptName, "Env");
    ScreenStack = ScreenStackState{};
    ResetInterpreter(1);
    Transition = TransitionState{};
    MessageRun = MessageRuntime{};
    MessageRun.SpeedFactor = 32;
    std::memset(GlossaryTable, 0, sizeof(GlossaryTable));
    std::memset(&PageLinks, 0, sizeof(PageLinks));
    // Has to follow the memset, which would otherwise leave 0 here.
    PageLinks.Hovered = -1;
    AnimationTimers = AnimationCountdowns{};
    AnimationPhases = AnimationPhaseFlags{};
    ButtonsActive = 0;
    ButtonsShown = 0;
    ButtonTable.Hovered = ButtonNone;
    ConfirmTable.Selected = 0;
    GlossaryPage.Open = 0;
    CommentInput.Active = 0;
    MouseState.LeftDown = 0;
    MouseState.RightDown = 0;
    SharedStore(TickCount, 0);
    SharedStore(AppActive, 1);
    AutoMode = 0;
    SkipMode = 0;
    Script.ClickSkip = 0;
    QuitConfirm = 0;
    TextLayerDirty = 1;
    // Whatever the window system said meanwhile (focus, moves) goes first.
    Pass(0);
}

void InputTest::TearDown() {
    StopTickTimer();
}

void InputTest::UseLayout(const std::string& buttonsAndPanels) {
    std::vector<unsigned char> layout;
    std::string error;
    ASSERT_EQ(BuildSystemLayout(SmallGameCursorsAndMarks() + buttonsAndPanels, layout, error), 1)
        << error;
    ASSERT_EQ(ParseSystemLayout(layout.data(), layout.size()), 1);
}

void InputTest::Install(const std::string& text) {
    std::vector<std::uint8_t> code;
    std::string error;
    ASSERT_EQ(AssembleScript(text, &code, &error), 1) << error;
    ASSERT_EQ(InstallScriptBuffer(code.data(), static_cast<int>(code.size())), 1);
}

// Peeks without removing, so that MessageLoop itself fetches and handles each message. The limit
// of 1000 ends the loop even if handling a message keeps posting new ones.
void InputTest::Pass(int idlePasses) {
    MSG msg;
    for (int guard = 0; guard < 1000 && PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE); ++guard) {
        // The quit message stays in the queue; after Pass(0), ReopenWindow can still read its exit
        // code.
        if (msg.message == WM_QUIT) break;
        MessageLoop(0);
    }
    for (int i = 0; i < idlePasses; ++i) MessageLoop(0);
}

// The state is tested before each pass, so a state already reached returns true without running
// anything. Callers that want a fresh wait set WaitState to another value first.
bool InputTest::PassUntil(int waitState) {
    for (int i = 0; i < 200; ++i) {
        if (Script.WaitState == waitState) return true;
        Pass(1);
    }
    return Script.WaitState == waitState;
}

void InputTest::Ticks(int n) {
    for (int i = 0; i < n; ++i) OnTimerTick();
}

// Reads framebuffer 0 and then restores the previous read binding. OpenGL delivers the bottom row
// first, so output row 0 comes from row 599 and row 599 from row 0; the mask drops the alpha byte.
std::vector<DWORD> InputTest::Presented() {
    std::vector<DWORD> pixels(800 * 600);
    GLint framebuffer = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &framebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadPixels(0, 0, 800, 600, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    std::vector<DWORD> top(800 * 600);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) top[y * 800 + x] = pixels[(599 - y) * 800 + x] & 0xFFFFFF;
    return top;
}

// Looked up for each event, so events reach the new window after ReopenWindow.
Uint32 InputTest::WindowId() {
    return SDL_GetWindowID(PlatformSdlWindow(MainWindow));
}

// SDL returns 1 only when the event was queued; 0 means an event filter dropped it, which fails
// the test as well.
void InputTest::Push(SDL_Event event) {
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

void InputTest::MouseMove(int x, int y) {
    SDL_Event ev{};
    ev.type = SDL_MOUSEMOTION;
    ev.motion.windowID = WindowId();
    ev.motion.x = x;
    ev.motion.y = y + PlatformMenuStripHeight(MainWindow); // below the menu bar
    Push(ev);
}

void InputTest::MouseButton(bool down, Uint8 button, int x, int y) {
    SDL_Event ev{};
    ev.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    ev.button.windowID = WindowId();
    ev.button.button = button;
    ev.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    ev.button.x = x;
    ev.button.y = y + PlatformMenuStripHeight(MainWindow);
    Push(ev);
}

// Both events are queued before either is handled. To observe the held state, use MouseButton with
// a Pass between press and release.
void InputTest::Click(int x, int y) {
    MouseButton(true, SDL_BUTTON_LEFT, x, y);
    MouseButton(false, SDL_BUTTON_LEFT, x, y);
}

void InputTest::RightClick(int x, int y) {
    MouseButton(true, SDL_BUTTON_RIGHT, x, y);
    MouseButton(false, SDL_BUTTON_RIGHT, x, y);
}

void InputTest::Key(bool down, SDL_Keycode key, bool repeat, Uint16 mod) {
    SDL_Event ev{};
    ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    ev.key.windowID = WindowId();
    ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    ev.key.repeat = repeat ? 1 : 0;
    ev.key.keysym.sym = key;
    ev.key.keysym.mod = mod;
    Push(ev);
}

void InputTest::Focus(bool gained) {
    SDL_Event ev{};
    ev.type = SDL_WINDOWEVENT;
    ev.window.windowID = WindowId();
    ev.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    Push(ev);
}

void InputTest::CloseButton() {
    SDL_Event ev{};
    ev.type = SDL_WINDOWEVENT;
    ev.window.windowID = WindowId();
    ev.window.event = SDL_WINDOWEVENT_CLOSE;
    Push(ev);
}

void InputTest::ClickMenuItem(bool popup, int k) {
    RECT r{};
    ASSERT_TRUE(PlatformMenuItemRect(MainWindow, popup, k, &r)) << popup << " " << k;
    // The item's rectangle is in window coordinates, the clicks' in client ones.
    int strip = PlatformMenuStripHeight(MainWindow);
    // MouseButton adds the strip height back, so a bar item gets a negative y here: with a strip
    // of 20 and an item from 0 to 20, the centre 10 becomes -10 and is sent as 10.
    Click((r.left + r.right) / 2, (r.top + r.bottom) / 2 - strip);
}

// Empties the queue without dispatching, so other waiting messages are lost too. Failures use
// EXPECT because ASSERT cannot return from a function with an int result.
int InputTest::ReopenWindow() {
    int code = -1;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message == WM_QUIT) code = static_cast<int>(msg.wParam);
    MainWindow = CreateWindowExA(0, ApplicationName, ApplicationName, WS_CAPTION | WS_SYSMENU, 0, 0,
                                 800, 600, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(MainWindow, nullptr);
    if (!MainWindow) return code;
    ShowWindow(MainWindow, SW_SHOW);
    SetMenu(MainWindow, MainMenu);
    EXPECT_EQ(InitDisplay(1), nullptr);
    return code;
}
