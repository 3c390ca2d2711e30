// The message window on a real window: the links and line starts of the
// rendered text, the line-by-line reveal, the click-wait mark, the link glow,
// one composed game frame, and a page of dialogue driven from a script
// through RunFrame.
#include "tests/screens/screens_fixture.h"

#include "graphics/graphics_device.h"
#include "input/mouse_state.h"
#include "platform/shared_int.h"
#include "save/save_slots.h"
#include "screens/frame_composer.h"
#include "screens/message_window.h"
#include "screens/screen_stack.h"
#include "script/choice_state.h"
#include "script/links.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "script/script_state.h"
#include "shell/frame_driver.h"
#include "shell/startup.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int TextLeft = WindowX + 32; // where the text layer's window region lands
constexpr int TextTop = WindowY + 32;
constexpr int RevealUnitDefault = 208; // (400 - 4 * 48) * 32 >> 5

class MessageWindowTest : public ScreensTest {
protected:
    static void SetUpTestSuite() {
        WithDisplay = true;
        ScreensTest::SetUpTestSuite();
    }

    void SetLines(const char* a, const char* b = "", const char* c = "") {
        const char* lines[3] = {a, b, c};
        for (int k = 0; k < 3; ++k) {
            std::memset(Scene.Message.MessageLines[k], 0, MessageLineSize);
            std::strncpy(Scene.Message.MessageLines[k], lines[k], MessageLineSize - 1);
            Scene.Message.RevealWidths[k] =
                static_cast<int>(std::strlen(lines[k])) * 13 * RevealUnitDefault;
        }
    }
    // A steady game screen with its window open on the given page.
    void ShowPage(int total, int remaining) {
        Scene.Display.MessageWindowShown = 1;
        Scene.Display.MessageTextShown = 1;
        AnimationPhases.Screen = 1;
        SharedStore(AnimationTimers.Screen, 0);
        SharedStore(MessageRun.RevealTotal, total);
        SharedStore(MessageRun.RevealRemaining, remaining);
        TextLayerDirty = 1;
    }
    std::vector<DWORD> Compose() {
        EXPECT_EQ(DrawFrame(), 0);
        return ReadBack();
    }
    static int LineBand(int k) { return TextTop + 26 * k; }
    int LastColumn(const std::vector<DWORD>& f, int k) {
        return LastTextColumn(f, TextLeft, LineBand(k), TextLeft + 672, LineBand(k) + 26);
    }
};

struct LinkCase {
    const char* Name;
    const char* Lines[3];
    int Count;
    int Record; // the record checked
    LinkRecord Want;
};

TEST_F(MessageWindowTest, LinksGetTheirRectangleWordAndTarget) {
    // Text starts at WindowX + 24 (panel 2 plus 16, plus 8), 13 pixels a
    // byte, 26 a double-byte character; a rectangle is the text-layer place
    // moved 32 right and down, 26 high.
    const LinkCase cases[] = {
        {"plain", {"~w=f:l~", "", ""}, 1, 0, {88, 472, 101, 498, "w", "f", "l"}},
        {"after text", {"ab~cd=F:L~", "", ""}, 1, 0, {114, 472, 140, 498, "cd", "F", "L"}},
        {"second line", {"x", "~w=f:l~", ""}, 1, 0, {88, 498, 101, 524, "w", "f", "l"}},
        // 「 hangs 24 pixels into the margin: the link after it starts at 32 - 8 + 40 + 26.
        {"after a bracket", {"\x81\x75~w=f:l~", "", ""}, 1, 0, {90, 472, 103, 498, "w", "f", "l"}},
        {"after a paren", {"\x81\x69~w=f:l~", "", ""}, 1, 0, {90, 472, 103, 498, "w", "f", "l"}},
        // ( hangs 8 pixels: 32 + 8 + 40 + 13.
        {"after (", {"(~w=f:l~", "", ""}, 1, 0, {93, 472, 106, 498, "w", "f", "l"}},
        // 語 is one double-byte character of the word.
        {"kanji word",
         {"~\x8C\xEA=file:label~", "", ""},
         1,
         0,
         {88, 472, 114, 498, "\x8C\xEA", "file", "label"}},
        // A file longer than 7 bytes keeps 7.
        {"long file", {"~w=abcdefghij:l~", "", ""}, 1, 0, {88, 472, 101, 498, "w", "abcdefg", "l"}},
        // Closed before the target or the label: counted, cleared.
        {"no target", {"~w~ x", "", ""}, 1, 0, {0, 0, 0, 0, "", "", ""}},
        {"no label", {"~w=f~", "", ""}, 1, 0, {0, 0, 0, 0, "", "", ""}},
        // A word split over two lines: two records, both with the whole word
        // and the target.
        {"split first", {"ab~cd", "ef=F:L~", ""}, 2, 0, {114, 472, 140, 498, "cdef", "F", "L"}},
        {"split second", {"ab~cd", "ef=F:L~", ""}, 2, 1, {88, 498, 114, 524, "cdef", "F", "L"}},
        // Nine links on a page record eight.
        {"nine links",
         {"~a=f:1~~b=f:2~~c=f:3~", "~d=f:4~~e=f:5~~f=f:6~", "~g=f:7~~h=f:8~~i=f:9~"},
         8,
         7,
         {101, 524, 114, 550, "h", "f", "8"}},
        // A lead byte cut by the line's end stops the walk.
        {"cut lead byte", {"~w=f:l~\x82", "", ""}, 1, 0, {88, 472, 101, 498, "w", "f", "l"}},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SetLines(c.Lines[0], c.Lines[1], c.Lines[2]);
        std::memset(&PageLinks, 0x5A, sizeof(PageLinks));
        RenderMessageText();
        ASSERT_EQ(PageLinks.Count, static_cast<std::uint32_t>(c.Count));
        const LinkRecord& r = PageLinks.Records[c.Record];
        EXPECT_EQ(r.Left, c.Want.Left);
        EXPECT_EQ(r.Top, c.Want.Top);
        EXPECT_EQ(r.Right, c.Want.Right);
        EXPECT_EQ(r.Bottom, c.Want.Bottom);
        EXPECT_STREQ(r.Word, c.Want.Word);
        EXPECT_STREQ(r.File, c.Want.File);
        EXPECT_STREQ(r.Label, c.Want.Label);
    }
}

TEST_F(MessageWindowTest, HoverFindsOnlyLiveLinksAndGlows) {
    SetLines("~w~ ~word=f:l~");
    RenderMessageText();
    ASSERT_EQ(PageLinks.Count, 2u);
    const LinkRecord& live = PageLinks.Records[1];
    struct {
        int X, Y, Want;
    } points[] = {
        {0, 0, -1},                       // the cleared record's empty rectangle
        {live.Left, 485, -1},             // edges are outside
        {live.Left + 1, live.Top + 1, 1}, //
        {live.Right - 1, live.Bottom - 1, 1},
        {live.Right, 485, -1},
        {live.Left + 5, live.Bottom, -1},
    };
    for (auto& p : points) {
        DrawLinkHoverAt(p.X, p.Y);
        EXPECT_EQ(PageLinks.Hovered, p.Want) << p.X << "," << p.Y;
    }
    // While the reveal runs the hover is not looked at.
    SharedStore(MessageRun.RevealRemaining, 10);
    PageLinks.Hovered = 7;
    DrawLinkHoverAt(live.Left + 2, live.Top + 2);
    EXPECT_EQ(PageLinks.Hovered, 7);
    SharedStore(MessageRun.RevealRemaining, 0);

    // The glow: pink, alpha 64 at tick 0 rising to 127 at tick 63.
    ASSERT_EQ(DrawFrame(), 0); // sets the camera
    int level[2];
    for (int i = 0; i < 2; ++i) {
        SharedStore(TickCount, i == 0 ? 0 : 63);
        Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        ASSERT_GE(Device->BeginScene(), 0);
        DrawLinkHoverAt(live.Left + 2, live.Top + 2);
        Device->EndScene();
        std::vector<DWORD> f = ReadBack();
        DWORD inside = PixelAt(f, live.Left + 3, live.Top + 3);
        EXPECT_EQ(PixelAt(f, live.Left - 2, live.Top + 3), 0u);
        int r = (inside >> 16) & 0xFF, g = (inside >> 8) & 0xFF, b = inside & 0xFF;
        EXPECT_NEAR(r, b, 2);
        EXPECT_NEAR(g * 2, r, 4);
        level[i] = r;
    }
    EXPECT_NEAR(level[0], 64, 3);
    EXPECT_NEAR(level[1], 127, 3);
}

TEST_F(MessageWindowTest, PageEndRecordsASplitLinkOnce) {
    Install("ShowMessage \"ab~cd\\nef=Gl:fruit~ more\"\nWaitClick\n"
            "ShowMessage \"again ~cdef=Gl:fruit~\"\nWaitClick\n");
    RunUntilWait();
    ASSERT_EQ(Script.WaitState, WaitTimer);
    RenderMessageText(); // what the composer does on the next frame
    EXPECT_EQ(PageLinks.Count, 2u);
    SharedStore(MessageRun.RevealRemaining, 0);
    Script.WaitState = WaitNone;
    RunUntilWait();
    ASSERT_EQ(Script.WaitState, WaitClick);
    EXPECT_STREQ(GlossaryTable[0].Word, "cdef");
    EXPECT_STREQ(GlossaryTable[0].File, "Gl");
    EXPECT_STREQ(GlossaryTable[0].Label, "fruit");
    EXPECT_EQ(GlossaryTable[1].Label[0], 0);
    // The same link on a later page adds nothing.
    Script.WaitState = WaitNone;
    RunUntilWait();
    RenderMessageText();
    SharedStore(MessageRun.RevealRemaining, 0);
    Script.WaitState = WaitNone;
    RunUntilWait();
    EXPECT_EQ(GlossaryTable[1].Label[0], 0);
}

TEST_F(MessageWindowTest, AFullGlossaryDropsNewLinks) {
    for (int i = 0; i < GlossaryTableSize; ++i) {
        std::strcpy(GlossaryTable[i].File, "Gl");
        std::snprintf(GlossaryTable[i].Label, LinkLabelSize, "term%d", i);
    }
    Install("ShowMessage \"a ~new=Gl:other~\"\nWaitClick\n");
    RunUntilWait();
    RenderMessageText();
    ASSERT_EQ(PageLinks.Count, 1u);
    SharedStore(MessageRun.RevealRemaining, 0);
    Script.WaitState = WaitNone;
    int writes = SaveCalls.WriteSaveFile;
    RunUntilWait();
    ASSERT_EQ(Script.WaitState, WaitClick);
    EXPECT_EQ(SaveCalls.WriteSaveFile, writes);
    EXPECT_STREQ(GlossaryTable[GlossaryTableSize - 1].Label, "term1023");
}

TEST_F(MessageWindowTest, LineStartsHangOpeningBrackets) {
    // The ink of the same word starts 24 pixels further left behind 「 than
    // an ordinary line would put it, 8 pixels behind (.
    struct {
        const char* Line;
        int Shift; // where "A" starts relative to an ordinary line's first character
    } cases[] = {{"A", 0},
                 {"\x81\x75"
                  "A",
                  -24 + 26},
                 {"(A", -8 + 13}};
    int base = -1;
    for (auto& c : cases) {
        SetLines(c.Line);
        ShowPage(0, 0);
        std::vector<DWORD> f = Compose();
        // The first bright column of the last character: scan from the right
        // edge of the band for the last character's ink.
        int last = LastColumn(f, 0);
        ASSERT_GE(last, 0) << c.Line;
        if (base < 0) base = last;
        EXPECT_EQ(last - base, c.Shift) << c.Line;
    }
}

struct RevealCase {
    const char* Name;
    const char* Lines[3];
    int LinesInUse;
    int Remaining;  // the total is LinesInUse reveal units
    int LastMin[3]; // rightmost text column per line band, -1 for none
    int LastMax[3];
    int WantRemaining;
};

TEST_F(MessageWindowTest, RevealRunsLineByLine) {
    const int e = RevealUnitDefault;
    const char* long40 = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"; // 520 pixels
    // A full line of 40 ends at TextLeft + 24 + 520 = 608 (less the glyph's
    // own right bearing).
    const RevealCase cases[] = {
        // A quarter of line 0's time: 168 of 672 pixels, with the soft edge.
        {"quarter",
         {long40, long40, long40},
         3,
         3 * e - e / 4,
         {TextLeft + 150, -1, -1},
         {TextLeft + 168 + 26, -1, -1},
         3 * e - e / 4},
        // A quarter into line 1: line 0 whole.
        {"line 1",
         {long40, long40, long40},
         3,
         3 * e - e - e / 4,
         {590, TextLeft + 150, -1},
         {608, TextLeft + 168 + 26, -1},
         3 * e - e - e / 4},
        // Line 0 is shorter than its time: once passed, the next starts at once.
        {"short line",
         {"AAAAA", long40, long40},
         3,
         3 * e - e / 4,
         {140, -1, -1},
         {154, TextLeft + 26, -1},
         2 * e},
        // A cut reveal shows everything.
        {"cut", {long40, long40, long40}, 3, 0, {590, 590, 590}, {608, 608, 608}, 0},
        // A one-line page reveals over its one line.
        {"one line",
         {long40, "", ""},
         1,
         e / 2,
         {TextLeft + 318, -1, -1},
         {TextLeft + 336 + 26, -1, -1},
         e / 2},
    };
    for (const RevealCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SetLines(c.Lines[0], c.Lines[1], c.Lines[2]);
        Scene.Message.LinesInUse = c.LinesInUse;
        ShowPage(c.LinesInUse * e, c.Remaining);
        std::vector<DWORD> f = Compose();
        for (int k = 0; k < 3; ++k) {
            int last = LastColumn(f, k);
            if (c.LastMax[k] < 0) {
                EXPECT_EQ(last, -1) << "line " << k;
            } else {
                EXPECT_GE(last, c.LastMin[k]) << "line " << k;
                EXPECT_LE(last, c.LastMax[k]) << "line " << k;
            }
        }
        EXPECT_EQ(MessageRun.RevealRemaining, c.WantRemaining);
    }
}

TEST_F(MessageWindowTest, HidingTheWindowEndsTheReveal) {
    SetLines("Hidden text");
    ShowPage(208, 150);
    Scene.Display.MessageWindowShown = 0;
    std::vector<DWORD> f = Compose();
    EXPECT_EQ(MessageRun.RevealRemaining, 0);
    EXPECT_EQ(LastColumn(f, 0), -1);
    EXPECT_EQ(AnimationPhases.Screen, 0); // its closing began
    EXPECT_EQ(AnimationTimers.Screen, 50);
}

TEST_F(MessageWindowTest, ComposedGameFrame) {
    SetLines("Hello");
    std::strcpy(Scene.Message.SpeakerName, "Aki");
    Scene.Display.SpeakerPlateShown = 1;
    ShowPage(0, 0);
    Script.ClickWait = 1;
    SharedStore(TickCount, 32); // the mark's frame 4, facing the viewer
    std::vector<DWORD> f = Compose();
    // The window at its place, the plate above it.
    EXPECT_GT(
        CountColour(f, WindowX, WindowY + 100, WindowX + WindowW, WindowY + WindowH, WindowColour),
        WindowW * 25);
    EXPECT_EQ(PixelAt(f, WindowX - 2, WindowY + 60), 0u);
    EXPECT_EQ(PixelAt(f, WindowX + 10, WindowY - 45), 0u);
    EXPECT_GT(
        CountColour(f, PlateX + PlateW - 20, PlateY, PlateX + PlateW, PlateY + PlateH, PlateColour),
        20 * PlateH * 9 / 10);
    // The text copied from the text layer, the name centred in its plate.
    EXPECT_GE(LastColumn(f, 0), TextLeft + 24);
    EXPECT_LE(LastColumn(f, 0), TextLeft + 24 + 65);
    EXPECT_EQ(LastColumn(f, 1), -1);
    EXPECT_EQ(HasTextPixels(f, PlateX, PlateY + 4, PlateX + 60, PlateY + 36), 1);
    EXPECT_EQ(HasTextPixels(f, PlateX + 60, PlateY, PlateX + PlateW, PlateY + PlateH), 0);
    // The wait mark right of the text, at window left + 672, top + 28.
    int mark = CountColour(f, WindowX + 672, WindowY + 28, WindowX + 672 + MarkSize,
                           WindowY + 28 + MarkSize, MarkColour);
    EXPECT_GT(mark, MarkSize * MarkSize * 8 / 10);
}

TEST_F(MessageWindowTest, WaitMarkOnlyOnceTheRevealHasEnded) {
    struct {
        const char* Name;
        int ClickWait, Remaining, Skip, Opening, EmptyInput, Want;
    } cases[] = {
        {"shown", 1, 0, 0, 0, 0, 1},       {"no click wait", 0, 0, 0, 0, 0, 0},
        {"revealing", 1, 150, 0, 0, 0, 0}, {"skip mode", 1, 0, 1, 0, 0, 0},
        {"opening", 1, 0, 0, 1, 0, 0},     {"empty text input", 1, 0, 0, 0, 1, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        // A line long enough for the reveal to be still running.
        SetLines("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
        ShowPage(c.Remaining ? 208 : 0, c.Remaining);
        Script.ClickWait = c.ClickWait;
        SkipMode = c.Skip;
        if (c.Opening) AnimationPhases.Screen = 0;
        StringInput.Active = c.EmptyInput;
        StringInput.Buffer[0] = 0;
        SharedStore(TickCount, 32);
        std::vector<DWORD> f = Compose();
        int mark = CountColour(f, WindowX + 672, WindowY + 28, WindowX + 672 + MarkSize,
                               WindowY + 28 + MarkSize, MarkColour);
        EXPECT_EQ(mark > 100, c.Want == 1) << mark;
        StringInput.Active = 0;
    }
}

TEST_F(MessageWindowTest, LinkGlowAndCursorFollowTheMouse) {
    SetLines("~wordword=f:l~");
    ShowPage(0, 0);
    Script.ClickWait = 1;
    RenderMessageText();
    ASSERT_EQ(PageLinks.Count, 1u);
    const LinkRecord r = PageLinks.Records[0];
    MouseState.X = r.Left + 2;
    MouseState.Y = r.Top + 2;
    MouseState.CursorHidden = 1;
    SharedStore(TickCount, 0); // cursor frame 0
    TextLayerDirty = 1;
    std::vector<DWORD> f = Compose();
    EXPECT_EQ(PageLinks.Hovered, 0);
    // Pink over the link, away from the cursor.
    int pink = 0;
    for (int y = r.Top + 19; y < r.Bottom; ++y)
        for (int x = r.Left + 19; x < r.Right; ++x) {
            DWORD p = PixelAt(f, x, y);
            int red = (p >> 16) & 0xFF, green = (p >> 8) & 0xFF, blue = p & 0xFF;
            pink += red > green + 20 && blue > green + 20;
        }
    EXPECT_GT(pink, 100);
    // The cursor's first frame (the red corner of the system sheet) at the mouse.
    EXPECT_GT(CountColour(f, MouseState.X, MouseState.Y, MouseState.X + 16, MouseState.Y + 16,
                          MarkColour),
              16 * 16 * 8 / 10);
    // Off the link: no glow, nothing hovered.
    MouseState.X = 5;
    MouseState.Y = 5;
    f = Compose();
    EXPECT_EQ(PageLinks.Hovered, -1);
    EXPECT_GT(CountColour(f, 5, 5, 21, 21, MarkColour), 16 * 16 * 8 / 10);
    MouseState.CursorHidden = 0;
    f = Compose();
    EXPECT_EQ(CountColour(f, 5, 5, 21, 21, MarkColour), 0);
}

TEST_F(MessageWindowTest, TextObjectsShowTheirStringsWhereTheScriptPutThem) {
    Install("SetString 3 \"Object\"\nPlaceTextObject 5 300 100 3\nWaitClick\n"
            "PlaceTextObject 5 300 100 -1\nWaitClick\n");
    RunUntilWait();
    SetLines("Hello");
    ShowPage(0, 0);
    std::vector<DWORD> f = Compose();
    EXPECT_EQ(HasTextPixels(f, 300, 100, 400, 126), 1);
    EXPECT_EQ(HasTextPixels(f, 0, 0, 800, 99), 0);
    EXPECT_EQ(HasTextPixels(f, 0, 127, 800, 400), 0);
    // Switched off, the free-text layer is rendered again without it.
    Script.WaitState = WaitNone;
    RunUntilWait();
    ASSERT_EQ(TextLayerDirty, 1);
    f = Compose();
    EXPECT_EQ(HasTextPixels(f, 0, 0, 800, 400), 0);
}

TEST_F(MessageWindowTest, DialoguePageFromAScriptThroughRunFrame) {
    Install("SetSpeaker \"Aki\"\nShowMessage \"Hello there\"\nWaitClick\n");
    // Passes of the frame driver with the tick run by hand, until the page
    // waits for the click and the window has finished opening.
    int passes = 0;
    for (; passes < 2000; ++passes) {
        RunFrame();
        if (Script.WaitState == WaitClick && Script.ClickWait == 1 &&
            SharedLoad(AnimationTimers.Screen) == 0 && AnimationPhases.Screen == 1)
            break;
        if (Script.WaitState != WaitNone) OnTimerTick();
    }
    ASSERT_LT(passes, 2000);
    SharedStore(TickCount, 32);
    RunFrame();
    std::vector<DWORD> f = ReadBack();
    EXPECT_GE(LastColumn(f, 0), TextLeft + 24 + 100); // "Hello there", 143 pixels
    EXPECT_EQ(HasTextPixels(f, PlateX, PlateY + 4, PlateX + 60, PlateY + 36), 1);
    int mark = CountColour(f, WindowX + 672, WindowY + 28, WindowX + 672 + MarkSize,
                           WindowY + 28 + MarkSize, MarkColour);
    EXPECT_GT(mark, MarkSize * MarkSize * 8 / 10);
}

} // namespace
