#include "tests/e2e/story_steps.h"

#include "tests/e2e/play_checks.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

using namespace look;

// White pixels on the first message line.
int LineInk(const Shot& s) {
    return look::LineInk(s, 0);
}
bool PageOut(const Shot& s) {
    return LineInk(s) > 100 && MarkShown(s);
}
// Aoi's blue dress in the middle.
bool AoiShown(const Shot& s) {
    double dress[3];
    s.Mean(380, 350, 420, 400, dress);
    return dress[2] > 170 && dress[0] < 110;
}
// The choice plates (panels 4-6 at (16, 40 + 110 i)): the white words of
// their rows (the plates' glass is hard to tell from Aoi's hair).
int PlatesShown(const Shot& s) {
    int n = 0;
    for (int i = 0; i < 3; ++i) n += s.Count(48, 72 + 110 * i, 300, 104 + 110 * i, White) > 80;
    return n;
}
// The paper of the town map below its places.
bool MapShown(const Shot& s) {
    return s.Count(20, 372, 360, 420, [](int r, int g, int b) {
        return r > 190 && g > 170 && b > 110 && b < 205 && r > b + 20;
    }) > 340 * 48 * 3 / 4;
}
// A map place's gold rim, drawn while the mouse is over it.
int RimGold(const Shot& s, int left, int top) {
    auto gold = [](int r, int g, int b) { return r > 200 && g > 130 && b < 90; };
    return s.Count(left, top, left + 200, top + 6, gold) +
           s.Count(left, top + 154, left + 200, top + 160, gold);
}
// The frame bars' top bar (navy glass) over the sky.
bool TopBarShown(const Shot& s) {
    double bar[3];
    s.Mean(360, 6, 780, 18, bar);
    return bar[0] < 100 && bar[1] < 100;
}
double SkyLight(const Shot& s) {
    double sky[3];
    s.Mean(360, 40, 780, 150, sky);
    return sky[0] + sky[1] + sky[2];
}
// A button of the game's bar (112 x 28 at x 680).
bool BarButtonShown(const Shot& s, int y) {
    return s.Count(680, y, 792, y + 28, Gold) > 100;
}
bool SlotPageShown(const Shot& s) {
    return s.Count(144, 96, 200, 112, White) > 15 && !TownSky(s);
}

std::string Describe(const Shot& s) {
    double haru[3];
    HaruDress(s, haru);
    char text[300];
    std::snprintf(text, sizeof text,
                  "line ink %d; mark %d; town %d; sign %d; aoi %d; haru %.0f,%.0f,%.0f; plates %d; "
                  "map %d; rims %d %d %d; top bar %d",
                  LineInk(s), MarkShown(s), TownSky(s), SignInk(s), AoiShown(s), haru[0], haru[1],
                  haru[2], PlatesShown(s), MapShown(s), RimGold(s, 60, 90), RimGold(s, 300, 40),
                  RimGold(s, 540, 130), TopBarShown(s));
    return text;
}

class CTownSteps {
public:
    CTownSteps(CPlaySession& game, std::string* error, TownUntil until)
        : Game(game), Error(error), Until(until) {}

    // Waits for the test; on failure says which step and keeps the shot.
    template <class Test> int Expect(const char* step, double seconds, Test test) {
        if (Game.WaitFor(&Last, seconds, test)) return 1;
        Fail(step);
        return 0;
    }
    void Fail(const char* step) {
        if (Error) *Error = std::string("town, ") + step + ": " + Describe(Last);
        Last.Save(std::string(BRIVALTE_BINARY_DIR) + "/e2e-town-" + step + ".ppm");
    }
    // A click that advances a page once its mark shows, the pointer kept off
    // the bar's corner.
    void Next() { Game.Click(400, 500); }

    int Play();

private:
    CPlaySession& Game;
    std::string* Error;
    TownUntil Until;
    Shot Last;
};

int CTownSteps::Play() {
    // The street with its name on the sign board.
    if (!Expect("street", 30, [](const Shot& t) {
            return TownSky(t) && SignInk(t) > 40 && PageOut(t) && !HaruShown(t);
        }))
        return 0;
    // A right click runs Haru's aside over the page; its click brings the
    // page back as it was, without him.
    Game.RightClick(400, 300);
    if (!Expect("aside", 20, [](const Shot& t) { return HaruShown(t) && PageOut(t); })) return 0;
    Next();
    if (!Expect("after-aside", 20, [](const Shot& t) {
            return TownSky(t) && !HaruShown(t) && !HaruPale(t) && SignInk(t) > 40 && PageOut(t);
        }))
        return 0;
    // Aoi wipes in; then Haru, half transparent.
    Next();
    if (!Expect("aoi", 20, [](const Shot& t) { return AoiShown(t) && PageOut(t); })) return 0;
    Next();
    if (!Expect("haru-pale", 20,
                [](const Shot& t) { return AoiShown(t) && HaruPale(t) && PageOut(t); }))
        return 0;
    // The question; its two plates go when the five seconds run out, and
    // the time-out line follows.
    Next();
    if (!Expect("question", 20, PageOut)) return 0;
    Next();
    if (!Expect("timed-plates", 20, [](const Shot& t) { return PlatesShown(t) == 2; })) return 0;
    if (!Expect("timed-out", 30, [](const Shot& t) { return PlatesShown(t) == 0 && PageOut(t); }))
        return 0;
    // The map slides up. The shortcut is not known: its place takes no
    // highlight; the sweet shop's does, and a click on it goes there.
    Next();
    if (!Expect("map", 20, [](const Shot& t) { return MapShown(t) && LineInk(t) > 100; })) return 0;
    CPlaySession::Pause(0.5);
    Game.Move(640, 210);
    CPlaySession::Pause(0.8);
    if (!Game.Capture(&Last) || !MapShown(Last) || RimGold(Last, 540, 130) > 100) {
        Fail("shortcut-hidden");
        return 0;
    }
    if (!Game.HoverClick(&Last, 160, 170, [](const Shot& t) {
            return MapShown(t) && RimGold(t, 60, 90) > 600 && RimGold(t, 300, 40) < 100;
        })) {
        Fail("shop-hover");
        return 0;
    }
    if (!Expect("shop", 20, [](const Shot& t) { return TownSky(t) && AoiShown(t) && PageOut(t); }))
        return 0;
    // The crossing: the frame bars, the lights flashing (the sky's light
    // changes from shot to shot), the bar without save and load.
    Next();
    if (!Expect("crossing", 20, [](const Shot& t) { return TopBarShown(t) && PageOut(t); }))
        return 0;
    double darkest = 1e9, lightest = 0;
    for (int i = 0; i < 16 && lightest - darkest < 40; ++i) {
        if (!Game.Capture(&Last)) continue;
        darkest = std::min(darkest, SkyLight(Last));
        lightest = std::max(lightest, SkyLight(Last));
        CPlaySession::Pause(0.03);
    }
    if (lightest - darkest < 40) {
        Fail("flicker");
        return 0;
    }
    Game.Move(790, 560);
    if (!Expect("bar", 20, [](const Shot& t) {
            return BarButtonShown(t, 246) && !BarButtonShown(t, 278) && !BarButtonShown(t, 310);
        }))
        return 0;
    Game.RightClick(400, 300); // the bar goes back
    CPlaySession::Pause(1.0);
    if (Until == TownUntil::Crossing) return 1;
    // The train: a band of light moves down the street.
    Next();
    if (!Expect("train", 20, [](const Shot& t) { return TopBarShown(t) && PageOut(t); })) return 0;
    CPlaySession::Pause(1.5); // the quake dies away
    int band = 0;
    for (int tries = 0; tries < 24 && !band; ++tries) {
        Shot a, b;
        if (!Game.Capture(&a)) continue;
        CPlaySession::Pause(0.3);
        if (!Game.Capture(&b)) continue;
        // Rows lit in one shot and not in the other: the band moved.
        int lit = 0, changed = 0;
        for (int y = 30; y < 420; ++y) {
            int brighter = 0, differ = 0;
            for (int x = 360; x < 780; x += 2) {
                const unsigned char* p = a.At(x, y);
                const unsigned char* q = b.At(x, y);
                const int d = (q[0] + q[1] + q[2]) - (p[0] + p[1] + p[2]);
                if (d > 30 || d < -30) ++differ;
                if (d > 30) ++brighter;
            }
            if (brighter > 150) ++lit;
            if (differ > 150) ++changed;
        }
        band = lit >= 4 && changed < 120;
        Last = b;
    }
    if (!band) {
        Fail("scan-band");
        return 0;
    }
    // The bars go, the automatic save is written to slot 10, its page shows.
    Next();
    if (!Expect("after-train", 20,
                [](const Shot& t) { return TownSky(t) && !TopBarShown(t) && PageOut(t); }))
        return 0;
    Next();
    const std::string slot = Game.Folder() + "/game/SAVE/Save10.dat";
    if (!Expect("autosave", 20,
                [&slot](const Shot& t) { return PageOut(t) && access(slot.c_str(), R_OK) == 0; }))
        return 0;
    // The save point: the save screen; a right click goes on to the hill.
    Next();
    Game.Move(700, 580);
    if (!Expect("save-screen", 20, SlotPageShown)) return 0;
    CPlaySession::Pause(1.0);
    Game.RightClick(400, 300);
    return 1;
}

} // namespace

int PlayTownScene(CPlaySession& game, std::string* error, TownUntil until) {
    CTownSteps steps(game, error, until);
    return steps.Play();
}
