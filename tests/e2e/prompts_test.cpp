// The sample game's prompts played by the real brivalte binary in a real X
// window: the name input with its box and mode indicator, the typed name in
// the next line, the three choice plates that go and come back with the
// window and take a click, and the yes/no dialog. The boot script is
// replaced by one that goes straight to them.
#include "tests/e2e/play_fixture.h"
#include "tools/bsasm/assembler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

constexpr int TextLeft = 72, TextRight = 760;
constexpr int FirstLineTop = 464;

bool White(int r, int g, int b) {
    return r > 200 && g > 200 && b > 200;
}
bool Grey(int r, int g, int b) {
    return r > 150 && g > 150 && b > 150 && r < 230;
}
bool Glass(int r, int, int b) {
    return b > r + 25 && b > 60;
}
bool Blue(int r, int g, int b) {
    return b > r + 60 && b > g + 60;
}

bool MarkShown(const Shot& s) {
    return s.Count(670, 442, 706, 478,
                   [](int r, int g, int b) { return r > 200 && g > 60 && b < 120; }) > 12;
}
int LineInk(const Shot& s) {
    return s.Count(TextLeft, FirstLineTop, TextRight, FirstLineTop + 26, White);
}
// Panel 7 of the sample layout: the input box and the dialog, at (150, 200).
bool BoxShown(const Shot& s) {
    return s.Count(170, 210, 630, 226, Glass) > 460 * 16 / 2;
}
// The plates, panels 4-6, at (16, 40 + 110 i), 600 x 96.
int PlatesShown(const Shot& s) {
    int n = 0;
    for (int i = 0; i < 3; ++i) n += s.Count(30, 50 + 110 * i, 600, 66 + 110 * i, Glass) > 4000;
    return n;
}

std::string Describe(const Shot& s) {
    char text[200];
    std::snprintf(text, sizeof text, "line ink %d; box %d; plates %d; indicator %d; mark %d",
                  LineInk(s), s.Count(170, 210, 630, 226, Glass), PlatesShown(s),
                  s.Count(760, 573, 799, 599, Blue), MarkShown(s));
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
        Session.WaitFor(&s, 30, [](const Shot& t) { return LineInk(t) > 150 && MarkShown(t); }))
        << Describe(s),
        Keep(s, "first");

    // The name input: the box over the scene and the mode indicator in the
    // bottom right corner.
    Session.Click(400, 500);
    ASSERT_TRUE(Session.WaitFor(
        &s, 20,
        [](const Shot& t) { return BoxShown(t) && t.Count(760, 573, 799, 599, Blue) > 300; }))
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
                                    return !BoxShown(t) && t.Count(760, 573, 799, 599, Blue) < 50 &&
                                           LineInk(t) > 150 && MarkShown(t);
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
        &s, 20, [](const Shot& t) { return PlatesShown(t) == 0 && LineInk(t) < 10; }))
        << Describe(s),
        Keep(s, "hidden");
    Session.RightClick(400, 500);
    ASSERT_TRUE(Session.WaitFor(&s, 20, [](const Shot& t) { return PlatesShown(t) == 3; }))
        << Describe(s),
        Keep(s, "again");

    // The mouse over the third plate turns its row red; a click takes it.
    Session.Click(300, 300);
    ASSERT_TRUE(Session.WaitFor(
        &s, 20,
        [](const Shot& t) { return PlatesShown(t) == 0 && LineInk(t) > 60 && MarkShown(t); }))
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
    Session.Click(576, 306);
    ASSERT_TRUE(Session.WaitFor(&s, 20,
                                [](const Shot& t) {
                                    return !BoxShown(t) && LineInk(t) > 150 && MarkShown(t) &&
                                           t.Count(430, FirstLineTop, 490, FirstLineTop + 26,
                                                   White) > 20;
                                }))
        << Describe(s),
        Keep(s, "answered");
}

} // namespace
