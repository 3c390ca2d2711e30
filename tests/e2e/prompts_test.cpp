// The sample game's prompts played by the real brivalte binary in a real X
// window: the name input with its box and mode indicator, the typed name in
// the next line, the three choice plates that go and come back with the
// window and take a click, and the yes/no dialog. The boot script is
// replaced by one that goes straight to them.
#include "tests/e2e/play_checks.h"
#include "tests/e2e/play_fixture.h"
#include "tools/bsasm/assembler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using namespace look;

bool Grey(int r, int g, int b) {
    return r > 150 && g > 150 && b > 150 && r < 230;
}

std::string Describe(const Shot& s) {
    char text[200];
    std::snprintf(text, sizeof text, "line ink %d; box %d; plates %d; indicator %d; mark %d",
                  LineInk(s, 0), s.Count(170, 210, 630, 226, Glass), PlatesShown(s),
                  IndicatorInk(s), MarkShown(s));
    return text;
}

class PromptsPlayTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(Session.Prepare(&error)) << error;
        ASSERT_EQ(AssembleScriptFile("SetTextSpeed 40\nClearMessage 1\n"
                                     "SetBackground 0, 0, \"BgNight\"\nTransition 3, 30\n"
                                     "Gosub \"Wish\", \"\"\n"
                                     "ShowMessage \"おしまい\"\nWaitClick\n",
                                     Session.Folder() + "/game/Script/Env.bin", 0, &error),
                  1)
            << error;
        ASSERT_TRUE(Session.Launch(&error)) << error;
    }
    void Keep(const Shot& s, const char* name) {
        s.Save(std::string(BRIVALTE_BINARY_DIR) + "/e2e-prompts-" + name + ".ppm");
    }
    CPlaySession Session;
};

TEST_F(PromptsPlayTest, NameWishAndQuestion) {
    Shot s;
    ASSERT_TRUE(
        Session.WaitFor(&s, 30, [](const Shot& t) { return LineInk(t, 0) > 150 && MarkShown(t); }))
        << Describe(s),
        Keep(s, "first");

    // The name input: the box over the scene and the mode indicator in the
    // bottom right corner.
    Session.Click(400, 500);
    ASSERT_TRUE(
        Session.WaitFor(&s, 20, [](const Shot& t) { return BoxShown(t) && IndicatorInk(t) > 300; }))
        << Describe(s),
        Keep(s, "input");
    Session.Type("Sora");
    ASSERT_TRUE(Session.WaitFor(
        &s, 20, [](const Shot& t) { return t.Count(182, 232, 260, 264, White) > 60; }))
        << Describe(s),
        Keep(s, "typed");

    // A click in the message window takes the name: the next line says it.
    Session.Click(400, 500);
    ASSERT_TRUE(Session.WaitFor(&s, 20,
                                [](const Shot& t) {
                                    return !BoxShown(t) && IndicatorInk(t) < 50 &&
                                           LineInk(t, 0) > 150 && MarkShown(t);
                                }))
        << Describe(s),
        Keep(s, "named");

    // The wish: three plates with their rows.
    Session.Click(400, 500);
    ASSERT_TRUE(Session.WaitFor(
        &s, 20,
        [](const Shot& t) { return PlatesShown(t) == 3 && t.Count(48, 72, 600, 104, Grey) > 100; }))
        << Describe(s),
        Keep(s, "plates");

    // A right click hides the window: the plates slide out with it; the
    // next one brings both back. (Answering needs the hover test of the
    // plates.)
    Session.RightClick(400, 500);
    ASSERT_TRUE(Session.WaitFor(
        &s, 20, [](const Shot& t) { return PlatesShown(t) == 0 && LineInk(t, 0) < 10; }))
        << Describe(s),
        Keep(s, "hidden");
    Session.RightClick(400, 500);
    ASSERT_TRUE(Session.WaitFor(&s, 20, [](const Shot& t) { return PlatesShown(t) == 3; }))
        << Describe(s),
        Keep(s, "again");

    // The mouse over the third plate turns its row red; a click takes it.
    ASSERT_TRUE(
        Session.HoverClick(&s, 300, 300, [](const Shot& t) { return ChoiceRowRed(t, 2) > 50; }))
        << Describe(s),
        Keep(s, "third-hover");
    ASSERT_TRUE(Session.WaitFor(
        &s, 20,
        [](const Shot& t) { return PlatesShown(t) == 0 && LineInk(t, 0) > 60 && MarkShown(t); }))
        << Describe(s),
        Keep(s, "secret");

    // The question: the dialog panel with both answers; a click on the
    // second answers no.
    Session.Click(400, 500);
    ASSERT_TRUE(Session.WaitFor(
        &s, 20,
        [](const Shot& t) { return BoxShown(t) && t.Count(520, 264, 632, 320, White) > 40; }))
        << Describe(s),
        Keep(s, "dialog");
    // The no branch's line is the longer one: it reaches past x = 430.
    ASSERT_TRUE(Session.HoverClick(&s, DialogX, DialogNoY,
                                   [](const Shot& t) { return DialogAnswerHovered(t, DialogNoY); }))
        << Describe(s),
        Keep(s, "no-hover");
    ASSERT_TRUE(Session.WaitFor(&s, 20,
                                [](const Shot& t) {
                                    return !BoxShown(t) && LineInk(t, 0) > 150 && MarkShown(t) &&
                                           t.Count(430, LineTop(0), 490, LineTop(0) + 26, White) >
                                               20;
                                }))
        << Describe(s),
        Keep(s, "answered");
}

} // namespace
