// The sample game's system screens played by the real brivalte binary in a
// real X window: the message history with its voice button, the glossary
// with an opened page, the replay list with a scene's preview, the gallery
// with its numbered tabs and the viewer panning its tall picture; the
// configuration with its named controls, the save page's plates and tabs,
// the question of going back to the title and the music room's beat
// indicator; a voice switched off that stays off at the next start; a
// replay of the town left early, which leaves nothing of the town on the
// extras menu, behind it, on the title page or in a new game (no aside on a
// right click, the bar's load button back, no bell over the list); the gallery's
// first click on a cell the pointer rests on; and skip mode into the save
// screen and the music room the script opens, which picks nothing there
// under the resting pointer.
// Boot scripts of the tests' own define the extras as the sample's Env
// does, unlock some of them and play a few pages.
#include "tests/e2e/play_checks.h"
#include "tests/e2e/play_fixture.h"
#include "tests/e2e/story_steps.h"
#include "tools/bsasm/assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace look;

// White pixels on the first message line.
int LineInk(const Shot& s) {
    return look::LineInk(s, 0);
}
// The left panel's page text, (40, 128) onwards.
int PageInk(const Shot& s) {
    return s.Count(40, 128, 440, 420, White);
}

// A plate of the extras menu whose top row is at y: its blue glass.
bool MenuPlateShown(const Shot& s, int y) {
    return s.Count(30, y, 600, y + 16, Glass) > 4000;
}

// The configuration screen: the name of the control whose middle is at y,
// right-aligned before x 280.
int ControlName(const Shot& s, int y) {
    return s.Count(176, y - 10, 284, y + 10, White);
}
constexpr int ControlRows[] = {128, 168, 208, 248, 288, 336, 372, 420};
// A voice button, 112 x 28 (Aoi's at y 322, Haru's at y 358; on at x 300,
// off at x 424): lit (its green "on" look), and the white of both halves
// of its label.
inline bool Green(int r, int g, int b) {
    return g > r + 30 && g > b + 10 && g > 90;
}
bool VoiceLit(const Shot& s, int x, int y) {
    return s.Count(x + 6, y + 6, x + 106, y + 22, Green) > 1000;
}
bool VoiceLabelWhole(const Shot& s, int x, int y) {
    return s.Count(x + 6, y + 4, x + 56, y + 24, White) > 15 &&
           s.Count(x + 56, y + 4, x + 106, y + 24, White) > 15;
}
constexpr int VoiceOn = 300, VoiceOff = 424, AoiRow = 322, HaruRow = 358;
bool ConfigShown(const Shot& s) {
    for (int y : ControlRows)
        if (ControlName(s, y) < 30) return false;
    return true;
}

// The music volume slider at (300, 120), 300 x 16: the columns of its orange
// fill, 3 per point of the volume.
int MusicFill(const Shot& s) {
    return s.Count(300, 126, 600, 127,
                   [](int r, int g, int b) { return r > 190 && g > 115 && g < 185 && b < 100; });
}
bool MusicAt(const Shot& s, int volume) {
    const int fill = MusicFill(s);
    return fill >= 3 * volume - 3 && fill <= 3 * volume + 1;
}

// The save page's slot plates, 600 x 80 at (16, 88 + 88 k): their gold top
// rims.
bool SlotPlateShown(const Shot& s, int k) {
    return s.Count(16, 88 + 88 * k, 616, 91 + 88 * k, Rim) > 1200;
}

// The music room's beat indicator, 111 x 111 at (274, 174): its warm ring
// and pulse at half strength over the list panel's blue.
int BeatInk(const Shot& s) {
    return s.Count(274, 174, 385, 285,
                   [](int r, int g, int b) { return r > 100 && g > 80 && r > b + 25; });
}
// The list's buttons beside its panel (64 x 28 at (676, 100) and (676, 432))
// and none across the panel's edge.
bool ListButtonsBeside(const Shot& s) {
    return s.Count(676, 100, 740, 103, Gold) > 100 && s.Count(676, 432, 740, 435, Gold) > 100 &&
           s.Count(600, 104, 650, 110, Gold) < 10 && s.Count(600, 436, 650, 446, Gold) < 10;
}

// One thing the player does and what the window shows after it.
struct Step {
    const char* Name;                       // of the screenshot kept when it fails
    std::function<void()> Act;              // empty: the window is only watched
    std::function<bool(const Shot&)> Shows; // what the window then shows
    double Seconds = 20;                    // the time the window may take to show it
    double Settle = 0;                      // a pause once it shows (an animation ends)
    const char* Steady = nullptr; // when set: it still shows after the pause (its shot's name)
    std::function<void(const Shot&)> Also = nullptr; // checks of the shot that showed it (the
                                                     // steady one, when Steady is set)
};

// A screen of the game: the steps that open it, use it and close it.
struct Screen {
    const char* Name;
    std::vector<Step> Steps;
};

std::string Describe(const Shot& s) {
    char text[300];
    std::snprintf(text, sizeof text,
                  "line ink %d; mark %d; bar 164 %d; title bar %d; rows %d %d; page %d; warm "
                  "preview %d",
                  LineInk(s), MarkShown(s), s.Count(680, 150, 792, 178, Gold),
                  s.Count(40, 30, 760, 86, Gold), ListRowInk(s, 0), ListRowInk(s, 1), PageInk(s),
                  s.Count(40, 128, 424, 416, Warm));
    return text;
}

// One session of the game with a boot script of the test's own, and the
// steps of the screens played in it.
class ScreensSession : public testing::Test {
protected:
    // env: variables of the engine's environment beside the session's own.
    void Start(const std::string& boot,
               const std::vector<std::pair<std::string, std::string>>& env = {}) {
        std::string error;
        ASSERT_TRUE(Session.Prepare(&error)) << error;
        ASSERT_EQ(AssembleScriptFile(boot, Session.Folder() + "/game/Script/Env.bin", 0, &error), 1)
            << error;
        for (const auto& [name, value] : env) Session.SetEnv(name, value);
        ASSERT_TRUE(Session.Launch(&error)) << error;
    }
    void Keep(const Shot& s, const char* name) {
        s.Save(std::string(BRIVALTE_BINARY_DIR) + "/e2e-screens-" + name + ".ppm");
    }
    // Brings out the game screen's button bar and clicks the button at y
    // once it shows its hover image.
    void ClickBarButton(int y, const char* name) {
        Shot s;
        Session.Move(780, 520);
        ASSERT_TRUE(Session.WaitFor(&s, 20, [y](const Shot& t) { return BarButtonShown(t, y); }))
            << Describe(s),
            Keep(s, name);
        ClickHovered(name, BarButtonX, BarButtonY(y),
                     [y](const Shot& t) { return BarButtonHovered(t, y); });
    }
    // A click on a list row, a plate, a cell or a button once the screen
    // shows it hovered (CPlaySession::HoverClick); the shot is kept as
    // name-hover when the look does not come.
    void ClickHovered(const char* name, int x, int y,
                      const std::function<bool(const Shot&)>& hovered) {
        Shot s;
        ASSERT_TRUE(Session.HoverClick(&s, x, y, hovered)) << name << ": " << Describe(s),
            Keep(s, (std::string(name) + "-hover").c_str());
    }
    // A click on a switch or a slider once it shows its hover image, then
    // the pointer moves off it: a button under the resting pointer shows its
    // hover look, not whether it is on.
    void ClickAndMoveOff(const char* name, int x, int y,
                         const std::function<bool(const Shot&)>& hovered) {
        ClickHovered(name, x, y, hovered);
        CPlaySession::Pause(0.3);
        Session.Move(150, 560);
    }
    // Plate i of the extras menu (its row at (48, 72 + 110 i)), once its row
    // turns red under the pointer.
    void ClickMenuPlate(const char* name, int i) {
        ClickHovered(name, 300, 88 + 110 * i,
                     [i](const Shot& t) { return ChoiceRowRed(t, i) > 50; });
    }
    // The switch of the voice buttons at (x, y), 112 x 28.
    void ClickVoiceAndMoveOff(const char* name, int x, int y) {
        ClickAndMoveOff(name, x + 56, y + 14,
                        [x, y](const Shot& t) { return ButtonHovered(t, x, y); });
    }
    void Run(const Step& step) {
        if (step.Act) step.Act();
        if (HasFatalFailure()) return;
        Shot s;
        ASSERT_TRUE(Session.WaitFor(&s, step.Seconds, step.Shows)) << Describe(s),
            Keep(s, step.Name);
        if (step.Settle > 0) CPlaySession::Pause(step.Settle);
        if (step.Steady) {
            ASSERT_TRUE(Session.WaitFor(&s, 5, step.Shows)) << Describe(s), Keep(s, step.Steady);
        }
        if (step.Also) step.Also(s);
    }
    void Play(const std::vector<Screen>& screens) {
        for (const Screen& screen : screens) {
            SCOPED_TRACE(screen.Name);
            for (const Step& step : screen.Steps) {
                Run(step);
                if (HasFatalFailure()) return;
            }
        }
    }
    CPlaySession Session;
};

// Two voiced pages with links, then the extras menu.
class ScreensPlayTest : public ScreensSession {
protected:
    void SetUp() override {
        Start("SetTextSpeed 40\nClearMessage 1\nGosub \"Extras\", \"define\"\n"
              "SetFlag 0\nSetFlag 2\nSetFlag 3\nSetFlag 20\n"
              "SetBackground 0, 0, \"BgNight\"\nTransition 3, 30\n"
              "SetSpeaker \"葵\"\nPlayVoice 128, 1, \"aoi001\"\n"
              "ShowMessage \"「~流星群=Gloss:ryuseigun~が見える~丘=Gloss:oka~へ。」\"\n"
              "WaitClick\n"
              "SetSpeaker \"陽\"\nPlayVoice 128, 2, \"haru001\"\n"
              "ShowMessage \"「行こう。」\"\nWaitClick\n"
              "Gosub \"Extras\", \"menu\"\n");
    }
};

TEST_F(ScreensPlayTest, HistoryGlossaryReplayGalleryAndViewer) {
    auto history = [](const Shot& t) {
        return t.Count(90, 369, 500, 489,
                       [](int r, int g, int b) { return r > 150 && g > 150 && b > 150; }) > 150 &&
               t.Count(2, 360, 14, 500, Gold) > 20 && WindowGone(t);
    };
    auto gallery = [](const Shot& t) {
        return TitleBarShown(t) && t.Count(112, 110, 192, 170, Warm) > 2400 &&
               t.Count(464, 110, 544, 170, Sky) > 2400 && t.Count(640, 110, 720, 170, Sky) < 100;
    };
    auto darkTop = [](const Shot& t) {
        double mean[3];
        t.Mean(0, 0, 800, 40, mean);
        return mean[0] < 20 && mean[2] < 45 && t.Count(0, 0, 800, 600, Gold) < 50;
    };
    auto skyAtBottom = [&](const Shot& t) {
        return darkTop(t) && t.Count(0, 560, 800, 600, [](int r, int g, int b) {
            return b > g + 20 && b > r;
        }) > 800 * 40 / 2;
    };
    auto hillAtBottom = [](const Shot& t) {
        return t.Count(0, 0, 800, 600, Gold) < 50 &&
               t.Count(0, 500, 800, 600, [](int r, int g, int b) { return g > b && g > r; }) >
                   800 * 100 * 3 / 4;
    };
    auto gameScreen = [](const Shot& t) { return MarkShown(t); };
    auto rightClick = [this] { Session.RightClick(400, 300); };

    const std::vector<Screen> screens = {
        {"game screen",
         {
             // The first page, then the second: both voiced, the first with links.
             {"page1", nullptr, [](const Shot& t) { return LineInk(t) > 150 && MarkShown(t); }, 30},
             {"page2",
              [this] {
                  Session.Click(400, 300);
                  CPlaySession::Pause(1.0);
              },
              gameScreen},
         }},
        // The message history from the bar's first button: the lines over the
        // darkened scene without the message window, with a voice button
        // beside them (its gold rim left of the window's, x 2-14). The game
        // screen's window slides away first: the screen is steady once the
        // history still shows after its opening. A right click closes it: the
        // page and its mark are back.
        {"history",
         {
             {"history", [this] { ClickBarButton(150, "bar-history"); }, history, 20, 1.2,
              "history-steady"},
             {"after-history", rightClick, gameScreen},
         }},
        // The glossary from the bar: both words listed; a click on the first
        // opens its page in the left panel.
        {"glossary",
         {
             {"glossary", [this] { ClickBarButton(374, "bar-glossary"); },
              [](const Shot& t) {
                  return TitleBarShown(t) && ListPanelsInPlace(t) && ListRowInk(t, 0) > 40 &&
                         ListRowInk(t, 1) > 40;
              },
              20, 0, nullptr,
              [this](const Shot& s) {
                  EXPECT_LT(ListRowInk(s, 2), 10) << Describe(s), Keep(s, "glossary-rows");
              }},
             {"glossary-page",
              [this] {
                  ClickHovered("glossary-row", ListRowX, ListRowY(0),
                               [](const Shot& t) { return ListRowHovered(t, 0); });
              },
              [](const Shot& t) { return PageInk(t) > 200; }, 10},
             {"after-glossary", rightClick, gameScreen},
         }},
        // The extras menu: its first plate opens the replay list; the unlocked
        // morning shows its title, the locked night none; a click on the
        // morning shows its preview, the warm room.
        {"replay",
         {
             {"menu", [this] { Session.Click(400, 300); },
              [](const Shot& t) { return MenuPlateShown(t, 50); }, 20, 1.0},
             {"replay", [this] { ClickMenuPlate("menu-replay", 0); },
              [](const Shot& t) {
                  return TitleBarShown(t) && ListPanelsInPlace(t) && ListRowInk(t, 0) > 40;
              },
              20, 0, nullptr,
              [this](const Shot& s) {
                  EXPECT_LT(ListRowInk(s, 1), 10) << "a locked scene shows no title",
                      Keep(s, "replay-rows");
                  EXPECT_LT(s.Count(40, 128, 424, 416, Warm), 1000)
                      << "no preview before a selection";
              }},
             {"replay-preview",
              [this] {
                  ClickHovered("replay-row", ListRowX, ListRowY(0),
                               [](const Shot& t) { return ListRowHovered(t, 0); });
              },
              [](const Shot& t) { return t.Count(40, 128, 424, 416, Warm) > 384 * 288 / 2; }, 10},
         }},
        // The menu again; its second plate opens the gallery: the room, the
        // tall picture and the day sky unlocked, the night locked.
        {"gallery",
         {
             {"menu-again", rightClick, [](const Shot& t) { return MenuPlateShown(t, 160); }, 20,
              1.0},
             {"gallery", [this] { ClickMenuPlate("menu-gallery", 1); }, gallery, 20, 0, nullptr,
              [this](const Shot& s) {
                  // Its tabs carry their page numbers: the first five pages,
                  // and the sixth where the engine offers its tab.
                  for (int k = 0; k < 6; ++k) {
                      if (k < 5) {
                          EXPECT_TRUE(TabShown(s, k)) << "tab " << k;
                      }
                      if (TabShown(s, k)) {
                          EXPECT_GT(TabInk(s, k), 8) << "tab " << k, Keep(s, "gallery-tabs");
                      }
                  }
              }},
         }},
        // The tall picture's cell opens the viewer over black: no title bar,
        // no frame bars, the darkest sky at the top (the tiles are brighter).
        // The mouse at the top shows the upper part, whose bottom is still
        // sky, steady once the fade in ends; at the bottom it shows the lower
        // part, the hill. Its only picture shown, a click returns to the
        // gallery, and a right click to the menu.
        {"viewer",
         {
             {"viewer-top",
              [this] {
                  // The tall picture's cell, (288, 110).
                  ClickHovered("tall-cell", 328, 140,
                               [](const Shot& t) { return GalleryCellHovered(t, 288, 110); });
                  Session.Move(400, 40);
              },
              skyAtBottom, 20, 1.2, "viewer-steady"},
             {"viewer-bottom", [this] { Session.Move(400, 580); }, hillAtBottom},
             {"gallery-again", [this] { Session.Click(400, 580); }, gallery},
             {"menu-last", rightClick, [](const Shot& t) { return MenuPlateShown(t, 50); }},
         }},
    };
    Play(screens);
}

// The gallery from the extras menu, the pointer moved onto the tall
// picture's cell while the gallery opens and resting there: the cell shows
// its hover frame once the opening is over, and the first click on it opens
// the viewer.
TEST_F(ScreensPlayTest, TheGalleryTakesTheFirstClickOnTheCellThePointerRestsOn) {
    const std::vector<Screen> screens = {
        {"menu",
         {
             {"page1", nullptr, [](const Shot& t) { return LineInk(t) > 150 && MarkShown(t); }, 30},
             {"page2", [this] { Session.Click(400, 300); },
              [](const Shot& t) { return LineInk(t) > 40 && MarkShown(t); }},
             {"menu", [this] { Session.Click(400, 300); },
              [](const Shot& t) { return MenuPlateShown(t, 160); }, 20, 1.0},
         }},
        {"gallery",
         {
             // The pointer stays on the menu's plate (over a locked cell of
             // the gallery) while the menu goes; once the gallery's plates
             // come in, it moves onto the tall picture's cell, (288, 110),
             // during the gallery's opening, and rests there.
             {"resting-on-the-cell",
              [this] {
                  ClickMenuPlate("menu-gallery", 1);
                  Shot s;
                  bool gone = false;
                  for (int k = 0; k < 600; ++k) {
                      if (!Session.Capture(&s)) continue;
                      if (!gone)
                          gone = !MenuPlateShown(s, 160);
                      else if (MenuPlateShown(s, 160))
                          break; // the gallery's second plate, where the menu's was
                  }
                  Session.Move(328, 140);
              },
              [](const Shot& t) { return TitleBarShown(t) && GalleryCellHovered(t, 288, 110); }},
             {"viewer", [this] { Session.Click(328, 140); },
              [](const Shot& t) {
                  return !TitleBarShown(t) && t.Count(0, 0, 800, 600, Gold) < 50;
              }},
         }},
    };
    Play(screens);
}

// The extras menu over the night, with the town's replay unlocked; the
// menu's way back to the title goes on to it, as the story's end does. No
// music plays on the menu. What the engine plays goes through SDL's disk
// driver into sound.raw in the session's folder, where the engine runs
// (16-bit stereo frames at 44100 Hz, written at the pace of playing).
class ReplayPlayTest : public ScreensSession {
protected:
    void SetUp() override {
        Start("SetTextSpeed 40\nClearMessage 1\nGosub \"Extras\", \"define\"\nSetFlag 22\n"
              "SetBackground 0, 0, \"BgNight\"\nTransition 3, 30\n"
              "Gosub \"Extras\", \"menu\"\nLoadScript \"Start\", \"Logo\"\n",
              {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", "sound.raw"}});
    }
    std::string SoundFile() const { return Session.Folder() + "/sound.raw"; }
    // The bytes of sound written so far.
    long SoundWritten() const {
        std::error_code error;
        const auto bytes = std::filesystem::file_size(SoundFile(), error);
        return error ? 0 : static_cast<long>(bytes);
    }
    // The loudest sample written from byte from to byte to.
    int Loudest(long from, long to) const {
        std::ifstream in(SoundFile(), std::ios::binary);
        in.seekg(from);
        int loudest = 0;
        std::int16_t sample;
        for (long at = from; at + 2 <= to && in.read(reinterpret_cast<char*>(&sample), 2); at += 2)
            loudest = std::max(loudest, std::abs(static_cast<int>(sample)));
        return loudest;
    }
};

// The words of the extras menu's first two plates, whatever lies behind them.
bool MenuWordsShown(const Shot& t) {
    return t.Count(48, 72, 300, 104, White) > 80 && t.Count(48, 182, 300, 214, White) > 80;
}

// The menu's first plate where the town's sign would lie over it (above the
// plate's words), and the night right of the plates.
int MenuSignInk(const Shot& s) {
    return s.Count(60, 44, 220, 70, White);
}
double RightOfPlates(const Shot& s) {
    double mean[3];
    s.Mean(640, 40, 790, 140, mean);
    return mean[0] + mean[1] + mean[2];
}

// The town replayed to its fourth page and left there (a right click hides
// the window, a click leaves): back on the menu, in the gallery's wake, on
// the title page and on a new game's first page, the town's sign and
// pictures are gone.
TEST_F(ReplayPlayTest, ATownReplayLeftEarlyLeavesNothingOfTheTown) {
    int menuSign = 0;
    double night = 0;
    auto menu = MenuWordsShown;
    auto noTown = [&](const Shot& s) {
        EXPECT_LE(MenuSignInk(s), menuSign + 10) << "the sign over the menu", Keep(s, "menu-sign");
        EXPECT_NEAR(RightOfPlates(s), night, 40) << "the town behind the menu",
            Keep(s, "menu-scene");
    };
    auto page = [](const Shot& t) { return LineInk(t) > 100 && MarkShown(t); };
    auto next = [this] { Session.Click(400, 500); };
    const std::vector<Screen> screens = {
        {"menu",
         {{"menu", nullptr, menu, 30, 1.0, "menu-steady",
           [&](const Shot& s) {
               menuSign = MenuSignInk(s);
               night = RightOfPlates(s);
           }}}},
        // The list; the town (its third row) selected, then played.
        {"replay",
         {
             {"list", [this] { ClickMenuPlate("menu-replay", 0); },
              [](const Shot& t) {
                  return TitleBarShown(t) && ListPanelsInPlace(t) && ListRowInk(t, 2) > 40;
              }},
             {"town-selected",
              [this] {
                  ClickHovered("town-row", ListRowX, ListRowY(2),
                               [](const Shot& t) { return ListRowHovered(t, 2); });
              },
              [](const Shot& t) { return t.Count(500, 180, 760, 206, White) > 40; }, 10, 0.5},
             {"street",
              [this] {
                  ClickHovered("play-button", 528, 514,
                               [](const Shot& t) { return ButtonHovered(t, 472, 500); });
              },
              [&](const Shot& t) { return TownSky(t) && SignInk(t) > 40 && page(t); }, 30},
             {"aoi", next, [&](const Shot& t) { return AoiInMiddle(t) && page(t); }},
             {"haru", next, [&](const Shot& t) { return HaruPale(t) && page(t); }},
             {"question", next,
              [&](const Shot& t) { return page(t) && look::LineInk(t, 1) > 100; }},
             {"window-hidden", [this] { Session.RightClick(400, 300); },
              [](const Shot& t) { return WindowGone(t) && LineInk(t) < 10; }},
             {"list-again", [this] { Session.Click(400, 300); },
              [](const Shot& t) { return TitleBarShown(t) && ListPanelsInPlace(t); }, 20, 1.0,
              "list-steady"},
         }},
        // Back on the menu; then the gallery, after which the scene behind
        // the menu is built again from what the game holds.
        {"after the replay",
         {
             {"menu-after", [this] { Session.RightClick(400, 300); }, menu, 20, 1.0,
              "menu-after-steady",
              [&](const Shot& s) {
                  EXPECT_LE(MenuSignInk(s), menuSign + 10) << "the sign over the menu",
                      Keep(s, "menu-after-sign");
              }},
             {"gallery", [this] { ClickMenuPlate("menu-gallery", 1); },
              [](const Shot& t) { return TitleBarShown(t) && TabShown(t, 0); }},
             {"menu-after-gallery", [this] { Session.RightClick(400, 300); }, menu, 20, 1.0,
              "menu-after-gallery-steady", noTown},
         }},
        // The title page, and a new game's first page: the room.
        {"title",
         {
             {"title", [this] { ClickMenuPlate("menu-title", 2); }, TitleShown, 30, 0, nullptr,
              [this](const Shot& s) {
                  EXPECT_LT(SignInk(s), 20) << "the sign on the title", Keep(s, "title-sign");
              }},
             {"new-game", [this] { Session.Click(400, 300); },
              [](const Shot& t) { return RoomShown(t) && LineInk(t) > 100 && MarkShown(t); }, 30, 0,
              nullptr,
              [this](const Shot& s) {
                  EXPECT_LT(SignInk(s), 20) << "the sign in a new game", Keep(s, "new-game-sign");
              }},
         }},
    };
    Play(screens);
}

// The town replayed twice and left early each time (Shift hides the
// window, a click leaves): on its first page, where a right click runs
// Haru's aside, and at the crossing, where loading is banned and the bell
// rings on a loop. Back on the menu nothing of the town is left: a right
// click hides the window as it did before the replay (no aside), the bar
// offers load (ロード) as it did, and once the list is back nothing more is
// heard (the menu has no music of its own).
TEST_F(ReplayPlayTest, ATownReplayLeftEarlyLeavesNoAsideLoadBanOrBellBehind) {
    auto menu = MenuWordsShown;
    auto list = [](const Shot& t) { return TitleBarShown(t) && ListPanelsInPlace(t); };
    auto hidden = [](const Shot& t) { return WindowGone(t) && LineInk(t) < 10; };
    auto barWithLoad = [](const Shot& t) {
        return BarButtonShown(t, BarConfig) && BarButtonShown(t, BarLoad);
    };
    auto leave = [this] {
        Session.Key("shift");
        Shot s;
        ASSERT_TRUE(Session.WaitFor(&s, 20, [](const Shot& t) { return WindowGone(t); }))
            << Describe(s),
            Keep(s, "town-window");
        Session.Click(400, 300);
    };
    // The list from the menu's first plate, the town (its third row)
    // selected and played.
    auto replayTown = [&](const char* name) {
        ClickMenuPlate(name, 0);
        Shot s;
        ASSERT_TRUE(Session.WaitFor(
            &s, 20, [](const Shot& t) { return TitleBarShown(t) && ListRowInk(t, 2) > 40; }))
            << Describe(s),
            Keep(s, name);
        CPlaySession::Pause(0.5);
        ClickHovered("town-row", ListRowX, ListRowY(2),
                     [](const Shot& t) { return ListRowHovered(t, 2); });
        ASSERT_TRUE(Session.WaitFor(
            &s, 10, [](const Shot& t) { return t.Count(500, 180, 760, 206, White) > 40; }))
            << Describe(s),
            Keep(s, "town-selected");
        CPlaySession::Pause(0.5);
        ClickHovered("play-button", 528, 514,
                     [](const Shot& t) { return ButtonHovered(t, 472, 500); });
    };
    long heard = 0;
    const std::vector<Screen> screens = {
        // The menu; its bar offers load.
        {"menu",
         {{"menu", nullptr, menu, 30, 1.0, "menu-steady"},
          {"menu-bar", [this] { Session.Move(780, 520); }, barWithLoad},
          {"menu-bar-back", [this] { Session.RightClick(400, 300); },
           [&](const Shot& t) { return menu(t) && !BarButtonShown(t, BarConfig); }, 20, 1.0}}},
        // The street left at once: its right click would run the aside.
        {"street",
         {
             {"street", [&] { replayTown("menu-replay"); },
              [](const Shot& t) {
                  return TownSky(t) && SignInk(t) > 40 && LineInk(t) > 100 && MarkShown(t);
              },
              30},
             {"street-left", leave, list, 20, 1.0, "street-list-steady"},
             {"menu-after-street", [this] { Session.RightClick(400, 300); }, menu, 20, 1.0,
              "menu-after-street-steady"},
             // No aside: the window goes, and stays gone without Haru.
             {"menu-hidden", [this] { Session.RightClick(400, 300); }, hidden, 20, 2.0,
              "menu-hidden-steady",
              [this](const Shot& s) {
                  EXPECT_FALSE(HaruShown(s)) << "Haru's aside", Keep(s, "menu-aside");
              }},
             {"menu-shown", [this] { Session.RightClick(400, 300); }, menu, 20, 1.0},
         }},
        // The crossing left with its bell ringing.
        {"crossing",
         {
             {"crossing",
              [&] {
                  replayTown("menu-replay-again");
                  if (HasFatalFailure()) return;
                  std::string error;
                  ASSERT_TRUE(PlayTownScene(Session, &error, TownUntil::Crossing)) << error;
                  // The bell is heard: the disk driver writes what plays.
                  const long from = SoundWritten();
                  CPlaySession::Pause(1.5);
                  ASSERT_GT(Loudest(from, SoundWritten()), 1000) << "no bell at the crossing";
              },
              [](const Shot& t) { return LineInk(t) > 100 && MarkShown(t); }},
             {"crossing-left", leave, list, 20, 1.0, "crossing-list-steady",
              [&](const Shot&) {
                  // Silence from a moment after the list is back.
                  CPlaySession::Pause(0.5);
                  heard = SoundWritten();
                  CPlaySession::Pause(3.0);
                  const long to = SoundWritten();
                  EXPECT_GT(to - heard, 44100 * 4) << "the sound output stopped";
                  EXPECT_LT(Loudest(heard, to), 100) << "the bell rings over the list";
              }},
             {"menu-after-crossing", [this] { Session.RightClick(400, 300); }, menu, 20, 1.0,
              "menu-after-crossing-steady",
              [&](const Shot&) {
                  EXPECT_LT(Loudest(heard, SoundWritten()), 100) << "the bell rings over the menu";
              }},
             {"menu-bar-after", [this] { Session.Move(780, 520); }, barWithLoad},
         }},
    };
    Play(screens);
}

// A page, then the screens the button bar opens and the music room.
class SettingsPlayTest : public ScreensSession {
protected:
    void SetUp() override {
        Start("SetTextSpeed 40\nClearMessage 1\nGosub \"Extras\", \"define\"\nAllowSave 1\n"
              "SetBackground 0, 0, \"BgRoom\"\nTransition 3, 30\n"
              "SetSpeaker \"葵\"\nShowMessage \"「おはよう。」\"\nWaitClick\n"
              "OpenMusicRoom\n"
              "SetSpeaker \"陽\"\nShowMessage \"「またね。」\"\nWaitClick\n");
    }
};

TEST_F(SettingsPlayTest, ConfigurationSavePageTitleQuestionAndMusicRoom) {
    auto gameScreen = [](const Shot& t) { return MarkShown(t); };
    auto rightClick = [this] { Session.RightClick(400, 300); };
    auto musicListed = [](const Shot& t) {
        return t.Count(480, 480, 592, 483, Gold) > 60 && t.Count(92, 132, 378, 158, White) > 30;
    };
    const std::vector<Screen> screens = {
        {"game screen", {{"page", nullptr, gameScreen, 30}}},
        // The configuration: every control named; the voice buttons with
        // their whole labels, on lit for both characters; the screen mode's
        // row clear of the voices'. A click switches Aoi's voice off.
        {"configuration",
         {
             // The switches' looks are checked once the screen's opening is over.
             {"config", [this] { ClickBarButton(BarConfig, "bar-config"); }, ConfigShown, 20, 1.5,
              "config-steady",
              [this](const Shot& s) {
                  for (int y : {AoiRow, HaruRow}) {
                      EXPECT_TRUE(VoiceLit(s, VoiceOn, y)) << y, Keep(s, "config-voices");
                      EXPECT_FALSE(VoiceLit(s, VoiceOff, y)) << y;
                      for (int x : {VoiceOn, VoiceOff})
                          EXPECT_TRUE(VoiceLabelWhole(s, x, y)) << x << ", " << y;
                  }
                  EXPECT_LT(s.Count(300, 388, 536, 404, Gold), 10) << "rows touch",
                      Keep(s, "config-rows");
              }},
             {"voice-off", [this] { ClickVoiceAndMoveOff("voice-off", VoiceOff, AoiRow); },
              [](const Shot& t) {
                  return VoiceLit(t, VoiceOff, AoiRow) && !VoiceLit(t, VoiceOn, AoiRow) &&
                         VoiceLit(t, VoiceOn, HaruRow);
              }},
             {"after-config", rightClick, gameScreen},
         }},
        // The save page: the five slot plates with their rims, the thirteen
        // tabs with their numbers.
        {"save page",
         {
             {"save", [this] { ClickBarButton(BarSave, "bar-save"); },
              [](const Shot& t) {
                  if (!SlotPageShown(t)) return false;
                  for (int k = 0; k < 5; ++k)
                      if (!SlotPlateShown(t, k)) return false;
                  return true;
              },
              30, 1.5, "save-steady",
              [this](const Shot& s) {
                  for (int k = 0; k < 13; ++k)
                      EXPECT_TRUE(TabShown(s, k) && TabInk(s, k) > 8) << "tab " << k,
                          Keep(s, "save-tabs");
              }},
             {"after-save", rightClick, gameScreen},
         }},
        // The question of going back to the title: the prompt inside its
        // panel; "いいえ" goes back to the page.
        {"title question",
         {
             {"question", [this] { ClickBarButton(BarTitle, "bar-title"); },
              [](const Shot& t) { return QuestionShown(t) && QuestionPanelShown(t); }, 20, 0,
              nullptr,
              [this](const Shot& s) {
                  EXPECT_EQ(PromptBeyondPanel(s), 0) << "the prompt runs out of its panel",
                      Keep(s, "question-prompt");
              }},
             {"after-question", [this] { ClickHovered("no-answer", NoX, YesY, NoHovered); },
              gameScreen},
         }},
        // The music room: its list buttons beside the list; no beat before a
        // track plays, the indicator once it does. A right click goes on.
        {"music room",
         {
             {"music", [this] { Session.Click(400, 300); }, musicListed, 30, 0, nullptr,
              [this](const Shot& s) {
                  EXPECT_TRUE(ListButtonsBeside(s)), Keep(s, "music-buttons");
                  EXPECT_LT(BeatInk(s), 30) << "a beat before any track plays";
              }},
             {"music-beat",
              [this] {
                  ClickHovered("music-row", 150, 145,
                               [](const Shot& t) { return MusicRowHovered(t, 0); });
              },
              [](const Shot& t) { return BeatInk(t) > 150; }},
             {"after-music", rightClick, gameScreen, 30},
         }},
    };
    Play(screens);
}

// A voice switched off on the configuration screen is still off when the
// game starts again: the switch is a system variable, kept with the system
// data.
TEST_F(SettingsPlayTest, AVoiceSwitchedOffStaysOffAtTheNextStart) {
    auto gameScreen = [](const Shot& t) { return MarkShown(t); };
    const std::vector<Screen> first = {
        {"first run",
         {
             {"page", nullptr, gameScreen, 30},
             {"config", [this] { ClickBarButton(BarConfig, "bar-config"); }, ConfigShown},
             {"voice-off", [this] { ClickVoiceAndMoveOff("voice-off", VoiceOff, AoiRow); },
              [](const Shot& t) { return VoiceLit(t, VoiceOff, AoiRow); }},
             {"after-config", [this] { Session.RightClick(400, 300); }, gameScreen},
             {"quit-question", [this] { Session.Key("alt+F4"); }, QuestionShown},
         }},
    };
    Play(first);
    if (HasFatalFailure()) return;
    ClickHovered("yes-answer", YesX, YesY, YesHovered);
    if (HasFatalFailure()) return;
    ASSERT_EQ(Session.WaitExit(30), 0) << Session.Log();

    std::string error;
    ASSERT_TRUE(Session.Launch(&error)) << error;
    const std::vector<Screen> second = {
        {"second run",
         {
             {"page-again", nullptr, gameScreen, 30},
             {"config-again", [this] { ClickBarButton(BarConfig, "bar-config-again"); },
              [](const Shot& t) {
                  return ConfigShown(t) && VoiceLit(t, VoiceOff, AoiRow) &&
                         !VoiceLit(t, VoiceOn, AoiRow) && VoiceLit(t, VoiceOn, HaruRow) &&
                         !VoiceLit(t, VoiceOff, HaruRow);
              }},
         }},
    };
    Play(second);
}

// What the player has just set on the configuration screen is kept however
// the program ends before the screen is left: the window closed during the
// screen's closing animation (which ends the program without the quit
// question), or SIGTERM while the screen is up. The next start shows it.
TEST_F(SettingsPlayTest, SettingsSetJustBeforeTheProgramEndsAreKept) {
    auto gameScreen = [](const Shot& t) { return MarkShown(t); };
    // A click near the slider's right end steps the music volume by 4.
    auto stepMusic = [this] { ClickAndMoveOff("music-step", 585, 128, MusicSliderHovered); };
    const std::vector<Screen> first = {
        {"first run",
         {
             {"page", nullptr, gameScreen, 30},
             {"config", [this] { ClickBarButton(BarConfig, "bar-config"); },
              [](const Shot& t) { return ConfigShown(t) && MusicAt(t, 75); }, 20, 1.0},
             {"music-79", stepMusic, [](const Shot& t) { return MusicAt(t, 79); }},
             {"voice-off", [this] { ClickVoiceAndMoveOff("voice-off", VoiceOff, AoiRow); },
              [](const Shot& t) { return VoiceLit(t, VoiceOff, AoiRow); }},
         }},
    };
    Play(first);
    if (HasFatalFailure()) return;
    // The right click leaves the screen; the window is closed at once, while
    // the screen's closing animation (half a second) still runs.
    Session.RightClick(400, 300);
    Session.Key("alt+F4");
    ASSERT_EQ(Session.WaitExit(30), 0) << Session.Log();
    EXPECT_NE(Session.RegistryText().find("\"BGMVol\"=dword:0000004f"), std::string::npos)
        << Session.RegistryText();

    std::string error;
    ASSERT_TRUE(Session.Launch(&error)) << error;
    const std::vector<Screen> second = {
        {"second run",
         {
             {"page-again", nullptr, gameScreen, 30},
             {"config-again", [this] { ClickBarButton(BarConfig, "bar-config-again"); },
              [](const Shot& t) {
                  return ConfigShown(t) && MusicAt(t, 79) && VoiceLit(t, VoiceOff, AoiRow) &&
                         !VoiceLit(t, VoiceOn, AoiRow);
              },
              20, 1.0},
             {"music-83", stepMusic, [](const Shot& t) { return MusicAt(t, 83); }},
         }},
    };
    Play(second);
    if (HasFatalFailure()) return;
    Session.Signal(SIGTERM);
    ASSERT_EQ(Session.WaitExit(30), 0) << Session.Log();
    EXPECT_NE(Session.RegistryText().find("\"BGMVol\"=dword:00000053"), std::string::npos)
        << Session.RegistryText();
}

// The comment box of the save page's first three rows, (150, 350) to
// (650, 470): the rim of its right edge over the tiles beside the plates.
bool CommentBoxShown(const Shot& s) {
    return s.Count(640, 360, 652, 460, Rim) > 200;
}

// A save made at the start, three pages, then the save point of the script
// (its save screen), one page more and the music room.
class SkipPlayTest : public ScreensSession {
protected:
    void SetUp() override {
        Start("SetTextSpeed 40\nClearMessage 1\nAllowSave 1\nAllowSkip 1\nSaveGame 1\n"
              "SetBackground 0, 0, \"BgRoom\"\nTransition 3, 30\nSetSpeaker \"葵\"\n"
              "ShowMessage \"「一つ目。」\"\nWaitClick\nShowMessage \"「二つ目。」\"\nWaitClick\n"
              "ShowMessage \"「三つ目。」\"\nWaitClick\nOpenSaveScreen\n"
              "ShowMessage \"「四つ目。」\"\nWaitClick\nOpenMusicRoom\n"
              "ShowMessage \"「おしまい。」\"\nWaitClick\n");
    }
    std::string SlotFile(int slot) const {
        char name[32];
        std::snprintf(name, sizeof name, "/game/SAVE/Save%02d.dat", slot);
        return Session.Folder() + name;
    }
    static std::string Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

// Skip mode (Tab) runs the pages into the save screen with the pointer
// resting on the third slot's row, then on the first, where the save made
// at the start lies: no comment opens, no slot is written or changed; the
// player's own click then opens the slot's comment. Tab again runs into the
// music room with the pointer on its first track: nothing plays.
TEST_F(SkipPlayTest, SkipModePicksNothingOnTheScreensTheScriptOpens) {
    std::string saved;
    const std::vector<Screen> screens = {
        {"save point",
         {
             {"page", nullptr, [](const Shot& t) { return LineInk(t) > 60 && MarkShown(t); }, 30, 0,
              nullptr,
              [&](const Shot&) {
                  for (int i = 0; i < 40 && Bytes(SlotFile(1)).empty(); ++i)
                      CPlaySession::Pause(0.25);
                  saved = Bytes(SlotFile(1));
                  EXPECT_FALSE(saved.empty()) << "the save of the start";
              }},
             {"save-screen",
              [this] {
                  Session.Move(400, 300); // the third row
                  CPlaySession::Pause(0.3);
                  Session.Key("Tab");
              },
              [](const Shot& t) {
                  if (!SlotPageShown(t)) return false;
                  for (int k = 0; k < 5; ++k)
                      if (!SlotPlateShown(t, k)) return false;
                  return true;
              },
              30, 2.0},
             {"resting-on-the-first-row", [this] { Session.Move(300, 116); },
              [](const Shot& t) { return SlotPageShown(t); }, 20, 2.0, "first-row-steady",
              [&](const Shot& s) {
                  EXPECT_FALSE(CommentBoxShown(s)) << "a comment opened by itself",
                      Keep(s, "comment-box");
                  EXPECT_TRUE(Bytes(SlotFile(1)) == saved) << "the save of the start changed";
                  for (int slot = 2; slot <= 5; ++slot)
                      EXPECT_TRUE(Bytes(SlotFile(slot)).empty()) << "slot " << slot << " written";
              }},
             {"comment", [this] { Session.Click(300, 116); }, CommentBoxShown, 10},
             {"comment-dropped", [this] { Session.RightClick(400, 300); },
              [](const Shot& t) { return SlotPageShown(t) && !CommentBoxShown(t); }},
             {"page-after", [this] { Session.RightClick(400, 300); },
              [](const Shot& t) { return LineInk(t) > 60 && MarkShown(t); }, 20, 0, nullptr,
              [&](const Shot&) {
                  EXPECT_TRUE(Bytes(SlotFile(1)) == saved) << "the dropped comment saved";
              }},
         }},
        {"music room",
         {
             {"music",
              [this] {
                  Session.Move(150, 145); // the first track's row
                  CPlaySession::Pause(0.3);
                  Session.Key("Tab");
              },
              [](const Shot& t) { return t.Count(92, 132, 378, 158, White) > 30; }, 30, 3.0,
              "music-steady",
              [this](const Shot& s) {
                  EXPECT_LT(BeatInk(s), 30) << "a track started by itself", Keep(s, "music-beat");
              }},
         }},
    };
    Play(screens);
}

} // namespace
