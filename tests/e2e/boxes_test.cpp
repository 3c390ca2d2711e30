// The engine's message boxes over the sample game in a real X window, with
// and without a window manager: a real error box reads in Japanese (its
// glyphs against the same text from the GDI area), OK closes it, and SIGTERM
// while it is open ends the program with exit code 0; a click on the game
// leaves the box in front, and what the desktop covered behind it comes
// back; the boxes (the game's own and a second copy's "既に起動しています")
// stay seen over the game in a window, in full screen and over its movie,
// and the first click on OK answers them.
#include "tests/e2e/desktop_play.h"
#include "tests/glyph_ink/glyph_ink.h"

namespace {

using namespace desktop;

// The box's text from (20, 20), a line every tmHeight + 4 rows: the
// screenshot's dark pixels against the glyphs' ink, line by line.
void ExpectBoxText(const Shot& box, const std::vector<std::string>& lines) {
    constexpr int Left = 20, Top = 20;
    const int width = box.Width - 2 * Left;
    ASSERT_GT(width, 100);
    for (size_t k = 0; k < lines.size(); ++k) {
        SCOPED_TRACE(k);
        int rows = 16;
        const std::vector<char> ink = GlyphInk(lines[k], width, 24, &rows);
        rows += 4; // the box's gap between lines
        int inked = 0, wrong = 0;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < width; ++x) {
                const bool dark = box.At(Left + x, Top + int(k) * rows + y)[0] < 128;
                const bool want = y < 24 && ink[size_t(y) * width + x];
                inked += want;
                wrong += dark != want;
            }
        EXPECT_GT(inked, 150) << "the line has ink";
        EXPECT_LE(wrong, inked / 100) << "of " << inked << " ink pixels";
    }
}

TEST_F(DisplayPlay, AnErrorBoxReadsInJapaneseAndOkClosesIt) {
    Session.SetEnv("BRIVALTE_NO_DIALOGS", "0");
    Start(false, MissingScriptBoot);
    const std::string box = WaitForWindowNamed(Session, ErrorCaption);
    ASSERT_NE(box, "") << Session.Log();
    Shot shot;
    for (int tries = 0; tries < 40; ++tries) {
        if (ShootWindow(Session, box, &shot) && shot.Width > 200 &&
            shot.Count(0, 0, shot.Width, 20, White) > shot.Width * 15)
            break;
        CPlaySession::Pause(0.25);
    }
    Keep(shot, "error-box");
    // "スクリプト:Missing", "が開けませんでした", "開発者に問い合わせてください。"
    ExpectBoxText(shot, {"\x83X\x83N\x83\x8A\x83v\x83g:Missing",
                         "\x82\xAA\x8AJ\x82\xAF\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD",
                         "\x8AJ\x94\xAD\x8E\xD2\x82\xC9\x96\xE2\x82\xA2\x8D\x87\x82\xED\x82\xB9"
                         "\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81"
                         "B"});
    // OK, in the middle of the band at the bottom.
    Output(Session, "xdotool mousemove --window " + box + " " + std::to_string(shot.Width / 2) +
                        " " + std::to_string(shot.Height - 26) + " sleep 0.2 click 1");
    ASSERT_TRUE(BoxGone(Session, ErrorCaption)) << "OK did not close the box";
    Session.Click(400, 300);
    Shot s;
    ASSERT_TRUE(Session.WaitFor(&s, 30, TitleShown)) << Session.Log(), Keep(s, "after-box");
}

TEST_F(DisplayPlay, SigtermWhileAnErrorBoxIsOpenEndsTheProgram) {
    Session.SetEnv("BRIVALTE_NO_DIALOGS", "0");
    Start(true, MissingScriptBoot);
    ASSERT_NE(WaitForWindowNamed(Session, ErrorCaption), "") << Session.Log();
    Session.Signal(SIGTERM);
    EXPECT_EQ(Session.WaitExit(15), 0) << Session.Log();
    EXPECT_EQ(Session.EngineLeaks(), "") << Session.Log();
}

// The box's picture where the box is on the screen: the text's white ground
// and the OK button's blue border (a window over it would hide them).
bool BoxOnTop(const CPlaySession& session, const std::string& box) {
    const Geometry g = WindowGeometry(session, box);
    Shot screen;
    if (g.Width < 200 || !ShootWindow(session, "root", &screen) || g.X < 0 || g.Y < 0 ||
        g.X + g.Width > screen.Width || g.Y + g.Height > screen.Height)
        return false;
    const int white = screen.Count(g.X, g.Y, g.X + g.Width, g.Y + 20, White);
    const int border = screen.Count(
        g.X, g.Y + g.Height - 50, g.X + g.Width, g.Y + g.Height,
        [](int r, int gr, int b) { return r < 30 && gr > 100 && gr < 140 && b > 190; });
    return white > g.Width * 15 && border > 100;
}

void ClickOkOf(const CPlaySession& session, const std::string& box) {
    const Geometry g = WindowGeometry(session, box);
    Output(session, "xdotool mousemove --window " + box + " " + std::to_string(g.Width / 2) + " " +
                        std::to_string(g.Height - 26) + " sleep 0.2 click 1");
}

// Under a window manager a click on the game's window while a box is open
// leaves the box in front (it is the window's dialog), and a click on its OK
// closes it.
TEST_F(DisplayPlay, AClickOnTheGameLeavesTheErrorBoxInFrontForItsOk) {
    Session.SetEnv("BRIVALTE_NO_DIALOGS", "0");
    Start(true, MissingScriptBoot);
    const std::string box = WaitForWindowNamed(Session, ErrorCaption);
    ASSERT_NE(box, "") << Session.Log();
    Session.Click(100, 400);
    CPlaySession::Pause(1.0);
    Shot s;
    EXPECT_TRUE(BoxOnTop(Session, box)) << "the game's window came over the box",
        ShootWindow(Session, "root", &s), Keep(s, "box-after-click");
    ClickOkOf(Session, box);
    ASSERT_TRUE(BoxGone(Session, ErrorCaption)) << "OK did not close the box";
}

// While an error box holds the game, a window of another program over a part
// of the game's window and closed again: that part shows the picture again
// before the box is answered.
const char TitleThenMissingBoot[] = "SetBackground 0, 0, \"Title\"\nTransition 3, 10\n"
                                    "Wait 150\nLoadScript \"Missing\", \"\"\n";
TEST_F(DesktopPlay, BehindAnOpenBoxWhatTheDesktopCoveredComesBack) {
    Session.SetEnv("BRIVALTE_NO_DIALOGS", "0");
    Start(false, TitleThenMissingBoot);
    ASSERT_NE(WaitForWindowNamed(Session, ErrorCaption), "") << Session.Log();
    CPlaySession::Pause(1.0);
    // The top-left part of the picture, away from the box in the middle.
    Shot before;
    ASSERT_TRUE(Session.Capture(&before));
    ASSERT_GT(before.Count(0, 0, 300, 150, [](int r, int g, int b) { return r + g + b > 30; }),
              3000)
        << "the title picture is not behind the box";
    Cover();
    Shot after;
    ASSERT_TRUE(Session.WaitFor(
        &after, 10, [&](const Shot& s) { return Differing(before, s, 0, 0, 300, 150) == 0; }))
        << Differing(before, after, 0, 0, 300, 150),
        Keep(after, "behind-the-box");
    EXPECT_NE(FindWindowNamed(Session, ErrorCaption), "") << "the box is still open";
}

// The box of a second copy (its window is named as the game's), "" when none
// showed.
std::string SecondCopysBox(const CPlaySession& session) {
    for (int tries = 0; tries < 120; ++tries) {
        const std::string ids = Output(session, "xdotool search --name '^Brivalte$' 2>/dev/null");
        size_t at = 0;
        while (at < ids.size()) {
            const size_t end = std::min(ids.find('\n', at), ids.size());
            const std::string id = ids.substr(at, end - at);
            if (!id.empty() && id != session.WindowId()) return id;
            at = end + 1;
        }
        CPlaySession::Pause(0.25);
    }
    return "";
}

// The box is seen within a generous bound, once what the desktop did has
// settled (a window manager restacks a moment after the request).
bool BoxSeen(const CPlaySession& session, const std::string& box) {
    CPlaySession::Pause(1.0);
    for (int tries = 0; tries < 40; ++tries) {
        if (BoxOnTop(session, box)) return true;
        CPlaySession::Pause(0.25);
    }
    return false;
}

bool BecomesFullScreen(const CPlaySession& session) {
    for (int tries = 0; tries < 120; ++tries) {
        if (InFullScreen(session)) return true;
        CPlaySession::Pause(0.25);
    }
    return false;
}

// The player turns to the game's window: the window manager activates it
// (as Alt+Tab or its task bar does), or without one the window takes the
// keyboard and comes to the top; then a click on it.
void TurnToTheGame(const CPlaySession& session, bool windowManager) {
    const std::string& game = session.WindowId();
    Output(session, windowManager ? "xdotool windowactivate --sync " + game
                                  : "xdotool windowfocus " + game + " windowraise " + game);
    Output(session, "xdotool mousemove --window " + game + " 100 100 sleep 0.1 click 1");
}

// A second copy started while the first shows its title page in a window;
// the player turns to the game, Alt+Enter takes it to full screen, and the
// player turns to it again there (and under a window manager minimises it
// and brings it back): each time the box "既に起動しています" is seen over
// the game, and with the keyboard still the game's, one click on OK ends the
// second copy with exit code 0.
void SecondCopyOverFullScreen(DisplayPlay& t, CPlaySession& session, bool windowManager) {
    session.SetEnv("BRIVALTE_NO_DIALOGS", "0");
    t.Start(windowManager);
    if (t.HasFatalFailure()) return;
    Shot s;
    ASSERT_TRUE(session.WaitFor(&s, 30, TitleShown)) << session.Log();
    ASSERT_TRUE(session.StartSecondCopy());
    const std::string box = SecondCopysBox(session);
    ASSERT_NE(box, "") << "the second copy showed no box";
    TurnToTheGame(session, windowManager);
    session.Key("alt+Return");
    ASSERT_TRUE(BecomesFullScreen(session))
        << "Alt+Enter did not take the game to full screen" << session.Log();
    EXPECT_TRUE(BoxSeen(session, box)) << "the full-screen game covers the box",
        ShootWindow(session, "root", &s), t.Keep(s, "second-copy-box-full-screen");
    TurnToTheGame(session, windowManager);
    EXPECT_TRUE(BoxSeen(session, box)) << "the game turned to in full screen covers the box",
        ShootWindow(session, "root", &s), t.Keep(s, "second-copy-box-game-active");
    if (windowManager) {
        // The window manager minimises the game, and the box with it, as
        // the game's own: the box stays seen, and again over the game
        // brought back in full screen.
        Output(session, "xdotool windowminimize --sync " + session.WindowId());
        EXPECT_TRUE(BoxSeen(session, box)) << "the box went with the minimised game",
            ShootWindow(session, "root", &s), t.Keep(s, "second-copy-box-game-minimised");
        TurnToTheGame(session, windowManager);
        EXPECT_TRUE(BecomesFullScreen(session)) << "the game came back in a window";
        EXPECT_TRUE(BoxSeen(session, box)) << "the game brought back covers the box",
            ShootWindow(session, "root", &s), t.Keep(s, "second-copy-box-game-back");
    }
    ClickOkOf(session, box);
    EXPECT_EQ(session.WaitSecondExit(20), 0) << "one click on OK did not end the second copy";
}

TEST_F(DisplayPlay, ASecondCopysBoxStaysOverTheFullScreenGameWithoutAWindowManager) {
    SecondCopyOverFullScreen(*this, Session, false);
}

TEST_F(DisplayPlay, ASecondCopysBoxStaysOverTheFullScreenGameWithAWindowManager) {
    SecondCopyOverFullScreen(*this, Session, true);
}

// The game's own error box while the game is full screen: a click on the
// game leaves the box seen over it; then another program's window takes the
// keyboard, and one click on OK answers the box, and the game goes on (a
// click returns to the title).
void ErrorBoxOverFullScreen(DisplayPlay& t, CPlaySession& session, bool windowManager) {
    session.SetEnv("BRIVALTE_NO_DIALOGS", "0");
    t.Start(windowManager, MissingScriptBoot, true);
    if (t.HasFatalFailure()) return;
    const std::string box = WaitForWindowNamed(session, ErrorCaption);
    ASSERT_NE(box, "") << session.Log();
    ASSERT_TRUE(BecomesFullScreen(session)) << "the game did not start in full screen";
    const std::string& game = session.WindowId();
    Output(session, "xdotool mousemove --window " + game + " 100 100 sleep 0.1 click 1");
    Shot s;
    EXPECT_TRUE(BoxSeen(session, box)) << "the full-screen game covers its box",
        ShootWindow(session, "root", &s), t.Keep(s, "error-box-full-screen");
    const std::string pid =
        Output(session, "sh -c 'xmessage -geometry 200x80+0+0 keyboard >/dev/null 2>&1 & echo $!'");
    const std::string other = WaitForWindowNamed(session, "xmessage");
    ASSERT_NE(other, "") << "xmessage did not show";
    Output(session, windowManager ? "xdotool windowactivate --sync " + other
                                  : "xdotool windowfocus --sync " + other);
    CPlaySession::Pause(0.5);
    ClickOkOf(session, box);
    const bool gone = BoxGone(session, ErrorCaption);
    Output(session, "kill " + pid);
    ASSERT_TRUE(gone) << "one click on OK did not answer the box";
    Output(session, "xdotool mousemove --window " + game + " 400 300 sleep 0.1 click 1");
    bool title = false;
    for (int tries = 0; tries < 120 && !title; ++tries) {
        CPlaySession::Pause(0.25);
        title = FullScreenPicture(session, &s) && TitleShown(s);
    }
    EXPECT_TRUE(title) << "the game did not go on to the title", t.Keep(s, "after-error-box");
}

TEST_F(DisplayPlay, AnErrorBoxOverTheFullScreenGameAnswersOneClickWithoutAWindowManager) {
    ErrorBoxOverFullScreen(*this, Session, false);
}

TEST_F(DisplayPlay, AnErrorBoxOverTheFullScreenGameAnswersOneClickWithAWindowManager) {
    ErrorBoxOverFullScreen(*this, Session, true);
}

// A second copy started while the first plays its opening movie: its box
// "既に起動しています" stays on top of the running game, whatever the game
// does when its movie stops or it gets the keyboard and a click, and OK ends
// the second copy with exit code 0.
void SecondCopyDuringTheMovie(DisplayPlay& t, CPlaySession& session, bool windowManager) {
    session.SetEnv("BRIVALTE_NO_DIALOGS", "0");
    t.Start(windowManager);
    if (t.HasFatalFailure()) return;
    ASSERT_TRUE(session.StartSecondCopy());
    const std::string box = SecondCopysBox(session);
    ASSERT_NE(box, "") << "the second copy showed no box";
    // The first game's movie stops meanwhile (its window lost the keyboard);
    // then the player gives the game's window the keyboard and clicks it.
    CPlaySession::Pause(2.0);
    Output(session, "xdotool windowfocus " + session.WindowId());
    CPlaySession::Pause(1.0);
    session.Click(300, 300);
    CPlaySession::Pause(1.0);
    Shot s;
    EXPECT_TRUE(BoxOnTop(session, box)) << "the box is not on top",
        ShootWindow(session, "root", &s), t.Keep(s, "second-copy-box");
    ClickOkOf(session, box);
    EXPECT_EQ(session.WaitSecondExit(20), 0);
}

TEST_F(DisplayPlay, ASecondCopysBoxStaysOnTopOfTheMovieWithoutAWindowManager) {
    SecondCopyDuringTheMovie(*this, Session, false);
}

TEST_F(DisplayPlay, ASecondCopysBoxStaysOnTopOfTheMovieWithAWindowManager) {
    SecondCopyDuringTheMovie(*this, Session, true);
}

} // namespace
