// The sample game's display in a real X window, with and without a window
// manager (Debian's openbox in the test's own Xvfb): Alt+Enter to full screen
// and back shows the same picture, the menu strip drawn, and the game quits
// cleanly after; the save page's thumbnails and a page of text survive the
// switches; and a real error box reads in Japanese (its glyphs against the
// same text from the GDI area), OK closes it, and SIGTERM while it is open
// ends the program with exit code 0; the boxes stay seen over the game in a
// window and in full screen, and the first click on OK answers them.
#include "tests/e2e/play_checks.h"
#include "tests/e2e/play_fixture.h"
#include "tests/glyph_ink/glyph_ink.h"
#include "tests/x_server/x_server.h"
#include "tools/bsasm/assembler.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace look;

// The test server's screen.
constexpr int ScreenWidth = 1024, ScreenHeight = 768;

std::string Output(const CPlaySession& session, const std::string& command) {
    std::string text;
    FILE* p = popen(("env DISPLAY=" + session.DisplayName() + " " + command).c_str(), "r");
    if (!p) return text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
    pclose(p);
    return text;
}

struct Geometry {
    int X = 0, Y = 0, Width = 0, Height = 0;
};

Geometry WindowGeometry(const CPlaySession& session, const std::string& window) {
    const std::string shell = Output(session, "xdotool getwindowgeometry --shell " + window);
    Geometry g;
    const auto field = [&shell](const char* name, int* value) {
        const size_t at = shell.find(std::string("\n") + name + "=");
        const size_t first = shell.rfind(std::string(name) + "=", 0);
        if (first == 0)
            *value = std::atoi(shell.c_str() + std::strlen(name) + 1);
        else if (at != std::string::npos)
            *value = std::atoi(shell.c_str() + at + std::strlen(name) + 2);
    };
    field("X", &g.X);
    field("Y", &g.Y);
    field("WIDTH", &g.Width);
    field("HEIGHT", &g.Height);
    return g;
}

// A screenshot of a whole window (the root "root"), at its own size.
bool ShootWindow(const CPlaySession& session, const std::string& window, Shot* shot) {
    FILE* p = popen(("env DISPLAY=" + session.DisplayName() + " import -silent -window " + window +
                     " -depth 8 ppm:- 2>/dev/null")
                        .c_str(),
                    "r");
    if (!p) return false;
    std::vector<unsigned char> data;
    unsigned char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        data.insert(data.end(), buffer, buffer + n);
    pclose(p);
    int w = 0, h = 0, max = 0, used = 0;
    if (data.size() < 16 ||
        std::sscanf(reinterpret_cast<const char*>(data.data()), "P6 %d %d %d%n", &w, &h, &max,
                    &used) != 3 ||
        max != 255)
        return false;
    const size_t start = size_t(used) + 1;
    if (data.size() < start + size_t(w) * h * 3) return false;
    shot->Width = w;
    shot->Height = h;
    shot->Rgb.assign(data.begin() + long(start), data.begin() + long(start + size_t(w) * h * 3));
    return true;
}

// The full-screen picture: the screen holds the 800 x 600 picture scaled by
// 1.28 over all of it; each picture pixel is taken back from the middle of
// the screen pixels it became.
bool FullScreenPicture(const CPlaySession& session, Shot* picture) {
    Shot screen;
    if (!ShootWindow(session, "root", &screen) || screen.Width != ScreenWidth ||
        screen.Height != ScreenHeight)
        return false;
    picture->Width = 800;
    picture->Height = 600;
    picture->Rgb.resize(800 * 600 * 3);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
            std::memcpy(&picture->Rgb[(size_t(y) * 800 + x) * 3],
                        screen.At(int((x + 0.5) * 1.28), int((y + 0.5) * 1.28)), 3);
    return true;
}

// The pixels of the rectangle that differ between a and b by more than a
// little in a channel.
int Differing(const Shot& a, const Shot& b, int x0, int y0, int x1, int y1) {
    // A shot that is missing or too small differs everywhere.
    if (a.Width < x1 || a.Height < y1 || b.Width < x1 || b.Height < y1 || a.Rgb.empty() ||
        b.Rgb.empty())
        return (x1 - x0) * (y1 - y0);
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(a.At(x, y)[c]) - int(b.At(x, y)[c])) > 8) {
                    ++n;
                    break;
                }
    return n;
}

// The windowed game's menu strip above the picture: its light grey bar.
int StripPixels(const CPlaySession& session) {
    Shot window;
    if (!ShootWindow(session, session.WindowId(), &window) || window.Height < 20) return 0;
    return window.Count(0, 0, window.Width, session.MenuStripHeight(),
                        [](int r, int g, int b) { return r > 225 && g > 225 && b > 225; });
}

// The title page as before: its text untouched, and the message window but
// for the turning wait mark.
bool SameTitle(const Shot& before, const Shot& s) {
    return TitleShown(s) && Differing(before, s, 176, 150, 624, 234) == 0 &&
           Differing(before, s, 100, 432, 700, 500) < 400;
}

// The rows of the windowed game above its picture, as shown now.
bool ShootStrip(const CPlaySession& session, Shot* strip) {
    Shot window;
    if (!ShootWindow(session, session.WindowId(), &window) || window.Width != 800 ||
        window.Height < session.MenuStripHeight())
        return false;
    strip->Width = 800;
    strip->Height = session.MenuStripHeight();
    strip->Rgb.assign(window.Rgb.begin(), window.Rgb.begin() + 800 * 3 * strip->Height);
    return true;
}

bool InFullScreen(const CPlaySession& session) {
    const Geometry g = WindowGeometry(session, session.WindowId());
    return g.Width == ScreenWidth && g.Height == ScreenHeight;
}

bool InWindow(const CPlaySession& session) {
    const Geometry g = WindowGeometry(session, session.WindowId());
    return g.Width == 800 && g.Height == 600 + session.MenuStripHeight();
}

// Where a window lies on the screen: its top-left corner, and its frame's
// (the window a window manager put it in; the window itself without one).
struct Place {
    int X = 0, Y = 0, FrameX = 0, FrameY = 0;
    bool operator==(const Place&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Place& p) {
    return out << "window (" << p.X << ", " << p.Y << "), frame (" << p.FrameX << ", " << p.FrameY
               << ")";
}

// The text after label in xwininfo's answer, up to the end of its word.
std::string After(const std::string& text, const char* label) {
    const size_t at = text.find(label);
    if (at == std::string::npos) return "";
    const size_t from = text.find_first_not_of(' ', at + std::strlen(label));
    if (from == std::string::npos) return "";
    return text.substr(from, text.find_first_of(" \n", from) - from);
}

Place WindowPlace(const CPlaySession& session, const std::string& window) {
    Place p;
    const auto corner = [&session](const std::string& id, int* x, int* y) {
        const std::string info = Output(session, "xwininfo -id " + id + " 2>/dev/null");
        *x = std::atoi(After(info, "Absolute upper-left X:").c_str());
        *y = std::atoi(After(info, "Absolute upper-left Y:").c_str());
    };
    corner(window, &p.X, &p.Y);
    std::string top = window;
    for (int depth = 0; depth < 8; ++depth) {
        const std::string tree = Output(session, "xwininfo -tree -id " + top + " 2>/dev/null");
        const std::string parent = After(tree, "Parent window id: ");
        if (parent.empty() || parent == After(tree, "Root window id: ")) break;
        top = parent;
    }
    corner(top, &p.FrameX, &p.FrameY);
    return p;
}

// Waits up to seconds until the window's place passes the check; the last
// place seen in *place.
template <class Test>
bool WaitForPlace(const CPlaySession& session, double seconds, Test check, Place* place) {
    for (double waited = 0; waited <= seconds; waited += 0.25) {
        *place = WindowPlace(session, session.WindowId());
        if (check(*place)) return true;
        CPlaySession::Pause(0.25);
    }
    return false;
}

// The title's wait mark turns: two shots a moment apart differ there (the
// tick runs only while the game is the active program).
bool MarkTurns(CPlaySession& session) {
    Shot a, b;
    for (int tries = 0; tries < 20; ++tries) {
        if (session.Capture(&a)) {
            CPlaySession::Pause(0.15);
            if (session.Capture(&b)) {
                int changed = 0;
                for (int y = 442; y < 478; ++y)
                    for (int x = 670; x < 706; ++x)
                        changed += std::abs(int(a.At(x, y)[0]) - int(b.At(x, y)[0])) > 40;
                if (changed > 20) return true;
            }
        }
        CPlaySession::Pause(0.1);
    }
    return false;
}

class DisplayPlay : public testing::Test {
public:
    // The session, with the window manager when asked, and a boot script of
    // the test's own when given.
    void Start(bool windowManager, const char* boot = nullptr, bool fullScreen = false) {
        std::string error;
        ASSERT_TRUE(Session.Prepare(&error)) << error;
        if (fullScreen) {
            // The player's last choice was full screen.
            std::string text = Session.RegistryText();
            const std::string windowed = "\"ScreenMode\"=dword:00000001";
            const size_t at = text.find(windowed);
            ASSERT_NE(at, std::string::npos) << text;
            text.replace(at, windowed.size(), "\"ScreenMode\"=dword:00000000");
            FILE* file = std::fopen((Session.Folder() + "/registry.reg").c_str(), "w");
            ASSERT_TRUE(file);
            std::fputs(text.c_str(), file);
            std::fclose(file);
        }
        if (boot) {
            ASSERT_EQ(
                AssembleScriptFile(boot, Session.Folder() + "/game/Script/Env.bin", 0, &error), 1)
                << error;
        }
        if (windowManager) {
            ASSERT_TRUE(Session.StartWindowManager(&error)) << error;
        }
        ASSERT_TRUE(Session.Launch(&error)) << error;
    }
    void Keep(const Shot& s, const std::string& name) {
        s.Save(std::string(BRIVALTE_BINARY_DIR) + "/e2e-display-" + name + ".ppm");
    }
    // Alt+Enter (or the desktop's request of the full-screen state, as a
    // window manager's key sends it), then waits until the window is in the
    // other mode and the picture there passes the check.
    template <class Test>
    void Switch(bool toFullScreen, Test check, const std::string& name, bool byDesktop = false) {
        if (byDesktop)
            ASSERT_TRUE(AskFullScreenState(Session.DisplayName(), std::stoul(Session.WindowId()),
                                           toFullScreen));
        else
            Session.Key("alt+Return");
        Shot s;
        bool shown = false;
        for (int tries = 0; tries < 120 && !shown; ++tries) {
            CPlaySession::Pause(0.25);
            if (toFullScreen)
                shown = InFullScreen(Session) && FullScreenPicture(Session, &s) && check(s);
            else
                shown = InWindow(Session) && Session.Capture(&s) && check(s);
        }
        const Geometry g = WindowGeometry(Session, Session.WindowId());
        ASSERT_TRUE(shown) << name << ": the window at " << g.X << ", " << g.Y << ", " << g.Width
                           << " x " << g.Height << "\n"
                           << Session.Log(),
            Keep(s, name);
    }
    CPlaySession Session;
};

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

// The error box of a missing script (its caption is its window's name).
const char MissingScriptBoot[] = "SetTextSpeed 24\nLoadScript \"Missing\", \"\"\n";
const char ErrorCaption[] = "\xE3\x82\xB7\xE3\x82\xB9\xE3\x83\x86\xE3\x83\xA0\xE3\x82\xA8\xE3"
                            "\x83\xA9\xE3\x83\xBC"; // システムエラー

std::string FindWindowNamed(const CPlaySession& session, const std::string& name) {
    const std::string ids = Output(session, "xdotool search --name . 2>/dev/null");
    size_t at = 0;
    while (at < ids.size()) {
        const size_t end = std::min(ids.find('\n', at), ids.size());
        const std::string id = ids.substr(at, end - at);
        at = end + 1;
        if (id.empty()) continue;
        std::string shown = Output(session, "xdotool getwindowname " + id + " 2>/dev/null");
        while (!shown.empty() && shown.back() == '\n') shown.pop_back();
        if (shown == name) return id;
    }
    return "";
}

std::string WaitForWindowNamed(const CPlaySession& session, const std::string& name) {
    for (int tries = 0; tries < 120; ++tries) {
        const std::string id = FindWindowNamed(session, name);
        if (!id.empty()) return id;
        CPlaySession::Pause(0.25);
    }
    return "";
}

// The box is gone within a generous bound (it was answered).
bool BoxGone(const CPlaySession& session, const std::string& caption) {
    for (int tries = 0; tries < 80; ++tries) {
        if (FindWindowNamed(session, caption).empty()) return true;
        CPlaySession::Pause(0.25);
    }
    return false;
}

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

// What the desktop did to the window, then the title page and the menu strip
// as they were before: the whole picture comes back at once.
class DesktopPlay : public DisplayPlay {
public:
    void Before() {
        Session.Move(4, 596);
        ASSERT_TRUE(Session.WaitFor(&Title, 30, TitleShown)) << Session.Log(), Keep(Title, "title");
        CPlaySession::Pause(1.0); // the text's reveal is over
        ASSERT_TRUE(Session.Capture(&Title));
        ASSERT_TRUE(ShootStrip(Session, &Strip));
    }
    void SameAsBefore(const std::string& after) {
        Session.Move(4, 596);
        Shot s, strip;
        const bool same = Session.WaitFor(&s, 10, [&](const Shot& t) {
            return SameTitle(Title, t) && ShootStrip(Session, &strip) &&
                   Differing(Strip, strip, 0, 0, 800, Strip.Height) == 0;
        });
        ASSERT_TRUE(same) << after << ": title " << Differing(Title, s, 176, 150, 624, 234)
                          << ", strip " << Differing(Strip, strip, 0, 0, 800, Strip.Height),
            Keep(s, after);
    }
    // A window of another program over the title's text and the strip,
    // closed again.
    void Cover() {
        const Geometry at = WindowGeometry(Session, Session.WindowId());
        const std::string pid = Output(
            Session, "sh -c 'xmessage -geometry 600x300+" + std::to_string(at.X + 100) + "+" +
                         std::to_string(at.Y) + " covering >/dev/null 2>&1 & echo $!'");
        ASSERT_NE(WaitForWindowNamed(Session, "xmessage"), "") << "xmessage did not show";
        CPlaySession::Pause(0.5);
        Output(Session, "kill " + pid);
        for (int tries = 0; tries < 40 && !FindWindowNamed(Session, "xmessage").empty(); ++tries)
            CPlaySession::Pause(0.25);
    }
    Shot Title, Strip;
};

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
