// The window procedure's own messages through the real event path:
// activation, closing, the mouse in picture coordinates, key releases, the
// wheel, system commands, the cursor and the display change.
#include "tests/input/input_fixture.h"

#include "input/mouse_state.h"
#include "input/window_proc.h"
#include "platform/shared_int.h"
#include "platform/win32.h"
#include "platform/win32/window_internal.h"
#include "scene/transition_state.h"
#include "screens/screen_records.h"
#include "screens/screen_stack.h"
#include "script/links.h"
#include "script/scene_state.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "shell/frame_driver.h"
#include "shell/main_window.h"
#include "shell/startup.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Drives the window procedure with synthetic input and checks the state the engine keeps from it.
// The tests queue SDL events through the fixture, or for the colour depth send a Win32 message
// directly, let the loop run, and then read shared globals such as MouseState, ScreenStack, Scene
// and AppActive. Because that state is global, order matters: a test stores a known or marker
// value before the event, and calls SetUp again between cases that may destroy the window or
// change the screen stack.
class WindowMessageTest : public InputTest {};

// Pumps the loop for about ms milliseconds.
void PumpFor(WindowMessageTest& t, int ms) {
    // The signed difference keeps the loop right when the millisecond counter wraps: with end at 5
    // and the clock at 0xFFFFFFF0 it is -21, so the loop goes on.
    Uint32 end = SDL_GetTicks() + static_cast<Uint32>(ms);
    while (static_cast<Sint32>(SDL_GetTicks() - end) < 0) t.Pass(1);
}

} // namespace

// Samples the counters after the focus is lost, lets more time pass than the wait needs and
// expects them unchanged, then gives the focus back and lets the same wait run out.
TEST_F(WindowMessageTest, DeactivationFreezesTheTickAndAWaitUntilReactivation) {
    Install("Wait 100\nSetVar 1, 1\nWaitClick\n");
    ASSERT_TRUE(PassUntil(WaitTimer));
    // One tick every 10 ms: the 1300 ms pump below spans about 130 ticks, enough to finish the
    // wait of 100 if the ticks were not held.
    TickTimerId = timeSetEvent(10, 1, TickTimerCallback, 0, TIME_PERIODIC);
    ASSERT_NE(TickTimerId, 0u);
    Focus(false);
    Pass(0);
    ASSERT_EQ(SharedLoad(AppActive), 0);
    PumpFor(*this, 30); // a tick already under way has ended
    int ticks = SharedLoad(TickCount);
    int remaining = SharedLoad(Transition.Remaining);
    // Stored after the focus is gone, so a tick that still counted the animation timers down would
    // show as a value other than 30.
    SharedStore(AnimationTimers.Screen, 30);
    PumpFor(*this, 1300); // more than the wait's 100 ticks
    EXPECT_EQ(SharedLoad(TickCount), ticks) << "the tick stands still";
    EXPECT_EQ(SharedLoad(Transition.Remaining), remaining) << "and the wait's countdown";
    EXPECT_EQ(SharedLoad(AnimationTimers.Screen), 30) << "and the animations";
    EXPECT_EQ(VariableTable[1], 0);
    EXPECT_EQ(Script.WaitState, WaitTimer);

    Focus(true);
    Pass(0);
    EXPECT_EQ(SharedLoad(AppActive), 1);
    // Bounded at 1500 rounds of 10 ms, about 15 seconds, so that a wait that stays frozen fails
    // the test instead of hanging it.
    for (int i = 0; i < 1500 && VariableTable[1] != 1; ++i) PumpFor(*this, 10);
    EXPECT_EQ(VariableTable[1], 1) << "the wait ran out after the reactivation";
    // With 90 ticks remaining at tick 10, the wait may not end before tick 100; a wait that was
    // cut short by the reactivation would fail here.
    EXPECT_GE(SharedLoad(TickCount), ticks + remaining) << "on ticks counted after it";
}

// The button goes down first and no release event follows, so LeftDown can return to 0 only
// through the handling of the minimise event.
TEST_F(WindowMessageTest, MinimisingPausesAndSystemCommandsReleaseTheButton) {
    SDL_Event ev{};
    ev.type = SDL_WINDOWEVENT;
    ev.window.windowID = WindowId();
    ev.window.event = SDL_WINDOWEVENT_MINIMIZED;
    MouseButton(true, SDL_BUTTON_LEFT, 100, 100);
    Pass(0);
    ASSERT_EQ(MouseState.LeftDown, 1);
    Push(ev);
    Pass(0);
    EXPECT_EQ(SharedLoad(AppActive), 0);
    EXPECT_EQ(MouseState.LeftDown, 0) << "a system command releases the left button";
}

// Crosses the ways of closing with the state of the screen stack. Where the question is due, the
// window stays and one screen is added; otherwise the window is gone and the stack is as it was.
TEST_F(WindowMessageTest, CloseAsksTheQuitQuestionOnlyOnASteadyGameScreen) {
    struct Case {
        const char* What;
        int QuitConfirm;
        int Setup; // 0 steady game screen, 1 screen change under way, 2 confirmation shown
        int How;   // 0 close button, 1 Alt+F4, 2 SIGINT/SIGTERM as SDL's quit event
        bool Asks; // the confirmation is pushed and the window stays
    };
    const Case cases[] = {
        {"close button, steady", 1, 0, 0, true},
        {"Alt+F4, steady", 1, 0, 1, true},
        {"signal, steady: nobody to answer", 1, 0, 2, false},
        {"close button, question off", 0, 0, 0, false},
        {"close button during a screen change", 1, 1, 0, false},
        {"Alt+F4 while the confirmation shows", 1, 2, 1, false},
    };
    for (const Case& c : cases) {
        // An earlier case may have destroyed the window or left a confirmation on the stack, so
        // the case starts from a fresh fixture.
        SetUp();
        QuitConfirm = c.QuitConfirm;
        if (c.Setup == 1) {
            // Pushed without CommitScreenChange, so the change is still under way when the close
            // arrives.
            ASSERT_EQ(PushScreen(ScreenBacklog), 1);
        } else if (c.Setup == 2) {
            ASSERT_EQ(PushScreen(ScreenConfirm), 1);
            CommitScreenChange();
            ASSERT_EQ(ShownScreenKind(), ScreenConfirm);
            // Set again so that the close sees the value of the case, whatever the push and the
            // commit did with it.
            QuitConfirm = c.QuitConfirm;
        }
        int top = ScreenStack.TopIndex;
        // A marker: the quit question must reset the selection to 0, which tells it from a
        // confirmation screen pushed without being prepared.
        ConfirmTable.Selected = 7;
        if (c.How == 0) {
            CloseButton();
        } else if (c.How == 1) {
            // Alt goes down before F4 and up after it, and both F4 events carry the Alt modifier,
            // as from a real keyboard.
            Key(true, SDLK_LALT, false, KMOD_LALT);
            Key(true, SDLK_F4, false, KMOD_LALT);
            Key(false, SDLK_F4, false, KMOD_LALT);
            Key(false, SDLK_LALT);
        } else {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            Push(quit);
        }
        Pass(0);
        if (c.Asks) {
            EXPECT_TRUE(IsWindow(MainWindow)) << c.What;
            EXPECT_EQ(ScreenStack.TopIndex, top + 1) << c.What;
            EXPECT_EQ(TopScreenKind(), ScreenConfirm) << c.What;
            EXPECT_EQ(ConfirmTable.Selected, 0) << c.What << ": the quit question";
            MSG msg;
            // PM_NOREMOVE looks for a quit message without taking it out of the queue.
            EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) << c.What;
        } else {
            EXPECT_FALSE(IsWindow(MainWindow)) << c.What;
            EXPECT_EQ(ScreenStack.TopIndex, top) << c.What;
            // ReopenWindow hands back the exit code of the closed window, here 0.
            EXPECT_EQ(ReopenWindow(), 0) << c.What << ": the destroyed window quits with 0";
        }
        EXPECT_EQ(SharedLoad(AppActive), 1) << c.What << ": held at 0 only during the handler";
    }
}

// The quit opcode and a close while the screen stack is full both end the
// program without the question (a question that cannot be pushed would
// swallow the close for good).
TEST_F(WindowMessageTest, QuitOpcodeAndACloseOnAFullStackCloseWithoutAsking) {
    // The question is switched on to begin with, so the 0 expected below shows that the opcode
    // itself switches it off.
    QuitConfirm = 1;
    Install("Quit\nWaitClick");
    Pass();
    EXPECT_EQ(QuitConfirm, 0);
    EXPECT_FALSE(IsWindow(MainWindow)) << "the quit opcode closes the window";
    EXPECT_EQ(ScreenStack.TopIndex, 0) << "without the quit question";
    EXPECT_EQ(ReopenWindow(), 0);

    SetUp();
    QuitConfirm = 1;
    // Pushes until PushScreen returns 0, which is how a full stack shows.
    while (PushScreen(ScreenBacklog)) {
    }
    // Makes the shown screen equal to the top one. Otherwise the pushes would count as a screen
    // change under way, and that alone closes without asking.
    ScreenStack.ShownIndex = ScreenStack.TopIndex;
    ASSERT_EQ(ScreenStack.TopIndex, ScreenStackSize - 1);
    CloseButton();
    Pass(0);
    EXPECT_FALSE(IsWindow(MainWindow)) << "the close is not swallowed";
    EXPECT_EQ(ReopenWindow(), 0);
}

// Clicks at client positions and compares what the engine stores with positions in the 800x600
// picture. In a 1280x720 client area the picture is scaled by 1.2 to 960x720, with bars of 160 on
// both sides: x 640 gives (640 - 160) / 1.2 = 400, while x 80 falls below 0 and x 1200 gives about
// 866, past 799.
TEST_F(WindowMessageTest, MousePositionsReachTheEngineInPictureCoordinates) {
    struct Case {
        const char* What;
        int Width, Height; // the client area below the menu bar; 0: full screen
        int X, Y;          // where the click is, in client coordinates
        int WantX, WantY;
        bool Outside;
    };
    const Case cases[] = {
        {"windowed", 800, 600, 123, 456, 123, 456, false},
        {"full screen, centre", 0, 0, -1, -1, 400, 300, false},
        {"full screen, far corner", 0, 0, -2, -2, 799, 599, false},
        {"letterboxed, centre", 1280, 720, 640, 360, 400, 300, false},
        {"letterboxed, left bar", 1280, 720, 80, 360, 0, 300, true},
        {"letterboxed, right bar", 1280, 720, 1200, 360, 0, 300, true},
    };
    SDL_Window* sdl = PlatformSdlWindow(MainWindow);
    ASSERT_NE(sdl, nullptr);
    for (const Case& c : cases) {
        int x = c.X, y = c.Y;
        // The desktop size is known only at run time, so -1 stands for the centre and -2 for the
        // last pixel until they are worked out here.
        if (c.Width == 0) {
            ASSERT_EQ(SetScreenMode(0), 1) << c.What;
            int w = 0, h = 0;
            SDL_GetWindowSize(sdl, &w, &h);
            ASSERT_GT(w, 800) << c.What << ": the desktop is larger than the picture";
            x = c.X == -1 ? w / 2 : w - 1;
            y = c.Y == -1 ? h / 2 : h - 1;
        } else {
            ASSERT_EQ(SetScreenMode(1), 1) << c.What;
            // The window height includes the menu strip, which is added so that the area below it
            // has the height of the case.
            SDL_SetWindowSize(sdl, c.Width, c.Height + PlatformMenuStripHeight(MainWindow));
        }
        Pass(0);
        MouseButton(true, SDL_BUTTON_RIGHT, x, y);
        Pass(0);
        if (c.Outside) {
            // On the bars just the side matters, so X is tested for being outside 0 to 799 and
            // WantX is not used.
            EXPECT_TRUE(MouseState.X < 0 || MouseState.X > 799) << c.What << ": " << MouseState.X;
        } else {
            EXPECT_EQ(MouseState.X, c.WantX) << c.What;
        }
        EXPECT_EQ(MouseState.Y, c.WantY) << c.What;
        EXPECT_EQ(MouseState.RightDown, 1) << c.What;
        MouseButton(false, SDL_BUTTON_RIGHT, x, y);
        Pass(0);
        EXPECT_EQ(MouseState.RightDown, 0) << c.What;
    }
    // Back to a client area of 800x600, where client and picture coordinates agree and the values
    // below can be compared directly.
    ASSERT_EQ(SetScreenMode(1), 1);
    SDL_SetWindowSize(sdl, 800, 600 + PlatformMenuStripHeight(MainWindow));
    Pass(0);

    // The window has the mouse while a button is held: a release outside it
    // is a release, and the button is not left down.
    MouseButton(true, SDL_BUTTON_LEFT, 700, 500);
    Pass(0);
    ASSERT_EQ(MouseState.LeftDown, 1);
    // Left of the picture and 50 rows below it; the position must arrive as it is, not clamped to
    // the edge.
    MouseButton(false, SDL_BUTTON_LEFT, -40, 650);
    Pass(0);
    EXPECT_EQ(MouseState.LeftDown, 0);
    EXPECT_EQ(MouseState.X, -40);
    EXPECT_EQ(MouseState.Y, 650);
}

// Selection counts from 1, with 0 for none, and stops at 1 and at ItemCount instead of going
// round. The keys act on release, so press and release are checked separately.
TEST_F(WindowMessageTest, KeyReleasesMoveTheChoiceSelectionAndEndSkipping) {
    struct Case {
        const char* What;
        int Shown; // 0 none, 1 text choice, 2 image-map choice
        int Selection, Count;
        SDL_Keycode Key;
        int WantSelection;
    };
    const Case cases[] = {
        {"down from none", 1, 0, 3, SDLK_DOWN, 1},
        {"down in the middle", 2, 2, 3, SDLK_DOWN, 3},
        {"down at the last item stays", 1, 3, 3, SDLK_DOWN, 3},
        {"up from 2", 1, 2, 3, SDLK_UP, 1},
        {"up at 1 stays", 2, 1, 3, SDLK_UP, 1},
        {"up from none stays", 1, 0, 3, SDLK_UP, 0},
        {"no choice shown", 0, 1, 3, SDLK_DOWN, 1},
        {"Ctrl released", 1, 1, 3, SDLK_LCTRL, 1},
    };
    for (const Case& c : cases) {
        // At most one of the two flags is set; with Shown at 0 both are clear and the arrow keys
        // must leave the selection alone.
        SharedStore(Scene.Choice.TextChoiceShown, c.Shown == 1);
        SharedStore(Scene.Choice.ImageChoiceShown, c.Shown == 2);
        Scene.Choice.Selection = c.Selection;
        Scene.Choice.ItemCount = c.Count;
        SkipMode = 1;
        Key(true, c.Key);
        Pass(0);
        EXPECT_EQ(Scene.Choice.Selection, c.Selection) << c.What << ": the press changes nothing";
        // Set again so that the 0 expected below comes from the release, whatever the press did.
        SkipMode = 1;
        Key(false, c.Key);
        Pass(0);
        EXPECT_EQ(Scene.Choice.Selection, c.WantSelection) << c.What;
        EXPECT_EQ(SkipMode, 0) << c.What;
    }
    // The flags are global, so they are cleared lest a later test find a choice on the screen.
    SharedStore(Scene.Choice.TextChoiceShown, 0);
    SharedStore(Scene.Choice.ImageChoiceShown, 0);
}

// The direction of the wheel counts, not its distance: three notches in one event move page 5 to
// 4, the same as one notch. The page also stops at both ends of the list.
TEST_F(WindowMessageTest, TheWheelPagesTheListsOneRowANotch) {
    struct Case {
        const char* What;
        int Screen;
        int Page;
        int Notches;  // positive: away from the player
        int Glossary; // entries in use
        int WantPage;
    };
    const Case cases[] = {
        {"glossary up", ScreenGlossary, 5, 1, 30, 4},
        {"glossary up, three notches, one row", ScreenGlossary, 5, 3, 30, 4},
        {"glossary up at the top", ScreenGlossary, 0, 1, 30, 0},
        {"glossary down while entries follow", ScreenGlossary, 5, -1, 30, 6},
        {"glossary down at the end of the entries", ScreenGlossary, 19, -1, 30, 19},
        {"music room down", ScreenMusicRoom, 2, -1, 0, 3},
        {"music room down at its end", ScreenMusicRoom, 3, -1, 0, 3},
        {"configuration: nothing", ScreenConfig, 2, 1, 0, 2},
    };
    for (const Case& c : cases) {
        SetUp();
        // The label text is what marks an entry as in use; the case sets how many there are, and
        // so how far the glossary can be paged.
        for (int i = 0; i < c.Glossary; ++i) std::strcpy(GlossaryTable[i].Label, "term");
        ASSERT_EQ(PushScreen(c.Screen), 1);
        // Set after the push, so that the page of the case stands whatever opening the screen does
        // to it.
        ListView.Page = c.Page;
        SDL_Event wheel{};
        wheel.type = SDL_MOUSEWHEEL;
        wheel.wheel.windowID = WindowId();
        wheel.wheel.y = c.Notches;
        Push(wheel);
        Pass(0);
        EXPECT_EQ(ListView.Page, c.WantPage) << c.What;
    }
}

// Repeats moves and leave events on purpose: ShowCursor works on a counter, so hiding or showing
// once per event would leave it out of balance even if the cursor looked right.
TEST_F(WindowMessageTest, TheSystemCursorIsHiddenOverThePictureOnce) {
    ShowSystemCursor();
    ASSERT_EQ(MouseState.CursorHidden, 0);
    ASSERT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    MouseMove(10, 10);
    MouseMove(20, 20);
    Pass(0);
    MouseMove(30, 30);
    Pass(0);
    EXPECT_EQ(MouseState.CursorHidden, 1);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    // Over the frame it comes back, once: the display counter stays balanced.
    SDL_Event leave{};
    leave.type = SDL_WINDOWEVENT;
    leave.window.windowID = WindowId();
    leave.window.event = SDL_WINDOWEVENT_LEAVE;
    Push(leave);
    Push(leave);
    Pass(0);
    EXPECT_EQ(MouseState.CursorHidden, 0);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    MouseMove(40, 40);
    Pass(0);
    EXPECT_EQ(MouseState.CursorHidden, 1) << "back over the picture";
    ShowSystemCursor();
    // ShowCursor returns the new count. A result of 1 means it stood at 0, so the hides and shows
    // above cancelled out; the second call puts it back.
    EXPECT_EQ(ShowCursor(TRUE), 1);
    EXPECT_EQ(ShowCursor(FALSE), 0);
}

// WM_DISPLAYCHANGE carries the bits per pixel in wParam. Depths of 8 and 4 must show a box naming
// 256 and 16 colours and post a quit; 16 and 32 must do neither.
TEST_F(WindowMessageTest, AColourDepthBelowSixteenBitsEndsTheProgram) {
    char log[] = "/tmp/brivalte-input-dialog-XXXXXX";
    int fd = mkstemp(log);
    ASSERT_GE(fd, 0);
    // Just the unique name is needed; the file is reopened by name below.
    close(fd);
    setenv("BRIVALTE_DIALOG_LOG", log, 1);
    struct Case {
        WPARAM Bits;
        const char* Colours; // in the text; NULL: no box, no quit
    };
    const Case cases[] = {{8, "256"}, {4, "16"}, {16, nullptr}, {32, nullptr}};
    for (const Case& c : cases) {
        EXPECT_EQ(SendMessageA(MainWindow, WM_DISPLAYCHANGE, c.Bits, 0), 0) << c.Bits;
        MSG msg;
        // PM_REMOVE takes the quit message away, so that it is not found again by the next depth.
        bool quit = PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
        EXPECT_EQ(quit, c.Colours != nullptr) << c.Bits;
        std::ifstream in(log, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string expected;
        if (c.Colours) {
            char buffer[256];
            std::snprintf(buffer, sizeof buffer, ColourModeText, std::atoi(c.Colours));
            expected = buffer;
            EXPECT_NE(text.str().find(expected), std::string::npos) << c.Bits;
            // Makes sure the number really is part of the formatted text, since the search above
            // would also succeed if the format left it out.
            EXPECT_NE(expected.find(c.Colours), std::string::npos);
        } else {
            EXPECT_EQ(text.str(), "") << c.Bits << ": nothing shown";
        }
        // Opening with trunc empties the log, so the next case reads its own text alone.
        std::ofstream(log, std::ios::binary | std::ios::trunc);
    }
    unsetenv("BRIVALTE_DIALOG_LOG");
    std::remove(log);
}
