// The whole sample game played by the real brivalte binary in a real X
// window, as a player meets it: the opening movie, the title, the morning in
// the room with a glossary page opened from its link, the afternoon in town
// (its own steps, story_steps.h), a save with a comment from the button bar, the hill by day and at
// night, the wish with a typed name that the next line says, the choices, a load of the earlier
// save that brings its page back, the story played on to its end with other answers, the extras
// (replay list, gallery), the music room, the title again and the quit question. Every step waits
// for what the player would see, checked by regions of screenshots, before it acts.
//
// BRIVALTE_SCREENSHOTS=<folder> writes PNG pictures of a few screens there
// (the ones in docs/ come from such a run).
#include "tests/e2e/play_checks.h"
#include "tests/e2e/play_fixture.h"
#include "tests/e2e/story_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace look;

std::string Describe(const Shot& s) {
    double a[3];
    s.Mean(20, 20, 200, 120, a);
    char text[320];
    std::snprintf(text, sizeof text,
                  "top-left mean %.0f,%.0f,%.0f; line ink %d %d %d; links %d %d; plate ink %d; "
                  "mark %d; box %d; plates %d; title bar %d; rows %d %d",
                  a[0], a[1], a[2], LineInk(s, 0), LineInk(s, 1), LineInk(s, 2), LineLinks(s, 0),
                  LineLinks(s, 1), PlateInk(s), MarkShown(s), BoxShown(s), PlatesShown(s),
                  TitleBarShown(s), ListRowInk(s, 0), ListRowInk(s, 1));
    return text;
}

// The session and the last screenshot; every wait that fails keeps its last
// shot beside the build (e2e-playthrough-<name>.ppm) and says what it saw.
struct Play {
    CPlaySession Game;
    Shot Last;
    std::string Pictures; // BRIVALTE_SCREENSHOTS, or empty
    int SavedLineEnd = 0; // where the text of the page saved on ends

    template <class Test> bool Wait(const char* name, double seconds, Test test) {
        if (Game.WaitFor(&Last, seconds, test)) return true;
        Last.Save(std::string(BRIVALTE_BINARY_DIR) + "/e2e-playthrough-" + name + ".ppm");
        ADD_FAILURE() << "waiting for " << name << ": " << Describe(Last) << "\n" << Game.Log();
        return false;
    }
    // A click on the picture goes on from a page that waits for it; then
    // the next page is waited for.
    template <class Test> bool Next(const char* name, Test test) {
        Game.Click(400, 300);
        return Wait(name, 30, test);
    }
    // The last shot as a picture for the documentation, when asked for.
    void Picture(const char* file) {
        if (Pictures.empty()) return;
        EXPECT_TRUE(Last.SavePng(Pictures + "/" + file)) << Pictures << "/" << file;
    }
    // A click on a spot once the screen shows that the pointer hovers there
    // (CPlaySession::HoverClick).
    template <class Test> bool HoverClick(const char* name, int x, int y, Test hovered) {
        if (Game.HoverClick(&Last, x, y, hovered)) return true;
        Last.Save(std::string(BRIVALTE_BINARY_DIR) + "/e2e-playthrough-" + name + ".ppm");
        ADD_FAILURE() << "waiting for " << name << ": " << Describe(Last) << "\n" << Game.Log();
        return false;
    }
    // The button bar out of the bottom-right corner, then a click on its
    // button whose top edge is y once it shows its hover image.
    bool BarButton(const char* name, int y) {
        Game.Move(790, 560);
        if (!Wait(name, 20, [y](const Shot& t) { return BarButtonShown(t, y); })) return false;
        return HoverClick(name, BarButtonX, BarButtonY(y),
                          [y](const Shot& t) { return BarButtonHovered(t, y); });
    }
};

// A page of the message window that waits for a click: lines with ink, the
// speaker's name on the plate or none.
bool PageOut(const Shot& t, int lines, bool named) {
    if (!MarkShown(t)) return false;
    for (int k = 0; k < 3; ++k)
        if ((k < lines) != (LineInk(t, k) > 100)) return false;
    // Without a speaker the plate goes (the night's stars show where it stood).
    return named ? PlateShown(t) && PlateInk(t) > 20 : !PlateShown(t) || PlateInk(t) < 10;
}

// The rightmost column with text ink on message line k, left of the mark.
int LineEnd(const Shot& t, int k) {
    for (int x = 660; x > TextLeft; --x)
        if (t.Count(x, LineTop(k), x + 1, LineTop(k) + 26, White) > 0) return x;
    return -1;
}

// The backgrounds: the day sky over the hill and the night sky.
bool DaySky(const Shot& t) {
    return t.Count(20, 20, 780, 120, Sky) > 760 * 100 * 3 / 4;
}
bool NightSky(const Shot& t) {
    double sky[3];
    t.Mean(20, 20, 780, 120, sky);
    return sky[2] > sky[0] + 15 && sky[0] < 60 && sky[2] < 130;
}

// The glossary page panel over the scene, panel 3 at (100, 40), 600 x 360:
// its gold rim, its dark glass and its lines from (132, 72).
bool GlossaryPageShown(const Shot& t) {
    auto dark = [](int r, int g, int b) { return r < 100 && g < 100 && b < 140 && b >= r; };
    return t.Count(100, 40, 700, 44, Gold) > 400 && t.Count(110, 270, 690, 390, dark) > 580 * 90 &&
           t.Count(132, 72, 690, 260, White) > 300;
}

// The opening movie shows its dusk sky; a click skips the rest.
bool OpeningMovie(Play& p) {
    if (!p.Wait("movie", 60, MovieShown)) return false;
    p.Game.Click(400, 300);
    return true;
}

// The title page; a click starts the story.
bool TitlePage(Play& p) {
    if (!p.Wait("title", 30, TitleShown)) return false;
    p.Game.Click(400, 300);
    return true;
}

// The morning in the room: Aoi's lines, a link whose glossary page opens
// over the text and closes on a click, the narration, the counter's pages,
// Haru stepping in, the quake. Ends with the click that leaves the scene.
bool MorningInTheRoom(Play& p) {
    if (!p.Wait("room", 60, [](const Shot& t) {
            return RoomShown(t) && AoiInMiddle(t) && PageOut(t, 1, true);
        }))
        return false;
    if (!p.Next("room-link-page", [](const Shot& t) {
            return RoomShown(t) && PageOut(t, 2, true) && LineLinks(t, 0) > 20;
        }))
        return false;
    // The link word 「今夜は~流星群~, lit under the pointer: its page opens
    // over the text.
    const Shot page = p.Last;
    if (!p.HoverClick("link-hover", 190, 477, Changed{page, 166, 468, 214, 486, 200})) return false;
    if (!p.Wait("glossary-page", 20, GlossaryPageShown)) return false;
    p.Picture("room-glossary.png");
    p.Game.Click(400, 300);
    if (!p.Wait("glossary-page-closed", 20, [](const Shot& t) {
            return !GlossaryPageShown(t) && RoomShown(t) && PageOut(t, 2, true) &&
                   LineLinks(t, 0) > 20;
        }))
        return false;
    if (!p.Next("room-narration",
                [](const Shot& t) { return PageOut(t, 2, false) && LineLinks(t, 0) < 5; }))
        return false;
    // Aoi asks twice: the same line with the counter at 1, then at 2 (the
    // digit at x 308).
    if (!p.Next("room-ask-1", [](const Shot& t) { return PageOut(t, 1, true); })) return false;
    const Shot first = p.Last;
    auto digitChanged = [&first](const Shot& t) {
        int changed = 0;
        for (int y = LineTop(0); y < LineTop(0) + 26; ++y)
            for (int x = 300; x < 330; ++x)
                changed += std::abs(int(t.At(x, y)[0]) - int(first.At(x, y)[0])) > 80;
        return changed > 10;
    };
    if (!p.Next("room-ask-2",
                [&](const Shot& t) { return PageOut(t, 1, true) && digitChanged(t); }))
        return false;
    // Haru comes in; Aoi has stepped aside.
    if (!p.Next("room-haru", [](const Shot& t) { return PageOut(t, 2, true) && !AoiInMiddle(t); }))
        return false;
    // The window rattles: the narration with the link on its second line.
    if (!p.Next("room-wind", [](const Shot& t) {
            return PageOut(t, 2, false) && LineLinks(t, 1) > 20 && LineLinks(t, 0) < 5;
        }))
        return false;
    p.Game.Click(400, 300);
    return true;
}

// The hill by day: its first page (the page the save is made on).
bool HillByDay(Play& p, const char* name) {
    return p.Wait(name, 60, [](const Shot& t) { return DaySky(t) && PageOut(t, 1, false); });
}

// The save through the button bar: the save page, the first slot, a typed
// comment, a click that writes Save01.dat; a right click goes back to the
// page it was made on.
bool SaveWithComment(Play& p) {
    p.SavedLineEnd = LineEnd(p.Last, 0);
    if (!p.BarButton("bar-save", BarSave)) return false;
    if (!p.Wait("save-page", 30, SlotPageShown)) return false;
    p.Game.Click(300, 116);
    // While the comment is typed the rows are dimmed (their number lines no
    // longer white); the comment shows in the input box, 150 pixels lower
    // for the first rows.
    auto numbers = [](const Shot& t) { return t.Count(144, 184, 200, 200, White); };
    if (!p.Wait("comment-box", 20, [&](const Shot& t) { return numbers(t) < 5; })) return false;
    p.Game.Type("hill");
    if (!p.Wait("comment-typed", 20,
                [](const Shot& t) { return t.Count(182, 382, 300, 414, White) > 60; }))
        return false;
    p.Game.Click(300, 116);
    const std::string slot = p.Game.Folder() + "/game/SAVE/Save01.dat";
    // The rows are bright again, the first slot's row with the comment under
    // its date.
    if (!p.Wait("saved", 20, [&](const Shot& t) {
            return access(slot.c_str(), R_OK) == 0 && numbers(t) > 15 &&
                   t.Count(144, 128, 200, 144, White) > 15;
        }))
        return false;
    const std::string text = p.Game.Folder() + "/slot.txt";
    EXPECT_EQ(std::system(("'" SAVETOOL_COMMAND "' dump '" + slot + "' > '" + text + "'").c_str()),
              0);
    std::string dump;
    if (FILE* f = std::fopen(text.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, f)) dump += line;
        std::fclose(f);
    }
    std::remove(text.c_str());
    EXPECT_NE(dump.find("hill"), std::string::npos) << dump;
    p.Game.RightClick(400, 300);
    return HillByDay(p, "after-save");
}

// The rest of the day, then the night with its links. Starts at the day's
// first page; ends at the page before the wish.
bool HillToNight(Play& p) {
    if (!p.Next("day-aoi",
                [](const Shot& t) { return DaySky(t) && AoiInMiddle(t) && PageOut(t, 1, true); }))
        return false;
    if (!p.Next("night", [](const Shot& t) { return NightSky(t) && PageOut(t, 1, false); }))
        return false;
    return p.Next("night-links", [](const Shot& t) {
        return AoiInMiddle(t) && PageOut(t, 2, true) && LineLinks(t, 0) > 20 &&
               LineLinks(t, 1) > 20;
    });
}

// The wish: Haru's line, the name typed through the input method's path and
// confirmed by a click in the message window, the next line saying it, the
// three wishes (the answer-th taken after its row turned red under the
// pointer), the answer's line, the yes/no question answered. Returns the
// right end of the line with the name (0 on a failure).
int Wish(Play& p, const char* name, int answer, bool yes) {
    if (!p.Next("wish", [](const Shot& t) { return NightSky(t) && PageOut(t, 1, true); })) return 0;
    p.Game.Click(400, 500);
    if (!p.Wait("name-box", 20, [](const Shot& t) { return BoxShown(t) && IndicatorInk(t) > 300; }))
        return 0;
    p.Game.Type(name);
    if (!p.Wait("name-typed", 20,
                [](const Shot& t) { return t.Count(182, 232, 260, 264, White) > 60; }))
        return 0;
    p.Game.Click(400, 500);
    if (!p.Wait("named", 20, [](const Shot& t) {
            return !BoxShown(t) && IndicatorInk(t) < 50 && PageOut(t, 1, true);
        }))
        return 0;
    const int end = LineEnd(p.Last, 0);
    p.Game.Click(400, 500);
    if (!p.Wait("wishes", 20, [](const Shot& t) { return PlatesShown(t) == 3; })) return 0;
    if (yes) p.Picture("night-wishes.png");
    const int row = answer - 1;
    if (!p.HoverClick("wish-hover", 300, 88 + 110 * row,
                      [row](const Shot& t) { return ChoiceRowRed(t, row) > 50; }))
        return 0;
    if (!p.Wait("wish-answer", 20,
                [](const Shot& t) { return PlatesShown(t) == 0 && PageOut(t, 1, true); }))
        return 0;
    p.Game.Click(400, 500);
    if (!p.Wait("question", 20, [](const Shot& t) {
            return BoxShown(t) && t.Count(520, 264, 632, 320, White) > 40;
        }))
        return 0;
    const int answerY = yes ? DialogYesY : DialogNoY;
    if (!p.HoverClick("question-hover", DialogX, answerY,
                      [answerY](const Shot& t) { return DialogAnswerHovered(t, answerY); }))
        return 0;
    // "もう少しだけな" ends before x 430; the no answer's longer line reaches
    // past it.
    if (!p.Wait("question-answer", 20, [yes](const Shot& t) {
            const int beyond = t.Count(430, LineTop(0), 490, LineTop(0) + 26, White);
            return !BoxShown(t) && PageOut(t, 1, true) && (yes ? beyond < 5 : beyond > 20);
        }))
        return 0;
    return end;
}

// The load page from the button bar: the slot saved earlier shows its
// comment; a click on it brings the hill by day back with its page.
bool LoadEarlierSave(Play& p) {
    if (!p.BarButton("bar-load", BarLoad)) return false;
    if (!p.Wait("load-page", 30, [](const Shot& t) {
            return SlotPageShown(t) && t.Count(144, 128, 200, 144, White) > 15;
        }))
        return false;
    // Its thumbnail turns under the pointer.
    const Shot page = p.Last;
    if (!p.HoverClick("load-slot", 300, 116, Changed{page, 48, 102, 127, 161, 150})) return false;
    if (!HillByDay(p, "loaded")) return false;
    EXPECT_NEAR(LineEnd(p.Last, 0), p.SavedLineEnd, 2) << "the page saved on";
    return true;
}

// After the wish: both on the hill, the end of the story.
bool TheEnd(Play& p) {
    if (!p.Next("end-haru", [](const Shot& t) { return NightSky(t) && PageOut(t, 1, true); }))
        return false;
    if (!p.Next("end-aoi", [](const Shot& t) { return PageOut(t, 1, true); })) return false;
    return p.Next("the-end", [](const Shot& t) { return PageOut(t, 1, false); });
}

// The night behind the extras menu, right of its plates and above the two,
// as it was in the other shot.
bool SameNight(const Shot& t, const Shot& other) {
    double a[3], b[3];
    t.Mean(620, 4, 796, 40, a);
    other.Mean(620, 4, 796, 40, b);
    for (int c = 0; c < 3; ++c)
        if (a[c] < b[c] - 8 || a[c] > b[c] + 8) return false;
    return b[2] > b[0] + 15;
}

// The extras menu: the replay list with both scenes unlocked and the
// morning's preview, the gallery with its four pictures, then back.
bool Extras(Play& p) {
    auto menu = [](const Shot& t) { return PlatesShown(t) == 3; };
    auto hoveredRow = [](int row) {
        return [row](const Shot& t) { return ChoiceRowRed(t, row) > 50; };
    };
    p.Game.Click(400, 300);
    if (!p.Wait("extras", 30, menu)) return false;
    const Shot first = p.Last;
    if (!p.HoverClick("extras-replay", 300, 88, hoveredRow(0))) return false;
    if (!p.Wait("replay-list", 30, [](const Shot& t) {
            return TitleBarShown(t) && ListPanelsInPlace(t) && ListRowInk(t, 0) > 40 &&
                   ListRowInk(t, 1) > 40;
        }))
        return false;
    if (!p.HoverClick("replay-row", 560, 141,
                      [](const Shot& t) { return t.Count(500, 128, 760, 154, White) > 40; }))
        return false;
    if (!p.Wait("replay-preview", 20,
                [](const Shot& t) { return t.Count(40, 128, 424, 416, Warm) > 384 * 288 / 2; }))
        return false;
    p.Game.RightClick(400, 300);
    // The menu comes back over the night it had before the list.
    if (!p.Wait("extras-again", 30, [&](const Shot& t) { return menu(t) && SameNight(t, first); }))
        return false;
    if (!p.HoverClick("extras-gallery", 300, 198, hoveredRow(1))) return false;
    // The room, the tall picture's first part, the day sky and the night.
    if (!p.Wait("gallery", 30, [](const Shot& t) {
            return TitleBarShown(t) && t.Count(112, 110, 192, 170, Warm) > 2400 &&
                   t.Count(464, 110, 544, 170, Sky) > 2400 &&
                   t.Count(640, 110, 720, 170, [](int r, int, int b) { return b > r + 15; }) > 2400;
        }))
        return false;
    p.Game.RightClick(400, 300);
    if (!p.Wait("extras-last", 30, menu)) return false;
    return p.HoverClick("extras-leave", 300, 308, hoveredRow(2));
}

// The music room lists the tracks; a clicked track plays (its row turns
// red); a right click goes on, to the title.
bool MusicRoom(Play& p) {
    // The play and stop buttons' gold rims at (480, 480) and (600, 480), the
    // list's first row at (92, 132).
    auto listed = [](const Shot& t) {
        return t.Count(480, 480, 592, 483, Gold) > 60 && t.Count(600, 480, 712, 483, Gold) > 60 &&
               t.Count(92, 132, 378, 158, White) > 30;
    };
    if (!p.Wait("music-room", 60, listed)) return false;
    if (!p.HoverClick("music-hover", 150, 145, [](const Shot& t) { return MusicRowHovered(t, 0); }))
        return false;
    p.Game.Move(700, 560);
    if (!p.Wait("music-playing", 20,
                [](const Shot& t) { return t.Count(92, 132, 378, 158, Red) > 30; }))
        return false;
    p.Game.RightClick(400, 300);
    return p.Wait("title-again", 60, TitleShown);
}

// The close request asks the quit question; "はい" ends the program.
bool Quit(Play& p) {
    p.Game.Key("alt+F4");
    if (!p.Wait("quit-question", 20, QuestionShown)) return false;
    return p.HoverClick("quit-yes", YesX, YesY, YesHovered);
}

TEST(Playthrough, TheWholeSampleGameFromTheMovieToTheQuitQuestion) {
    Play p;
    if (const char* dir = std::getenv("BRIVALTE_SCREENSHOTS")) p.Pictures = dir;
    std::string error;
    ASSERT_TRUE(p.Game.Prepare(&error)) << error;
    const std::vector<std::string> before = p.Game.FilesUnder(p.Game.Folder());
    ASSERT_TRUE(p.Game.Launch(&error)) << error;

    ASSERT_TRUE(OpeningMovie(p));
    ASSERT_TRUE(TitlePage(p));
    ASSERT_TRUE(MorningInTheRoom(p));
    // The afternoon in town, from its first page to its save point.
    ASSERT_TRUE(PlayTownScene(p.Game, &error)) << error;
    ASSERT_TRUE(HillByDay(p, "day"));
    ASSERT_TRUE(SaveWithComment(p));
    ASSERT_TRUE(HillToNight(p));
    const int shortName = Wish(p, "Sora", 1, true);
    ASSERT_GT(shortName, 0);

    // The save made on the hill by day, loaded: its page is back, and the
    // story goes on from it with the other answers.
    ASSERT_TRUE(LoadEarlierSave(p));
    ASSERT_TRUE(HillToNight(p));
    const int longName = Wish(p, "Subaru", 3, false);
    ASSERT_GT(longName, 0);
    // Two more letters of 13 pixels each in the line that says the name.
    EXPECT_NEAR(longName - shortName, 26, 3);
    ASSERT_TRUE(TheEnd(p));
    ASSERT_TRUE(Extras(p));
    ASSERT_TRUE(MusicRoom(p));
    ASSERT_TRUE(Quit(p));

    // Exit code 0 (every thread joined), no leak of the engine's own, and the
    // game folder holds what it held before and the save slots written on
    // the way: the system data, the saved game and the town's automatic save.
    EXPECT_EQ(p.Game.WaitExit(30), 0) << p.Game.Log();
    EXPECT_EQ(p.Game.EngineLeaks(), "") << p.Game.Log();
    EXPECT_TRUE(p.Game.RegistryNamesGame()) << p.Game.RegistryText();
    std::set<std::string> added;
    const std::vector<std::string> after = p.Game.FilesUnder(p.Game.Folder());
    for (const std::string& f : after)
        if (std::find(before.begin(), before.end(), f) == before.end()) added.insert(f);
    for (const std::string& f : before)
        EXPECT_NE(std::find(after.begin(), after.end(), f), after.end()) << f << " went away";
    // Beside the game folder: the test's own record of the engine's output,
    // and the single-instance lock in the runtime folder, which stays (it is
    // held with flock, released by the kernel at exit, and a removal would
    // race a second copy starting). Nothing in the temporary folder.
    added.erase("./brivalte.log");
    added.erase("./brivalte-Brivalte.lock");
    EXPECT_EQ(added, (std::set<std::string>{"./game/SAVE/Save00.dat", "./game/SAVE/Save01.dat",
                                            "./game/SAVE/Save10.dat"}));
    EXPECT_TRUE(p.Game.FilesUnder(p.Game.Folder() + "/tmp").empty());
}

} // namespace
