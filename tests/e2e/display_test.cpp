// The sample game's display in a real X window, with and without a window
// manager (Debian's openbox in the test's own Xvfb): Alt+Enter to full screen
// and back shows the same picture, the menu strip drawn, and the game quits
// cleanly after; the save page's thumbnails and a page of text survive the
// switches; what the desktop does to the window (covering, moving,
// minimising, a full-screen window minimised and restored, an unmap and a
// map) leaves the whole picture, the window's place and its keyboard as they
// were; the pointer stays where it is on the screen across the switches; the
// click that turns back to the game acts; and the X server going
// away, while the game plays or while it starts, ends it cleanly.
#include "tests/e2e/desktop_play.h"

#include <sys/wait.h>

#include <csignal>

namespace {

using namespace desktop;

// Title page, Alt+Enter, Alt+Enter: the same picture in the window, the menu
// strip drawn, and the quit question answered ends the game with exit 0.
void FullScreenAndBack(DisplayPlay& t, CPlaySession& session) {
    // The pointer away from the picture's middle, where the game draws its
    // cursor, so that the pictures compare.
    session.Move(4, 596);
    Shot before;
    ASSERT_TRUE(session.WaitFor(&before, 30, TitleShown)) << session.Log(), t.Keep(before, "title");
    ASSERT_GT(StripPixels(session), 800 * session.MenuStripHeight() * 8 / 10);
    t.Switch(true, TitleShown, "full-screen-title");
    t.Switch(false, TitleShown, "title-again");
    session.Move(4, 596);
    Shot after;
    ASSERT_TRUE(session.WaitFor(&after, 10, [&](const Shot& s) { return SameTitle(before, s); }))
        << "title " << Differing(before, after, 176, 150, 624, 234) << ", window "
        << Differing(before, after, 100, 432, 700, 500),
        t.Keep(after, "title-after");
    EXPECT_GT(StripPixels(session), 800 * session.MenuStripHeight() * 8 / 10)
        << "the menu strip is drawn";
    EXPECT_NE(session.RegistryText().find("\"ScreenMode\"=dword:00000001"), std::string::npos);

    session.Key("alt+F4");
    Shot s;
    ASSERT_TRUE(session.WaitFor(&s, 20, QuestionShown)) << session.Log(), t.Keep(s, "question");
    ASSERT_TRUE(session.HoverClick(&s, YesX, YesY, YesHovered)) << session.Log(), t.Keep(s, "yes");
    EXPECT_EQ(session.WaitExit(20), 0) << session.Log();
    EXPECT_EQ(session.EngineLeaks(), "") << session.Log();
}

TEST_F(DisplayPlay, FullScreenAndBackWithoutAWindowManager) {
    Start(false);
    FullScreenAndBack(*this, Session);
}

TEST_F(DisplayPlay, FullScreenAndBackWithAWindowManager) {
    Start(true);
    FullScreenAndBack(*this, Session);
}

// The window manager's full-screen key on the title page, and again: the
// engine switches as Alt+Enter does, the picture fills the screen, and the
// way back puts the window where it was.
TEST_F(DisplayPlay, TheDesktopsFullScreenKeySwitchesAsAltEnterDoes) {
    Start(true);
    Session.Move(4, 596);
    Shot before;
    ASSERT_TRUE(Session.WaitFor(&before, 30, TitleShown)) << Session.Log(), Keep(before, "title");
    const Geometry place = WindowGeometry(Session, Session.WindowId());
    Switch(true, TitleShown, "desktop-full-screen", true);
    EXPECT_NE(Session.RegistryText().find("\"ScreenMode\"=dword:00000000"), std::string::npos);
    Switch(false, TitleShown, "desktop-window-again", true);
    const Geometry again = WindowGeometry(Session, Session.WindowId());
    EXPECT_EQ(again.X, place.X);
    EXPECT_EQ(again.Y, place.Y);
    EXPECT_NE(Session.RegistryText().find("\"ScreenMode\"=dword:00000001"), std::string::npos);
}

// Two saves of the test's own (the room with Aoi, the day sky), then the save
// page: its thumbnails at (48, 102 + 88 i), 79 x 59.
const char SavePageBoot[] = "SetTextSpeed 24\n"
                            "AllowSave 1\n"
                            "SetBackground 0, 0, \"BgRoom\"\n"
                            "SetCg 0, 250, 60, \"ChAoi\"\n"
                            "Transition 3, 10\n"
                            "SaveGame 1\n"
                            "SetCg 0, 0, 0, \"\"\n"
                            "SetBackground 0, 0, \"BgSky\"\n"
                            "Transition 3, 10\n"
                            "SaveGame 2\n"
                            "OpenSaveScreen\n"
                            "WaitClick\n";

bool ThumbnailsShown(const Shot& s) {
    return SlotPageShown(s) && s.Count(48, 102, 127, 161, Warm) > 1000 &&
           s.Count(48, 190, 127, 249, Sky) > 1000;
}

TEST_F(DisplayPlay, TheSavePagesThumbnailsComeBackAfterTwoSwitches) {
    Start(true, SavePageBoot);
    Session.Move(4, 596); // no thumbnail under the pointer: none turns
    Shot before;
    ASSERT_TRUE(Session.WaitFor(&before, 30, ThumbnailsShown)) << Session.Log(),
        Keep(before, "thumbnails");
    CPlaySession::Pause(1.0); // the rebuild and the page's opening are over
    ASSERT_TRUE(Session.Capture(&before));
    Switch(true, ThumbnailsShown, "thumbnails-full-screen");
    Switch(false, ThumbnailsShown, "thumbnails-again");
    Shot after;
    ASSERT_TRUE(Session.WaitFor(&after, 10,
                                [&](const Shot& s) {
                                    return Differing(before, s, 48, 102, 127, 161) < 60 &&
                                           Differing(before, s, 48, 190, 127, 249) < 60;
                                }))
        << Differing(before, after, 48, 102, 127, 161) << " "
        << Differing(before, after, 48, 190, 127, 249),
        Keep(after, "thumbnails-after");
}

// A page of text, ten switches: the text, the name plate and the picture are
// as before, and GL reported no misuse on the way (MESA_DEBUG prints it).
// The turning wait mark right of the text stays out of the comparison.
constexpr int MarkLeft = 660;
TEST_F(DisplayPlay, TenSwitchesOnAPageOfTextKeepItsGlyphs) {
    Session.SetEnv("MESA_DEBUG", "1");
    Start(true);
    Shot s;
    ASSERT_TRUE(Session.WaitFor(&s, 30, TitleShown)) << Session.Log(), Keep(s, "title");
    Session.Click(400, 300);
    auto page = [](const Shot& t) {
        return RoomShown(t) && AoiInMiddle(t) && PlateShown(t) && PlateInk(t) > 20 &&
               LineInk(t, 0) > 150 && MarkShown(t);
    };
    Session.Move(4, 596);
    Shot first;
    ASSERT_TRUE(Session.WaitFor(&first, 30, page)) << Session.Log(), Keep(first, "page");
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        Switch(i % 2 == 0, page, "page-" + std::to_string(i));
        if (HasFatalFailure()) return;
    }
    Session.Move(4, 596);
    Shot after;
    ASSERT_TRUE(Session.WaitFor(
        &after, 10,
        [&](const Shot& t) {
            return page(t) &&
                   Differing(first, t, TextLeft, LineTop(0), MarkLeft, LineTop(0) + 26) == 0 &&
                   Differing(first, t, PlateLeft, PlateTop, PlateRight, PlateBottom) == 0 &&
                   Differing(first, t, 0, 0, 800, 380) < 200;
        }))
        << "text " << Differing(first, after, TextLeft, LineTop(0), MarkLeft, LineTop(0) + 26)
        << ", plate " << Differing(first, after, PlateLeft, PlateTop, PlateRight, PlateBottom)
        << ", scene " << Differing(first, after, 0, 0, 800, 380),
        Keep(after, "page-after");
    EXPECT_EQ(Session.Log().find("Mesa: User error"), std::string::npos) << Session.Log();
}

void CoveredMovedAndRestored(DesktopPlay& t, CPlaySession& session, bool windowManager) {
    t.Before();
    if (t.HasFatalFailure()) return;
    t.Cover();
    t.SameAsBefore("uncovered");
    if (t.HasFatalFailure()) return;
    const Geometry at = WindowGeometry(session, session.WindowId());
    Output(session, "xdotool windowmove " + session.WindowId() + " -400 " + std::to_string(at.Y));
    CPlaySession::Pause(1.0);
    Output(session, "xdotool windowmove " + session.WindowId() + " " + std::to_string(at.X) + " " +
                        std::to_string(at.Y));
    t.SameAsBefore("moved-back");
    if (t.HasFatalFailure() || !windowManager) return;
    Output(session, "xdotool windowminimize " + session.WindowId());
    CPlaySession::Pause(1.0);
    Output(session, "xdotool windowactivate " + session.WindowId());
    t.SameAsBefore("restored");
    if (t.HasFatalFailure()) return;
    // The way back from full screen puts the window where it is now.
    const Geometry placed = WindowGeometry(session, session.WindowId());
    t.Switch(true, TitleShown, "full-screen-after-restore");
    t.Switch(false, TitleShown, "windowed-after-restore");
    const Geometry back = WindowGeometry(session, session.WindowId());
    EXPECT_EQ(back.X, placed.X);
    EXPECT_EQ(back.Y, placed.Y);
}

TEST_F(DesktopPlay, CoveredAndMovedWithoutAWindowManagerTheWholePictureComesBack) {
    Start(false);
    CoveredMovedAndRestored(*this, Session, false);
}

TEST_F(DesktopPlay, CoveredMovedMinimisedAndRestoredTheWholePictureComesBack) {
    Start(true);
    CoveredMovedAndRestored(*this, Session, true);
}

// Full screen, and then what a desktop does to a full-screen window: a move,
// a minimise and a restore (without a window manager, which minimises
// nothing, an unmap and a map). The way back to the window puts the window,
// frame and all, where it was before full screen. Under a window manager
// twice: with Alt+Enter and a restore by activation, then by the desktop's
// requests of the full-screen state and a restore by a map.
void MinimisedInFullScreenAndBack(DisplayPlay& t, CPlaySession& session, bool windowManager) {
    session.Move(4, 596);
    Shot s;
    ASSERT_TRUE(session.WaitFor(&s, 30, TitleShown)) << session.Log(), t.Keep(s, "title");
    const std::string& id = session.WindowId();
    // Off the middle, and whole on the screen (a screenshot takes only
    // that).
    Output(session, "xdotool windowmove " + id + " 141 72");
    Place before;
    ASSERT_TRUE(WaitForPlace(
        session, 10, [](const Place& p) { return p.FrameX == 141 && p.FrameY == 72; }, &before))
        << before;
    CPlaySession::Pause(0.5); // the game has heard of the move
    for (int cycle = 0; cycle < (windowManager ? 2 : 1); ++cycle) {
        SCOPED_TRACE(cycle);
        const std::string name = "minimised-" + std::to_string(cycle);
        const bool byDesktop = cycle == 1;
        t.Switch(true, TitleShown, name + "-full-screen", byDesktop);
        if (t.HasFatalFailure()) return;
        Output(session, "xdotool windowmove " + id + " 94 54");
        CPlaySession::Pause(0.5);
        Output(session,
               (windowManager ? "xdotool windowminimize " : "xdotool windowunmap --sync ") + id);
        CPlaySession::Pause(1.0);
        Output(session,
               (windowManager && cycle == 0 ? "xdotool windowactivate " : "xdotool windowmap ") +
                   id);
        Shot full;
        bool shown = false;
        for (int tries = 0; tries < 120 && !shown; ++tries) {
            CPlaySession::Pause(0.25);
            shown = InFullScreen(session) && FullScreenPicture(session, &full) && TitleShown(full);
        }
        ASSERT_TRUE(shown) << "not in full screen again after the restore\n"
                           << session.Log(),
            t.Keep(full, name + "-restored");
        t.Switch(false, TitleShown, name + "-window", byDesktop);
        if (t.HasFatalFailure()) return;
        Place after;
        EXPECT_TRUE(WaitForPlace(
            session, 5, [&](const Place& p) { return p == before; }, &after))
            << "before full screen: " << before << "; after: " << after << "\n"
            << session.Log();
    }
}

TEST_F(DisplayPlay, MinimisedInFullScreenTheWindowComesBackWhereItWasWithAWindowManager) {
    Start(true);
    MinimisedInFullScreenAndBack(*this, Session, true);
}

TEST_F(DisplayPlay, UnmappedInFullScreenTheWindowComesBackWhereItWasWithoutAWindowManager) {
    Start(false);
    MinimisedInFullScreenAndBack(*this, Session, false);
}

// Where the pointer is on the screen.
struct Point {
    int X = -1, Y = -1;
    bool operator==(const Point&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Point& p) {
    return out << p.X << ", " << p.Y;
}

Point PointerAt(const CPlaySession& session) {
    const std::string shell = Output(session, "xdotool getmouselocation --shell");
    Point p;
    const size_t x = shell.find("X="), y = shell.find("\nY=");
    if (x != std::string::npos) p.X = std::atoi(shell.c_str() + x + 2);
    if (y != std::string::npos) p.Y = std::atoi(shell.c_str() + y + 3);
    return p;
}

// The pointer resting at a point of the screen stays there when the game goes
// into full screen and when it comes back to its window: over the window, off
// it at the screen's corner (where the way back would have put it on the menu
// bar) and far off it (where it would have gone to the screen's edge).
void PointerStaysOnTheScreen(DisplayPlay& t, CPlaySession& session) {
    session.Move(4, 596);
    Shot s;
    ASSERT_TRUE(session.WaitFor(&s, 30, TitleShown)) << session.Log(), t.Keep(s, "title");
    const std::string& id = session.WindowId();
    Output(session, "xdotool windowmove " + id + " 141 72");
    Place before;
    ASSERT_TRUE(WaitForPlace(
        session, 10, [](const Place& p) { return p.FrameX == 141 && p.FrameY == 72; }, &before))
        << before;
    for (const Point at : {Point{640, 500}, Point{5, 5}, Point{1010, 750}}) {
        SCOPED_TRACE(testing::Message() << "the pointer at " << at);
        Output(session, "xdotool mousemove " + std::to_string(at.X) + " " + std::to_string(at.Y));
        Point now;
        for (int tries = 0; tries < 40 && !(now == at); ++tries) {
            if (tries) CPlaySession::Pause(0.25);
            now = PointerAt(session);
        }
        ASSERT_EQ(now, at) << "xdotool did not move the pointer";
        CPlaySession::Pause(0.3); // the game has seen it there
        t.Switch(true, TitleShown, "pointer-full-screen");
        if (t.HasFatalFailure()) return;
        EXPECT_EQ(PointerAt(session), at) << "after the switch to full screen";
        t.Switch(false, TitleShown, "pointer-window");
        if (t.HasFatalFailure()) return;
        Place after;
        EXPECT_TRUE(WaitForPlace(
            session, 10, [&](const Place& p) { return p == before; }, &after))
            << "before full screen: " << before << "; after: " << after;
        EXPECT_EQ(PointerAt(session), at) << "after the switch back to the window";
    }
}

// The game hears where the pointer is after the way back: the quit question
// asked in full screen, the pointer resting at the screen point where the
// window's Yes comes to lie (off the full-screen Yes), and Alt+Enter: Yes
// shows its hover in the window without the pointer moving.
void TheWayBackHoversWhatIsUnderThePointer(DisplayPlay& t, CPlaySession& session) {
    session.Move(4, 596);
    Shot s;
    ASSERT_TRUE(session.WaitFor(&s, 30, TitleShown)) << session.Log(), t.Keep(s, "title");
    const std::string& id = session.WindowId();
    Output(session, "xdotool windowmove " + id + " 200 110");
    Place before;
    ASSERT_TRUE(WaitForPlace(
        session, 10, [](const Place& p) { return p.FrameX == 200 && p.FrameY == 110; }, &before))
        << before;
    t.Switch(true, TitleShown, "hover-full-screen");
    if (t.HasFatalFailure()) return;
    session.Key("alt+F4");
    const auto question = [&](Shot* shot) {
        return FullScreenPicture(session, shot) && QuestionShown(*shot) && !YesHovered(*shot);
    };
    bool asked = false;
    for (int tries = 0; tries < 120 && !asked; ++tries) {
        CPlaySession::Pause(0.25);
        asked = question(&s);
    }
    ASSERT_TRUE(asked) << session.Log(), t.Keep(s, "hover-question");
    const Point at{before.X + YesX, before.Y + session.MenuStripHeight() + YesY};
    Output(session, "xdotool mousemove " + std::to_string(at.X) + " " + std::to_string(at.Y));
    asked = false;
    for (int tries = 0; tries < 20 && !asked; ++tries) {
        CPlaySession::Pause(0.25);
        asked = PointerAt(session) == at && question(&s);
    }
    ASSERT_TRUE(asked) << "the full-screen Yes is under " << at, t.Keep(s, "hover-off-yes");
    t.Switch(
        false, [](const Shot& shot) { return QuestionShown(shot) || YesHovered(shot); },
        "hover-window");
    if (t.HasFatalFailure()) return;
    EXPECT_TRUE(session.WaitFor(&s, 10, YesHovered))
        << "the pointer at " << PointerAt(session) << ", the window at "
        << WindowPlace(session, id),
        t.Keep(s, "hover-yes");
    EXPECT_EQ(PointerAt(session), at);
}

TEST_F(DisplayPlay, ThePointerStaysWhereItIsOnTheScreenAcrossTheSwitchesWithAWindowManager) {
    Start(true);
    PointerStaysOnTheScreen(*this, Session);
    TheWayBackHoversWhatIsUnderThePointer(*this, Session);
}

TEST_F(DisplayPlay, ThePointerStaysWhereItIsOnTheScreenAcrossTheSwitchesWithoutAWindowManager) {
    Start(false);
    PointerStaysOnTheScreen(*this, Session);
    TheWayBackHoversWhatIsUnderThePointer(*this, Session);
}

// Without a window manager nobody gives a window that is mapped again its
// keyboard: the game takes back the keyboard it had, so that its title turns
// on and Enter starts the story; and after another window took the keyboard,
// a click in the game gives it back (Shift then hides the message window).
TEST_F(DisplayPlay, WithoutAWindowManagerTheWindowTakesBackItsKeyboard) {
    Start(false);
    Session.Move(4, 596);
    Shot s;
    ASSERT_TRUE(Session.WaitFor(&s, 30, TitleShown)) << Session.Log(), Keep(s, "title");
    Output(Session, "xdotool windowunmap --sync " + Session.WindowId());
    CPlaySession::Pause(0.5);
    Output(Session, "xdotool windowmap --sync " + Session.WindowId());
    ASSERT_TRUE(Session.WaitFor(&s, 30, TitleShown)) << Session.Log(), Keep(s, "title-mapped");
    EXPECT_TRUE(MarkTurns(Session)) << "the title stands still";
    Session.Key("Return");
    const auto page = [](const Shot& t) {
        return RoomShown(t) && PlateShown(t) && LineInk(t, 0) > 150 && MarkShown(t);
    };
    ASSERT_TRUE(Session.WaitFor(&s, 30, page)) << "Enter did not start the story\n"
                                               << Session.Log(),
        Keep(s, "story");

    // Another program's window, below the game's, takes the keyboard.
    const std::string pid =
        Output(Session, "sh -c 'xmessage -geometry 300x40+0+720 other >/dev/null 2>&1 & echo $!'");
    const std::string other = WaitForWindowNamed(Session, "xmessage");
    ASSERT_NE(other, "") << "xmessage did not show";
    Output(Session, "xdotool windowfocus --sync " + other);
    CPlaySession::Pause(0.5);
    Session.Click(400, 300); // also the next page
    CPlaySession::Pause(0.5);
    ASSERT_TRUE(Session.WaitFor(&s, 30, page))
        << "the next page did not come out: the game is not active after the click\n"
        << Session.Log(),
        Keep(s, "next-page");
    Session.Key("shift");
    EXPECT_TRUE(Session.WaitFor(&s, 10, WindowGone)) << "Shift after the click did nothing",
        Keep(s, "shift");
    Output(Session, "kill " + pid);
}

// Under a window manager, while another program's window has the keyboard,
// the click that turns the player back to the game is the game's too: the
// page it lands on goes on, as a click on an inactive window does anywhere.
TEST_F(DisplayPlay, WithAWindowManagerTheClickThatActivatesTheGameActs) {
    Start(true);
    Session.Move(4, 596);
    Shot s;
    ASSERT_TRUE(Session.WaitFor(&s, 30, TitleShown)) << Session.Log(), Keep(s, "title");
    Session.Key("Return");
    const auto page = [](const Shot& t) {
        return RoomShown(t) && PlateShown(t) && LineInk(t, 0) > 150 && MarkShown(t);
    };
    ASSERT_TRUE(Session.WaitFor(&s, 30, page)) << Session.Log(), Keep(s, "story");
    // The page as it stands, its text whole.
    CPlaySession::Pause(1.0);
    Shot first;
    ASSERT_TRUE(Session.WaitFor(&first, 10, page)) << Session.Log();
    const std::string pid =
        Output(Session, "sh -c 'xmessage -geometry 300x40+0+720 other >/dev/null 2>&1 & echo $!'");
    const std::string other = WaitForWindowNamed(Session, "xmessage");
    ASSERT_NE(other, "") << "xmessage did not show";
    Output(Session, "xdotool windowactivate --sync " + other);
    CPlaySession::Pause(0.5);
    Session.Click(400, 300);
    const auto nextPage = [&](const Shot& t) {
        return page(t) && Differing(first, t, TextLeft, LineTop(0), TextRight, LineTop(3)) > 300;
    };
    EXPECT_TRUE(Session.WaitFor(&s, 10, nextPage))
        << "the click that turned to the game did not go on to the next page\n"
        << Session.Log(),
        Keep(s, "next-page");
    Output(Session, "kill " + pid);
}

// The X server ends under the running game (a crash, a logout): the game
// ends within 2 s with a non-zero exit code, and its system data is whole.
TEST_F(DisplayPlay, TheXServerGoingAwayEndsTheGameWithItsSavesWhole) {
    Start(false);
    Shot s;
    ASSERT_TRUE(Session.WaitFor(&s, 30, TitleShown)) << Session.Log();
    const std::string save = Session.Folder() + "/game/SAVE/Save00.dat";
    ASSERT_EQ(Output(Session, "test -s '" + save + "' && echo yes"), "yes\n");
    Session.KillXServer();
    const int code = Session.WaitExit(2.0);
    EXPECT_GT(code, 0) << "the game did not end of its own within 2 s, or a signal ended it\n"
                       << Session.Log();
    EXPECT_NE(Session.Log().find("the connection to the X server was lost"), std::string::npos)
        << Session.Log();
    EXPECT_EQ(Output(Session, "'" BRIVALTE_BINARY_DIR "/tools/savetool' dump '" + save +
                                  "' >/dev/null 2>&1; echo $?"),
              "0\n");
}

// The X server killed while the game starts, 20 times at moments spread over
// 20 to 100 ms after the start: no run ends by a signal. A run that reached
// the display ends with exit code 1 and says that the connection was lost;
// a run whose server was gone before it answered ends as a program that
// cannot make its window does, with exit code 0, and says that there is no
// display. The settings file and the system data are whole after each.
TEST(StartUpPlay, TheXServerGoingAwayDuringTheStartEndsTheGameWithoutACrash) {
    constexpr int Runs = 20;
    int lost = 0;
    for (int run = 0; run < Runs; ++run) {
        const int delay = 20 + run * 80 / (Runs - 1);
        SCOPED_TRACE("killed " + std::to_string(delay) + " ms after the start");
        CPlaySession session;
        std::string error;
        ASSERT_TRUE(session.Prepare(&error)) << error;
        const auto start = std::chrono::steady_clock::now();
        session.Begin();
        std::this_thread::sleep_until(start + std::chrono::milliseconds(delay));
        session.KillXServer();
        int signal = 0;
        const int code = session.WaitExit(30, &signal);
        const std::string log = session.Log();
        EXPECT_EQ(signal, 0) << "ended by signal " << signal << "\n" << log;
        if (code == 1) {
            ++lost;
            EXPECT_NE(log.find("the connection to the X server was lost"), std::string::npos)
                << log;
        } else {
            EXPECT_EQ(code, 0) << log;
            EXPECT_NE(log.find("no display to show a window on"), std::string::npos) << log;
        }
        EXPECT_TRUE(session.RegistryNamesGame()) << session.RegistryText();
        const std::string save = session.Folder() + "/game/SAVE/Save00.dat";
        EXPECT_EQ(Output(session, "test ! -e '" + save +
                                      "' || '" BRIVALTE_BINARY_DIR "/tools/savetool' dump '" +
                                      save + "' >/dev/null 2>&1; echo $?"),
                  "0\n");
    }
    std::printf("%d of %d runs had reached the display\n", lost, Runs);
}

} // namespace