// The sample game played by the real brivalte binary in a real X window:
// the title page, the first scene's pages advanced by clicks, the close
// request with its quit question, SIGTERM, which asks nothing, and a click
// after a script error. The checks look at regions of the picture (colours of
// the background, the character, the window frame, the count of
// text-coloured pixels on a line), never at whole images, so that font
// hinting does not matter.
#include "tests/e2e/play_checks.h"
#include "tests/e2e/play_fixture.h"
#include "tools/bsasm/assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

using namespace look;

// The first page of the first scene: the warm room, Aoi in her blue dress,
// the name plate with a name, one line of text.
bool RoomWithAoi(const Shot& s) {
    return RoomShown(s) && AoiInMiddle(s) && PlateShown(s) && PlateInk(s) > 20 &&
           LineInk(s, 0) > 150 && MarkShown(s);
}

// The shooting star of the movie: the mean column of its white pixels in the
// band it crosses, -1 when it is not seen.
double StarColumn(const Shot& s) {
    long long sum = 0;
    int n = 0;
    for (int y = 120; y < 200; ++y)
        for (int x = 0; x < 800; ++x) {
            const unsigned char* p = s.At(x, y);
            if (White(p[0], p[1], p[2])) sum += x, ++n;
        }
    return n > 20 ? double(sum) / n : -1;
}

std::string Describe(const Shot& s) {
    double a[3];
    s.Mean(20, 20, 200, 120, a);
    char text[256];
    std::snprintf(text, sizeof text,
                  "sky/wall mean %.0f,%.0f,%.0f; line ink %d %d %d; plate ink %d", a[0], a[1], a[2],
                  LineInk(s, 0), LineInk(s, 1), LineInk(s, 2),
                  s.Count(PlateLeft, PlateTop + 3, PlateRight, PlateBottom - 3, White));
    return text;
}

class PlayTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(Session.Prepare(&error)) << error;
        ASSERT_TRUE(Session.Launch(&error)) << error;
    }

    // Keeps the last shot of a failing wait beside the build for a look.
    void Keep(const Shot& s, const char* name) {
        s.Save(std::string(BRIVALTE_BINARY_DIR) + "/e2e-" + name + ".ppm");
    }
    // Brings out the button bar from the bottom-right corner and clicks its
    // button whose top edge is y once the button shows its hover image.
    bool ClickBarButton(int y, const char* name) {
        Shot s;
        Session.Move(790, 560);
        if (!Session.WaitFor(&s, 20, [y](const Shot& t) { return BarButtonShown(t, y); }) ||
            !Session.HoverClick(&s, BarButtonX, BarButtonY(y),
                                [y](const Shot& t) { return BarButtonHovered(t, y); })) {
            ADD_FAILURE() << name << ": " << Describe(s);
            Keep(s, name);
            return false;
        }
        return true;
    }

    CPlaySession Session;
};

TEST_F(PlayTest, TitlePageThenClicksAdvanceTheDialogue) {
    Shot s;
    ASSERT_TRUE(Session.WaitFor(&s, 30, TitleShown)) << Describe(s), Keep(s, "title");

    // A click leaves the title; the room fades in with Aoi and her first line.
    Session.Click(400, 300);
    ASSERT_TRUE(Session.WaitFor(&s, 30, RoomWithAoi)) << Describe(s), Keep(s, "room");
    EXPECT_LT(LineInk(s, 1), 20) << "the first page has one line";

    // The next click: her second page, two lines, with a link word.
    Session.Click(400, 300);
    ASSERT_TRUE(Session.WaitFor(&s, 20,
                                [](const Shot& t) {
                                    return LineInk(t, 0) > 150 && LineInk(t, 1) > 150 &&
                                           t.Count(TextLeft, LineTop(0), TextRight, LineTop(0) + 26,
                                                   LinkColour) > 20 &&
                                           MarkShown(t);
                                }))
        << Describe(s),
        Keep(s, "page2");

    // Enter goes on like a click: the narration, no name on the plate, two
    // lines again.
    Session.Key("Return");
    ASSERT_TRUE(Session.WaitFor(
        &s, 20,
        [](const Shot& t) {
            return t.Count(PlateLeft, PlateTop + 3, PlateRight, PlateBottom - 3, White) < 10 &&
                   LineInk(t, 0) > 150 && LineInk(t, 1) > 150 &&
                   t.Count(TextLeft, LineTop(0), TextRight, LineTop(0) + 26, LinkColour) < 5 &&
                   MarkShown(t);
        }))
        << Describe(s),
        Keep(s, "page3");
}

// The game opens with its movie, full screen: the star moves from frame to
// frame; a click skips the rest and the title page follows.
TEST_F(PlayTest, OpeningMoviePlaysAndAClickSkipsToTheTitle) {
    Shot first, later;
    ASSERT_TRUE(Session.WaitFor(&first, 30,
                                [](const Shot& t) { return MovieShown(t) && StarColumn(t) > 0; }))
        << Describe(first),
        Keep(first, "movie");
    ASSERT_TRUE(Session.WaitFor(&later, 5,
                                [&first](const Shot& t) {
                                    return MovieShown(t) && StarColumn(t) > StarColumn(first) + 20;
                                }))
        << Describe(later),
        Keep(later, "movie-later");
    Session.Click(400, 300);
    Shot s;
    ASSERT_TRUE(Session.WaitFor(&s, 30, TitleShown)) << Describe(s), Keep(s, "title");
}

TEST_F(PlayTest, ClosingAsksTheQuitQuestionThenEndsCleanly) {
    Shot s;
    ASSERT_TRUE(Session.WaitFor(&s, 30, TitleShown)) << Describe(s), Keep(s, "title");

    // Alt+F4 asks to close; the game asks first: the title gives way to the
    // system screens' tile under the veil, with the question and its two
    // answers.
    Session.Key("alt+F4");
    ASSERT_TRUE(Session.WaitFor(&s, 20, QuestionShown)) << Describe(s), Keep(s, "question");

    // The question asked, a second close request (what the yes answer sends)
    // ends the program with exit code 0 (every thread joined, or it would not
    // end); it leaves no temporary file, and the registry file it rewrote
    // still points at the game.
    Session.Key("alt+F4");
    EXPECT_EQ(Session.WaitExit(20), 0) << Session.Log();
    EXPECT_EQ(Session.EngineLeaks(), "") << Session.Log();
    EXPECT_TRUE(Session.FilesUnder(Session.Folder() + "/tmp").empty());
    EXPECT_TRUE(Session.RegistryNamesGame());
    for (const std::string& f : Session.FilesUnder(Session.Folder())) {
        const std::string base = f.substr(f.rfind('/') + 1);
        EXPECT_EQ(base.find(".tmp"), std::string::npos) << f;
        EXPECT_NE(base.back(), '~') << f;
    }
}

// The windowed game has its menu bar above the picture: "ファイル(&F)" opens
// its pop-up, "タイトルに戻る(&T)" asks the title question, and "はい" brings
// the title page back.
TEST_F(PlayTest, TheMenuBarReturnsToTheTitle) {
    Shot s;
    ASSERT_TRUE(Session.WaitFor(&s, 30, TitleShown)) << Describe(s), Keep(s, "title");
    EXPECT_EQ(Session.MenuStripHeight(), 20);
    Session.Click(400, 300);
    ASSERT_TRUE(Session.WaitFor(&s, 30, RoomWithAoi)) << Describe(s), Keep(s, "room");

    // The strip's first title, then the pop-up's first item just below it
    // (over the picture's top rows).
    const int strip = Session.MenuStripHeight();
    Session.Click(24, -strip / 2);
    CPlaySession::Pause(0.5);
    Session.Click(48, 13);
    ASSERT_TRUE(Session.WaitFor(&s, 20, QuestionShown)) << Describe(s), Keep(s, "title-question");
    ASSERT_TRUE(Session.HoverClick(&s, YesX, YesY, YesHovered)) << Describe(s), Keep(s, "yes");
    ASSERT_TRUE(Session.WaitFor(&s, 30, TitleShown)) << Describe(s), Keep(s, "title-again");
}

// A game whose start-up script opens a script that is not there: the error
// box, then the player's click brings the title page (the start script at
// its label "Logo") instead of the same box again and again.
TEST(ScriptErrorPlay, AClickAfterAMissingScriptBringsTheTitle) {
    CPlaySession session;
    std::string error;
    ASSERT_TRUE(session.Prepare(&error)) << error;
    ASSERT_EQ(AssembleScriptFile("SetTextSpeed 24\nLoadScript \"Missing\", \"\"\n",
                                 session.Folder() + "/game/Script/Env.bin", 0, &error),
              1)
        << error;
    ASSERT_TRUE(session.Launch(&error)) << error;
    for (int i = 0; i < 120 && session.Log().find("[No File]") == std::string::npos; ++i)
        CPlaySession::Pause(0.25);
    ASSERT_NE(session.Log().find("[No File]"), std::string::npos) << session.Log();
    Shot s;
    ASSERT_TRUE(session.Capture(&s));
    EXPECT_FALSE(TitleShown(s)) << "the script stopped before the title";

    session.Click(400, 300);
    ASSERT_TRUE(session.WaitFor(&s, 30, TitleShown)) << Describe(s) << session.Log(),
        s.Save(std::string(BRIVALTE_BINARY_DIR) + "/e2e-error-title.ppm");
    const std::string log = session.Log();
    EXPECT_EQ(log.find("[No File]"), log.rfind("[No File]")) << "one box only: " << log;
}

TEST_F(PlayTest, TheQuitQuestionIsAnsweredByClicks) {
    Shot s;
    ASSERT_TRUE(Session.WaitFor(&s, 30, TitleShown)) << Describe(s), Keep(s, "title");

    // "いいえ": the question goes away and the game goes on: the title is
    // back, and a click leaves it for the first scene.
    Session.Key("alt+F4");
    ASSERT_TRUE(Session.WaitFor(&s, 20, QuestionShown)) << Describe(s), Keep(s, "question");
    ASSERT_TRUE(Session.HoverClick(&s, NoX, YesY, NoHovered)) << Describe(s), Keep(s, "no");
    ASSERT_TRUE(Session.WaitFor(&s, 20, TitleShown)) << Describe(s), Keep(s, "no-answer");
    Session.Click(400, 300);
    ASSERT_TRUE(Session.WaitFor(&s, 30, RoomWithAoi)) << Describe(s), Keep(s, "room-after-no");

    // The next close request asks again; "はい" ends the program cleanly.
    Session.Key("alt+F4");
    ASSERT_TRUE(Session.WaitFor(&s, 20, QuestionShown)) << Describe(s), Keep(s, "question-again");
    ASSERT_TRUE(Session.HoverClick(&s, YesX, YesY, YesHovered)) << Describe(s), Keep(s, "yes");
    EXPECT_EQ(Session.WaitExit(20), 0) << Session.Log();
    EXPECT_EQ(Session.EngineLeaks(), "") << Session.Log();
}

// The pointer rests where the quit question's "はい" comes: the question
// shows it lit under the pointer that never moved, and the first click on it
// ends the program.
TEST_F(PlayTest, TheQuitQuestionUnderARestingPointerQuitsOnTheFirstClick) {
    Shot s;
    ASSERT_TRUE(Session.WaitFor(&s, 30, TitleShown)) << Describe(s), Keep(s, "title");
    Session.Move(YesX, YesY);
    CPlaySession::Pause(0.5);
    Session.Key("alt+F4");
    // (The lit answer has no gold rim: the question's prompt is looked for.)
    ASSERT_TRUE(Session.WaitFor(&s, 20,
                                [](const Shot& t) {
                                    return t.Count(122, 222, 690, 266, White) > 150 &&
                                           YesHovered(t) && !TitleShown(t);
                                }))
        << Describe(s),
        Keep(s, "resting-yes");
    Session.Click(YesX, YesY);
    EXPECT_EQ(Session.WaitExit(20), 0) << Session.Log();
}

// A logout or a service manager ends the program with SIGTERM while a page
// waits for the player: it ends at once through its normal shutdown, with
// exit code 0 and no question that nobody would answer.
TEST_F(PlayTest, SigtermEndsAWaitingGameAtOnceWithoutTheQuestion) {
    Shot s;
    ASSERT_TRUE(Session.WaitFor(&s, 30, TitleShown)) << Describe(s), Keep(s, "title");
    Session.Signal(SIGTERM);
    EXPECT_EQ(Session.WaitExit(10), 0) << Session.Log();
    EXPECT_EQ(Session.EngineLeaks(), "") << Session.Log();
    EXPECT_TRUE(Session.RegistryNamesGame());
}

// The sample's buttons: the body colour of the normal state (HoverBody is
// the hover image's), the slider's orange fill.
bool ButtonBody(int r, int g, int b) {
    return r < 70 && g > 45 && g < 85 && b > 90 && b < 135;
}
bool SliderFill(int r, int g, int b) {
    return r > 190 && g > 115 && g < 185 && b < 100;
}
// The music volume slider at (300, 120), 300 x 16: the columns of its fill.
int MusicFill(const Shot& t) {
    return t.Count(300, 126, 600, 127, SliderFill);
}

TEST_F(PlayTest, TheButtonBarOpensTheConfigurationWhoseSliderStepsAndIsKept) {
    Shot s;
    ASSERT_TRUE(Session.WaitFor(&s, 30, TitleShown)) << Describe(s), Keep(s, "title");

    // The mouse in the bottom-right corner brings the bar out from the right.
    Session.Move(790, 560);
    ASSERT_TRUE(Session.WaitFor(
        &s, 20, [](const Shot& t) { return t.Count(684, 154, 788, 174, ButtonBody) > 1500; }))
        << Describe(s),
        Keep(s, "bar");
    // Over the configuration button it shows its hover image; a click opens
    // the configuration screen with the music volume at 75 %.
    ASSERT_TRUE(Session.HoverClick(&s, BarButtonX, BarButtonY(BarConfig),
                                   [](const Shot& t) { return BarButtonHovered(t, BarConfig); }))
        << Describe(s),
        Keep(s, "hover");
    Session.Move(100, 560);
    ASSERT_TRUE(Session.WaitFor(&s, 20,
                                [](const Shot& t) {
                                    const int fill = MusicFill(t);
                                    return fill >= 222 && fill <= 226;
                                }))
        << MusicFill(s),
        Keep(s, "config");
    // A click near the slider's right end steps it by 4 points; the slider
    // takes it once it shows its hover image.
    ASSERT_TRUE(Session.HoverClick(&s, 585, 128, MusicSliderHovered)) << MusicFill(s),
        Keep(s, "slider-hover");
    Session.Move(100, 560);
    ASSERT_TRUE(Session.WaitFor(&s, 10,
                                [](const Shot& t) {
                                    const int fill = MusicFill(t);
                                    return fill >= 234 && fill <= 238;
                                }))
        << MusicFill(s),
        Keep(s, "stepped");
    // A right click leaves the screen, which keeps the setting.
    Session.RightClick(100, 560);
    ASSERT_TRUE(Session.WaitFor(&s, 20, [this](const Shot&) {
        return Session.RegistryText().find("\"BGMVol\"=dword:0000004f") != std::string::npos;
    })) << Session.RegistryText();
}

TEST_F(PlayTest, TheBarsTitleButtonAsksAndReturnsToTheTitle) {
    Shot s;
    ASSERT_TRUE(Session.WaitFor(&s, 30, TitleShown)) << Describe(s), Keep(s, "title");
    Session.Click(400, 300);
    ASSERT_TRUE(Session.WaitFor(&s, 30, RoomWithAoi)) << Describe(s), Keep(s, "room");

    // The bar's last button asks whether to go back; "はい" goes back.
    Session.Move(790, 560);
    ASSERT_TRUE(Session.WaitFor(
        &s, 20, [](const Shot& t) { return t.Count(684, 346, 788, 366, ButtonBody) > 1500; }))
        << Describe(s),
        Keep(s, "bar-in-room");
    ASSERT_TRUE(Session.HoverClick(&s, BarButtonX, BarButtonY(BarTitle),
                                   [](const Shot& t) { return BarButtonHovered(t, BarTitle); }))
        << Describe(s),
        Keep(s, "bar-title-hover");
    ASSERT_TRUE(Session.WaitFor(&s, 20, QuestionShown)) << Describe(s), Keep(s, "title-question");
    ASSERT_TRUE(Session.HoverClick(&s, YesX, YesY, YesHovered)) << Describe(s), Keep(s, "yes");
    ASSERT_TRUE(Session.WaitFor(&s, 30, TitleShown)) << Describe(s), Keep(s, "back-at-title");
}

} // namespace

namespace {

TEST_F(PlayTest, AGameSavedWithACommentLoadsBackFromTheTitle) {
    Shot s;
    ASSERT_TRUE(Session.WaitFor(&s, 30, TitleShown)) << Describe(s), Keep(s, "title");
    Session.Click(400, 300);
    ASSERT_TRUE(Session.WaitFor(&s, 30, RoomWithAoi)) << Describe(s), Keep(s, "room");

    // The bar's save button opens the save page; a click on the first slot
    // opens its comment, typed and confirmed by a click. (An empty slot has
    // no hovered look: the page's text shows once its opening is over, and
    // from then on the move of the click finds the slot.)
    ASSERT_TRUE(ClickBarButton(BarSave, "bar-save"));
    Session.Move(700, 580);
    ASSERT_TRUE(Session.WaitFor(&s, 20, SlotPageShown)) << Describe(s), Keep(s, "save-page");
    Session.Pause(2.0); // the plates' opening
    Session.Click(300, 116);
    Session.Pause(0.5);
    Session.Type("hill");
    Session.Pause(0.5);
    Session.Click(300, 116);
    const std::string slot = Session.Folder() + "/game/SAVE/Save01.dat";
    for (int i = 0; i < 40 && access(slot.c_str(), R_OK) != 0; ++i) CPlaySession::Pause(0.25);
    ASSERT_EQ(access(slot.c_str(), R_OK), 0) << Session.Log();
    std::string dump;
    ASSERT_EQ(system(("'" BRIVALTE_BINARY_DIR "/tools/savetool' dump '" + slot + "' > '" +
                      Session.Folder() + "/slot.txt'")
                         .c_str()),
              0);
    FILE* f = std::fopen((Session.Folder() + "/slot.txt").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[512];
    while (std::fgets(line, sizeof line, f)) dump += line;
    std::fclose(f);
    EXPECT_NE(dump.find("hill"), std::string::npos) << dump;

    // Back to the game, then to the title through the bar and the question.
    Session.RightClick(400, 300);
    ASSERT_TRUE(Session.WaitFor(&s, 20, RoomWithAoi)) << Describe(s), Keep(s, "back-to-game");
    ASSERT_TRUE(ClickBarButton(BarTitle, "bar-title"));
    ASSERT_TRUE(Session.WaitFor(&s, 20, QuestionShown)) << Describe(s), Keep(s, "title-question");
    ASSERT_TRUE(Session.HoverClick(&s, YesX, YesY, YesHovered)) << Describe(s), Keep(s, "yes");
    ASSERT_TRUE(Session.WaitFor(&s, 30, TitleShown)) << Describe(s), Keep(s, "title-again");

    // The title's load button, the saved slot (its thumbnail turns under
    // the pointer): the saved page comes back.
    ASSERT_TRUE(ClickBarButton(BarLoad, "bar-load"));
    Session.Move(700, 580);
    ASSERT_TRUE(Session.WaitFor(&s, 20, SlotPageShown)) << Describe(s), Keep(s, "load-page");
    Session.Pause(2.0);
    ASSERT_TRUE(Session.Capture(&s));
    const Shot page = s;
    ASSERT_TRUE(Session.HoverClick(&s, 300, 116, Changed{page, 48, 102, 127, 161, 150}))
        << Describe(s),
        Keep(s, "load-slot-hover");
    ASSERT_TRUE(Session.WaitFor(&s, 30, RoomWithAoi)) << Describe(s), Keep(s, "loaded");
}

} // namespace

namespace {

// The system information page: its value lines in green, the first at
// (0, 96) and the memory line at (0, 200).
bool SystemInfoShown(const Shot& t) {
    auto green = [](int r, int g, int b) { return g > 150 && r < 90 && b < 90; };
    return t.Count(0, 96, 800, 122, green) > 80 && t.Count(0, 200, 800, 226, green) > 80 &&
           !TitleShown(t);
}

TEST_F(PlayTest, TheSystemInformationPageOpensFromItsKeyAndClosesOnAClick) {
    Shot s;
    ASSERT_TRUE(Session.WaitFor(&s, 30, TitleShown)) << Describe(s), Keep(s, "title");
    Session.Key("alt+i");
    ASSERT_TRUE(Session.WaitFor(&s, 20, SystemInfoShown)) << Describe(s), Keep(s, "system-info");
    Session.Pause(1.0);
    Session.Click(400, 300);
    ASSERT_TRUE(Session.WaitFor(&s, 20, TitleShown)) << Describe(s), Keep(s, "title-after");
}

} // namespace

namespace {

// The music room of the sample game, opened by a start-up script of the
// test's own: the track list, and a click on a track plays it (its row turns
// to the playing colour).
TEST(MusicRoomPlay, ATrackClickedInTheListPlays) {
    CPlaySession session;
    std::string error;
    ASSERT_TRUE(session.Prepare(&error)) << error;
    ASSERT_EQ(AssembleScriptFile("OpenMusicRoom\nWaitClick\n",
                                 session.Folder() + "/game/Script/Env.bin", 0, &error),
              1)
        << error;
    ASSERT_TRUE(session.Launch(&error)) << error;
    // Rows at (92, 132 + 26 r), 286 wide.
    auto listed = [](const Shot& t) { return t.Count(92, 132, 378, 158, White) > 30; };
    auto playing = [](const Shot& t) {
        return t.Count(92, 132, 378, 158,
                       [](int r, int g, int b) { return r > 150 && g < 80 && b < 80; }) > 30;
    };
    Shot s;
    ASSERT_TRUE(session.WaitFor(&s, 30, listed)) << session.Log(),
        s.Save(std::string(BRIVALTE_BINARY_DIR) + "/e2e-music-room.ppm");
    EXPECT_FALSE(playing(s));
    // The click plays the row that the last frame drew hovered.
    ASSERT_TRUE(
        session.HoverClick(&s, 150, 145, [](const Shot& t) { return MusicRowHovered(t, 0); }))
        << session.Log(),
        s.Save(std::string(BRIVALTE_BINARY_DIR) + "/e2e-music-hover.ppm");
    session.Move(700, 560);
    ASSERT_TRUE(session.WaitFor(&s, 20, playing)) << session.Log(),
        s.Save(std::string(BRIVALTE_BINARY_DIR) + "/e2e-music-playing.ppm");
    session.Signal(SIGTERM);
    EXPECT_EQ(session.WaitExit(10), 0) << session.Log();
}

} // namespace
