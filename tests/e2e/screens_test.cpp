// The sample game's system screens played by the real brivalte binary in a
// real X window: the message history with its voice button, the glossary
// with an opened page, the replay list with a scene's preview, the gallery
// and the viewer panning its tall picture. A boot script of the test's own
// defines the extras as the sample's Env does, unlocks some of them and
// plays two voiced pages with links before the extras menu.
#include "tests/e2e/play_checks.h"
#include "tests/e2e/play_fixture.h"
#include "tools/bsasm/assembler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using namespace look;

// The left panel's page text, (40, 128) onwards.
int PageInk(const Shot& s) {
    return s.Count(40, 128, 440, 420, White);
}
std::string Describe(const Shot& s) {
    char text[300];
    std::snprintf(text, sizeof text,
                  "line ink %d; mark %d; bar 164 %d; title bar %d; rows %d %d; page %d; warm "
                  "preview %d",
                  LineInk(s, 0), MarkShown(s), s.Count(680, 150, 792, 178, Gold),
                  s.Count(40, 30, 760, 86, Gold), ListRowInk(s, 0), ListRowInk(s, 1), PageInk(s),
                  s.Count(40, 128, 424, 416, Warm));
    return text;
}

class ScreensPlayTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(Session.Prepare(&error)) << error;
        ASSERT_EQ(AssembleScriptFile(
                      "SetTextSpeed 40\nClearMessage 1\nGosub \"Extras\", \"define\"\n"
                      "SetFlag 0\nSetFlag 2\nSetFlag 3\nSetFlag 20\n"
                      "SetBackground 0, 0, \"BgNight\"\nTransition 3, 30\n"
                      "SetSpeaker \"葵\"\nPlayVoice 128, 1, \"aoi001\"\n"
                      "ShowMessage \"「~流星群=Gloss:ryuseigun~が見える~丘=Gloss:oka~へ。」\"\n"
                      "WaitClick\n"
                      "SetSpeaker \"陽\"\nPlayVoice 128, 2, \"haru001\"\n"
                      "ShowMessage \"「行こう。」\"\nWaitClick\n"
                      "Gosub \"Extras\", \"menu\"\n",
                      Session.Folder() + "/game/Script/Env.bin", 0, &error),
                  1)
            << error;
        ASSERT_TRUE(Session.Launch(&error)) << error;
    }
    void Keep(const Shot& s, const char* name) {
        s.Save(std::string(BRIVALTE_BINARY_DIR) + "/e2e-screens-" + name + ".ppm");
    }
    // Brings out the game screen's button bar and clicks the button at y.
    void ClickBarButton(int y, const char* name) {
        Shot s;
        Session.Move(780, 520);
        ASSERT_TRUE(Session.WaitFor(&s, 20, [y](const Shot& t) { return BarButtonShown(t, y); }))
            << Describe(s),
            Keep(s, name);
        CPlaySession::Pause(0.8); // the slide ends and the buttons take clicks
        Session.Click(736, y + 14);
    }
    // A click on a list row, a plate or a cell: the pointer rests there first,
    // so that a frame has found what it hovers before the click.
    void ClickAfterHover(int x, int y) {
        Session.Move(x, y);
        CPlaySession::Pause(0.6);
        Session.Click(x, y);
    }
    void WaitGameScreen(const char* name) {
        Shot s;
        ASSERT_TRUE(Session.WaitFor(&s, 20, [](const Shot& t) { return MarkShown(t); }))
            << Describe(s),
            Keep(s, name);
    }
    CPlaySession Session;
};

TEST_F(ScreensPlayTest, HistoryGlossaryReplayGalleryAndViewer) {
    Shot s;
    // The first page, then the second: both voiced, the first with links.
    ASSERT_TRUE(
        Session.WaitFor(&s, 30, [](const Shot& t) { return LineInk(t, 0) > 150 && MarkShown(t); }))
        << Describe(s),
        Keep(s, "page1");
    Session.Click(400, 300);
    CPlaySession::Pause(1.0);
    WaitGameScreen("page2");

    // The message history from the bar's first button: the lines over the
    // darkened scene without the message window, with a voice button beside
    // them (its gold rim left of the window's, x 2-14).
    ClickBarButton(150, "bar-history");
    auto history = [](const Shot& t) {
        return t.Count(90, 369, 500, 489,
                       [](int r, int g, int b) { return r > 150 && g > 150 && b > 150; }) > 150 &&
               t.Count(2, 360, 14, 500, Gold) > 20 && WindowGone(t);
    };
    // The game screen's window slides away first: the screen is steady once
    // the history still shows after its opening.
    ASSERT_TRUE(Session.WaitFor(&s, 20, history)) << Describe(s), Keep(s, "history");
    CPlaySession::Pause(1.2);
    ASSERT_TRUE(Session.WaitFor(&s, 5, history)) << Describe(s), Keep(s, "history-steady");
    // A right click closes it: the page and its mark are back.
    Session.RightClick(400, 300);
    WaitGameScreen("after-history");

    // The glossary from the bar: both words listed; a click on the first
    // opens its page in the left panel.
    ClickBarButton(374, "bar-glossary");
    ASSERT_TRUE(Session.WaitFor(&s, 20,
                                [](const Shot& t) {
                                    return TitleBarShown(t) && ListPanelsInPlace(t) &&
                                           ListRowInk(t, 0) > 40 && ListRowInk(t, 1) > 40;
                                }))
        << Describe(s),
        Keep(s, "glossary");
    EXPECT_LT(ListRowInk(s, 2), 10) << Describe(s), Keep(s, "glossary-rows");
    ClickAfterHover(560, 141);
    ASSERT_TRUE(Session.WaitFor(&s, 10, [](const Shot& t) { return PageInk(t) > 200; }))
        << Describe(s),
        Keep(s, "glossary-page");
    Session.RightClick(400, 300);
    WaitGameScreen("after-glossary");

    // The extras menu: its first plate opens the replay list; the unlocked
    // morning shows its title, the locked night none; a click on the
    // morning shows its preview, the warm room.
    Session.Click(400, 300);
    ASSERT_TRUE(Session.WaitFor(&s, 20,
                                [](const Shot& t) {
                                    return t.Count(30, 50, 600, 66, [](int r, int, int b) {
                                        return b > r + 25 && b > 60;
                                    }) > 4000;
                                }))
        << Describe(s),
        Keep(s, "menu");
    CPlaySession::Pause(1.0);
    ClickAfterHover(300, 88);
    ASSERT_TRUE(Session.WaitFor(&s, 20,
                                [](const Shot& t) {
                                    return TitleBarShown(t) && ListPanelsInPlace(t) &&
                                           ListRowInk(t, 0) > 40;
                                }))
        << Describe(s),
        Keep(s, "replay");
    EXPECT_LT(ListRowInk(s, 1), 10) << "a locked scene shows no title", Keep(s, "replay-rows");
    EXPECT_LT(s.Count(40, 128, 424, 416, Warm), 1000) << "no preview before a selection";
    ClickAfterHover(560, 141);
    ASSERT_TRUE(Session.WaitFor(
        &s, 10, [](const Shot& t) { return t.Count(40, 128, 424, 416, Warm) > 384 * 288 / 2; }))
        << Describe(s),
        Keep(s, "replay-preview");
    Session.RightClick(400, 300);

    // The menu again; its second plate opens the gallery: the room, the
    // tall picture and the day sky unlocked, the night locked.
    ASSERT_TRUE(Session.WaitFor(&s, 20,
                                [](const Shot& t) {
                                    return t.Count(30, 160, 600, 176, [](int r, int, int b) {
                                        return b > r + 25 && b > 60;
                                    }) > 4000;
                                }))
        << Describe(s),
        Keep(s, "menu-again");
    CPlaySession::Pause(1.0);
    ClickAfterHover(300, 198);
    auto gallery = [](const Shot& t) {
        return TitleBarShown(t) && t.Count(112, 110, 192, 170, Warm) > 2400 &&
               t.Count(464, 110, 544, 170, Sky) > 2400 && t.Count(640, 110, 720, 170, Sky) < 100;
    };
    ASSERT_TRUE(Session.WaitFor(&s, 20, gallery)) << Describe(s), Keep(s, "gallery");

    // The tall picture's cell opens the viewer over black: no title bar, no
    // frame bars, the darkest sky at the top (the tiles are brighter). The
    // mouse at the top shows the upper part, whose bottom is still sky; at the
    // bottom it shows the lower part, the hill.
    ClickAfterHover(328, 140);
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
    Session.Move(400, 40);
    ASSERT_TRUE(Session.WaitFor(&s, 20, skyAtBottom)) << Describe(s), Keep(s, "viewer-top");
    CPlaySession::Pause(1.2); // the fade in ends
    ASSERT_TRUE(Session.WaitFor(&s, 5, skyAtBottom)) << Describe(s), Keep(s, "viewer-steady");
    Session.Move(400, 580);
    ASSERT_TRUE(Session.WaitFor(&s, 20, hillAtBottom)) << Describe(s), Keep(s, "viewer-bottom");
    // Its only picture shown, a click returns to the gallery.
    Session.Click(400, 580);
    ASSERT_TRUE(Session.WaitFor(&s, 20, gallery)) << Describe(s), Keep(s, "gallery-again");
    Session.RightClick(400, 300);
    ASSERT_TRUE(Session.WaitFor(&s, 20,
                                [](const Shot& t) {
                                    return t.Count(30, 50, 600, 66, [](int r, int, int b) {
                                        return b > r + 25 && b > 60;
                                    }) > 4000;
                                }))
        << Describe(s),
        Keep(s, "menu-last");
}

} // namespace
