// What the end-to-end tests of the game on a desktop share (the display's
// tests and the boxes' tests): the test X server's screen, commands run on
// it, windows found by name and looked at through screenshots, the window's
// place, and the fixture that starts the sample game with or without a window
// manager (openbox), in a window or full screen.
#pragma once

#include "tests/e2e/play_checks.h"
#include "tests/e2e/play_fixture.h"
#include "tests/x_server/x_server.h"
#include "tools/bsasm/assembler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace desktop {

using namespace look;

// The test server's screen.
constexpr int ScreenWidth = 1024, ScreenHeight = 768;

inline std::string Output(const CPlaySession& session, const std::string& command) {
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

inline Geometry WindowGeometry(const CPlaySession& session, const std::string& window) {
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
inline bool ShootWindow(const CPlaySession& session, const std::string& window, Shot* shot) {
    return session.Shoot(window, shot) == 1;
}

// The full-screen picture: the screen holds the 800 x 600 picture scaled by
// 1.28 over all of it; each picture pixel is taken back from the middle of
// the screen pixels it became.
inline bool FullScreenPicture(const CPlaySession& session, Shot* picture) {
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
inline int Differing(const Shot& a, const Shot& b, int x0, int y0, int x1, int y1) {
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
inline int StripPixels(const CPlaySession& session) {
    Shot window;
    if (!ShootWindow(session, session.WindowId(), &window) || window.Height < 20) return 0;
    return window.Count(0, 0, window.Width, session.MenuStripHeight(),
                        [](int r, int g, int b) { return r > 225 && g > 225 && b > 225; });
}

// The title page as before: its text untouched, and the message window but
// for the turning wait mark.
inline bool SameTitle(const Shot& before, const Shot& s) {
    return TitleShown(s) && Differing(before, s, 176, 150, 624, 234) == 0 &&
           Differing(before, s, 100, 432, 700, 500) < 400;
}

// The rows of the windowed game above its picture, as shown now.
inline bool ShootStrip(const CPlaySession& session, Shot* strip) {
    Shot window;
    if (!ShootWindow(session, session.WindowId(), &window) || window.Width != 800 ||
        window.Height < session.MenuStripHeight())
        return false;
    strip->Width = 800;
    strip->Height = session.MenuStripHeight();
    strip->Rgb.assign(window.Rgb.begin(), window.Rgb.begin() + 800 * 3 * strip->Height);
    return true;
}

inline bool InFullScreen(const CPlaySession& session) {
    const Geometry g = WindowGeometry(session, session.WindowId());
    return g.Width == ScreenWidth && g.Height == ScreenHeight;
}

inline bool InWindow(const CPlaySession& session) {
    const Geometry g = WindowGeometry(session, session.WindowId());
    return g.Width == 800 && g.Height == 600 + session.MenuStripHeight();
}

// Where a window lies on the screen: its top-left corner, and its frame's
// (the window a window manager put it in; the window itself without one).
struct Place {
    int X = 0, Y = 0, FrameX = 0, FrameY = 0;
    bool operator==(const Place&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Place& p) {
    return out << "window (" << p.X << ", " << p.Y << "), frame (" << p.FrameX << ", " << p.FrameY
               << ")";
}

// The text after label in xwininfo's answer, up to the end of its word.
inline std::string After(const std::string& text, const char* label) {
    const size_t at = text.find(label);
    if (at == std::string::npos) return "";
    const size_t from = text.find_first_not_of(' ', at + std::strlen(label));
    if (from == std::string::npos) return "";
    return text.substr(from, text.find_first_of(" \n", from) - from);
}

inline Place WindowPlace(const CPlaySession& session, const std::string& window) {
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
inline bool WaitForPlace(const CPlaySession& session, double seconds, Test check, Place* place) {
    for (double waited = 0; waited <= seconds; waited += 0.25) {
        *place = WindowPlace(session, session.WindowId());
        if (check(*place)) return true;
        CPlaySession::Pause(0.25);
    }
    return false;
}

// The title's wait mark turns: two shots a moment apart differ there (the
// tick runs only while the game is the active program).
inline bool MarkTurns(CPlaySession& session) {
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

// The error box of a missing script (its caption is its window's name).
const char MissingScriptBoot[] = "SetTextSpeed 24\nLoadScript \"Missing\", \"\"\n";
const char ErrorCaption[] = "\xE3\x82\xB7\xE3\x82\xB9\xE3\x83\x86\xE3\x83\xA0\xE3\x82\xA8\xE3"
                            "\x83\xA9\xE3\x83\xBC"; // システムエラー

inline std::string FindWindowNamed(const CPlaySession& session, const std::string& name) {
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

inline std::string WaitForWindowNamed(const CPlaySession& session, const std::string& name) {
    for (int tries = 0; tries < 120; ++tries) {
        const std::string id = FindWindowNamed(session, name);
        if (!id.empty()) return id;
        CPlaySession::Pause(0.25);
    }
    return "";
}

// The box is gone within a generous bound (it was answered).
inline bool BoxGone(const CPlaySession& session, const std::string& caption) {
    for (int tries = 0; tries < 80; ++tries) {
        if (FindWindowNamed(session, caption).empty()) return true;
        CPlaySession::Pause(0.25);
    }
    return false;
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

} // namespace desktop
