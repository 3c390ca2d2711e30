// Input sequences through the real SDL event path: clicks, Enter, right
// clicks and the Ctrl key driving an assembled script on the real window.
#include "tests/input/input_fixture.h"

#include "input/menu_command.h"
#include "input/mouse_state.h"
#include "platform/shared_int.h"
#include "platform/win32.h"
#include "scene/transition_state.h"
#include "screens/screen_records.h"
#include "script/links.h"
#include "script/scene_state.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "shell/frame_driver.h"
#include "shell/startup.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// Each page sets variable 1 to its number before its text.
const char TwoPages[] = "SetVar 1, 1\n"
                        "ShowMessage \"First page of the story\"\n"
                        "WaitClick\n"
                        "SetVar 1, 2\n"
                        "ShowMessage \"Second page of the story\"\n"
                        "WaitClick\n"
                        "SetVar 1, 3\n"
                        "WaitClick\n";

class ClickSequenceTest : public InputTest {};

// Where the story stands: the page, the wait state and whether the page is
// still being revealed.
struct Where {
    int Page;
    int Wait;
    bool Revealing;
};

std::string Describe(const Where& w) {
    return "page " + std::to_string(w.Page) + " wait " + std::to_string(w.Wait) +
           (w.Revealing ? " revealing" : "");
}

} // namespace

TEST_F(ClickSequenceTest, ClicksEnterAndRightClicksDriveThePages) {
    struct Step {
        const char* What;
        std::function<void(ClickSequenceTest&)> Act;
        Where Want;
    };
    struct Case {
        const char* What;
        std::vector<Step> Steps;
    };
    auto click = [](ClickSequenceTest& t) { t.Click(400, 300); };
    auto enter = [](ClickSequenceTest& t) {
        t.Key(true, SDLK_RETURN);
        t.Key(false, SDLK_RETURN);
    };
    auto right = [](ClickSequenceTest& t) { t.RightClick(400, 300); };
    auto nothing = [](ClickSequenceTest&) {};
    const Case cases[] = {
        {"clicks",
         {{"start", nothing, {1, WaitTimer, true}},
          {"a click cuts the reveal", click, {1, WaitClick, false}},
          {"a second click advances", click, {2, WaitTimer, true}},
          {"cut", click, {2, WaitClick, false}},
          {"the end", click, {3, WaitClick, false}}}},
        {"Enter",
         {{"start", nothing, {1, WaitTimer, true}},
          {"Enter during the reveal does nothing (no click wait)", enter, {1, WaitTimer, true}},
          {"a click cuts it", click, {1, WaitClick, false}},
          {"Enter advances", enter, {2, WaitTimer, true}}}},
        {"right clicks at a page end",
         {{"start", nothing, {1, WaitTimer, true}},
          {"cut", click, {1, WaitClick, false}},
          {"a right click hides the window", right, {1, WaitClick, false}},
          {"a click with the window hidden does not advance", click, {1, WaitClick, false}},
          {"a right click shows it again", right, {1, WaitClick, false}},
          {"a click advances", click, {2, WaitTimer, true}}}},
        {"a click stops skip mode without advancing",
         {{"start", nothing, {1, WaitTimer, true}},
          {"cut", click, {1, WaitClick, false}},
          {"skip on, then a click",
           [](ClickSequenceTest& t) {
               AutoMode = 1;
               t.Click(400, 300);
           },
           {1, WaitClick, false}}}},
    };
    for (const Case& c : cases) {
        SetUp();
        Install(TwoPages);
        for (const Step& s : c.Steps) {
            int hiddenBefore = Scene.Display.MessageWindowShown;
            s.Act(*this);
            Pass();
            PassUntil(s.Want.Wait);
            Where got{VariableTable[1], Script.WaitState,
                      SharedLoad(MessageRun.RevealRemaining) > 0};
            EXPECT_EQ(Describe(got), Describe(s.Want)) << c.What << ": " << s.What;
            if (std::string(s.What).find("right click") != std::string::npos) {
                EXPECT_NE(Scene.Display.MessageWindowShown, hiddenBefore)
                    << c.What << ": " << s.What;
            }
        }
        EXPECT_EQ(AutoMode, 0) << c.What;
        EXPECT_EQ(SkipMode, 0) << c.What;
    }
}

TEST_F(ClickSequenceTest, CtrlHeldThroughATransitionSkipsOnlyAfterThreeTicks) {
    Install("Transition 3, 10\n"
            "SetVar 1, 1\n"
            "ShowMessage \"After the transition\"\n"
            "WaitClick\n"
            "SetVar 1, 2\n"
            "WaitClick\n");
    ASSERT_TRUE(PassUntil(WaitTimer));
    ASSERT_EQ(Transition.Total, 10);
    // Key down and repeats, one tick apart: nothing moves before the third
    // tick has run.
    Key(true, SDLK_LCTRL);
    for (int tick = 0; tick < 3; ++tick) {
        Pass(0);
        EXPECT_EQ(SkipMode, 0) << "after " << tick << " ticks";
        EXPECT_EQ(SharedLoad(Transition.Remaining), 10 - tick) << "after " << tick << " ticks";
        Ticks(1);
        Key(true, SDLK_LCTRL, true);
    }
    Pass(0);
    EXPECT_EQ(SkipMode, 1) << "the repeat after the third tick starts skipping";
    EXPECT_EQ(SharedLoad(Transition.Remaining), 0) << "and cuts the transition";
    // Skipping runs through the page while the key is held.
    for (int i = 0; i < 200 && VariableTable[1] != 2; ++i) {
        Key(true, SDLK_LCTRL, true);
        Pass(1);
    }
    EXPECT_EQ(VariableTable[1], 2) << "held Ctrl skips the page";
    Key(false, SDLK_LCTRL);
    Pass(0);
    EXPECT_EQ(SkipMode, 0) << "released, skipping ends";
}

// The pointer reaches a link and presses in one pass of the loop, before
// any frame drew the hover: the click is still the link's, and the page
// stays. A click beside it then advances.
TEST_F(ClickSequenceTest, AClickOnALinkTheMouseJustReachedStaysOnThePage) {
    Install("ShowMessage \"See ~apple=Gl:apple~ here\"\n"
            "WaitClick\n"
            "SetVar 1, 2\n"
            "WaitClick\n");
    MouseMove(10, 10);
    ASSERT_TRUE(PassUntil(WaitTimer));
    Click(400, 300);
    Pass();
    ASSERT_TRUE(PassUntil(WaitClick));
    Ticks(60);
    Pass();
    ASSERT_GE(PageLinks.Count, 1u);
    const LinkRecord link = PageLinks.Records[0];
    ASSERT_EQ(PageLinks.Hovered, -1);
    const int x = (link.Left + link.Right) / 2, y = (link.Top + link.Bottom) / 2;
    MouseMove(x, y);
    Click(x, y);
    Pass(0);
    EXPECT_EQ(Script.WaitState, WaitClick) << "the click went to the link";
    EXPECT_EQ(PageLinks.Hovered, 0);
    EXPECT_EQ(GlossaryPage.Open, 1) << "the link's page opened";
    // The next click closes the page; the one after it, beside the link,
    // advances.
    MouseMove(x, link.Bottom + 20);
    Click(x, link.Bottom + 20);
    Pass(0);
    EXPECT_EQ(GlossaryPage.Open, 0);
    EXPECT_EQ(Script.WaitState, WaitClick);
    Click(x, link.Bottom + 20);
    Pass(0);
    EXPECT_EQ(Script.WaitState, WaitNone) << "a click beside the link advances";
    EXPECT_EQ(PageLinks.Hovered, -1);
}

TEST_F(ClickSequenceTest, AClickDuringTheNextRevealOpensNoLinkOfThePreviousPage) {
    Install("ShowMessage \"See ~apple=Gl:apple~ here\"\n"
            "WaitClick\n"
            "SetVar 1, 2\n"
            "ShowMessage \"~pear=Gl:pear~ on the second page\"\n"
            "WaitClick\n");
    ASSERT_TRUE(PassUntil(WaitTimer));
    Click(400, 300);
    Pass();
    ASSERT_TRUE(PassUntil(WaitClick));
    ASSERT_GE(PageLinks.Count, 1u);
    const LinkRecord link = PageLinks.Records[0];
    // The window has opened; the mouse rests on the first page's link and
    // the composer sees it.
    Ticks(60);
    Pass();
    MouseMove((link.Left + link.Right) / 2, (link.Top + link.Bottom) / 2);
    Pass();
    ASSERT_EQ(PageLinks.Hovered, 0);
    // A click on it stays on the page (it is the link's) and opens the
    // link's glossary page; the next click only closes the page.
    Click((link.Left + link.Right) / 2, (link.Top + link.Bottom) / 2);
    Pass();
    EXPECT_EQ(Script.WaitState, WaitClick);
    EXPECT_EQ(GlossaryPage.Open, 1);
    Click((link.Left + link.Right) / 2, (link.Top + link.Bottom) / 2);
    Pass();
    EXPECT_EQ(GlossaryPage.Open, 0);
    EXPECT_EQ(Script.WaitState, WaitClick);
    // Ctrl's advance opens no link: on to the second page, mouse still there.
    Key(true, SDLK_LCTRL);
    Key(false, SDLK_LCTRL);
    Pass(1);
    ASSERT_TRUE(PassUntil(WaitTimer));
    ASSERT_EQ(VariableTable[1], 2);
    EXPECT_EQ(PageLinks.Hovered, -1) << "the hovered link went with its page";
    // A click during the new reveal cuts it; no link is opened.
    Click((link.Left + link.Right) / 2, (link.Top + link.Bottom) / 2);
    Pass(0);
    EXPECT_EQ(SharedLoad(MessageRun.RevealRemaining), 0);
    EXPECT_EQ(Script.ClickSkip, 1);
    EXPECT_EQ(GlossaryPage.Open, 0);
}
