// The prompts over the game screen on a real window: the plates' staggered
// slide, dimmed and missing plates, the dialog panel with its answer images
// and its slide out, the input box's caret, the mode indicator, and the
// image-map choice's reloaded background.
#include "tests/screens/screens_fixture.h"

#include "graphics/graphics_device.h"
#include "graphics/texture.h"
#include "input/mouse_state.h"
#include "input/text_input.h"
#include "platform/imm.h"
#include "platform/shared_int.h"
#include "scene/scene_layers.h"
#include "screens/choice_plates.h"
#include "screens/frame_composer.h"
#include "screens/screen_stack.h"
#include "script/choice_state.h"
#include "script/interpreter.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "script/script_state.h"
#include "shell/frame_driver.h"
#include "shell/main_window.h"
#include "shell/system_layout.h"
#include "shell/system_textures.h"
#include "tools/sdlayout/layout_text.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The plates (panels 4-6) and the dialog panel (7) of this game.
constexpr int PlateLeft = 100;
constexpr int PlateTop[3] = {100, 160, 220};
constexpr int PlateWidth = 300;
constexpr int PlateHeight = 40;
constexpr int DialogX = 200, DialogY = 300, DialogW = 400, DialogH = 120;
constexpr DWORD PlateRgb = 0x00C000;
constexpr DWORD DialogRgb = 0x0000C0;
constexpr DWORD AnswerRgb = 0xC0C000; // the answer images, rows 120 on of Frame3
constexpr DWORD HoverRgb = 0xC000C0;
constexpr DWORD PressedRgb = 0x00C0C0;

std::string Layout() {
    std::string text = "cursors\nframe 0 0 16 16\nmarks\n";
    for (int i = 0; i < 32; ++i) text += "mark 0 0 16 16 0 0\n";
    // Definitions 0-5 belong to no screen; 6 and 7 are the dialog's answers.
    text += "buttons\n";
    for (int i = 0; i < 6; ++i) text += "button owner=200 texture=0 normal=0,0,1,1\n";
    // Draw positions are relative to the button's place, the pressed part
    // takes the hit area's size.
    text += "button owner=200 texture=3 normal=0,120,60,20 at=260,340 hit=0,0,60,20 "
            "hover=60,120,60,20 draw=0,40 pressed=120,120\n";
    text += "button owner=200 texture=3 normal=0,120,60,20 at=260,340 hit=140,40,60,20 "
            "hover=60,120,60,20 draw=140,40 pressed=120,120\n";
    text += "panels\n";
    char line[160];
    for (int k = 0; k < 9; ++k) {
        if (k == 2)
            std::snprintf(line, sizeof line, "panel id=2 texture=0 source=0,0,%d,%d at=%d,%d\n",
                          WindowW, WindowH, WindowX, WindowY);
        else if (k == 8)
            std::snprintf(line, sizeof line, "panel id=8 texture=1 source=0,0,%d,%d at=%d,%d\n",
                          PlateW, PlateH, PlateX, PlateY);
        else if (k >= 4 && k <= 6)
            std::snprintf(line, sizeof line, "panel id=%d texture=2 source=0,0,%d,%d at=%d,%d\n", k,
                          PlateWidth, PlateHeight, PlateLeft, PlateTop[k - 4]);
        else if (k == 7)
            std::snprintf(line, sizeof line, "panel id=7 texture=3 source=0,0,%d,%d at=%d,%d\n",
                          DialogW, DialogH, DialogX, DialogY);
        else
            std::snprintf(line, sizeof line, "panel id=%d texture=2 source=0,0,0,0 at=0,0\n", k);
        text += line;
    }
    return text;
}

// Pixels of the rectangle whose colour is a dimmed or full form of rgb: each
// channel of rgb that is 0 stays below 16, the others above min.
int CountShade(const std::vector<DWORD>& f, int left, int top, int right, int bottom, DWORD rgb,
               int min) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            DWORD p = PixelAt(f, x, y);
            bool ok = true;
            for (int shift : {16, 8, 0}) {
                int want = (rgb >> shift) & 0xFF, got = (p >> shift) & 0xFF;
                if (want == 0 ? got >= 16 : got <= min) ok = false;
            }
            n += ok;
        }
    return n;
}

class ChoicePlatesTest : public ScreensTest {
protected:
    static void SetUpTestSuite() {
        WithDisplay = true;
        ScreensTest::SetUpTestSuite();
        std::vector<unsigned char> layout;
        std::string error;
        ASSERT_EQ(BuildSystemLayout(Layout(), layout, error), 1) << error;
        WriteFile(Root + "/SYSTEM/System.Dat", layout);
        WritePicture(Root + "/SYSTEM/Frame2.Mrl", PlateWidth, PlateHeight,
                     {{0, PlateHeight, 0, PlateWidth, PlateRgb}});
        WritePicture(Root + "/SYSTEM/Frame3.Mrl", DialogW, 140,
                     {{0, DialogH, 0, DialogW, DialogRgb},
                      {120, 140, 0, 60, AnswerRgb},
                      {120, 140, 60, 120, HoverRgb},
                      {120, 140, 120, 180, PressedRgb}});
        mkdir((Root + "/BMP").c_str(), 0700);
        ReadSystemLayout();
        ASSERT_GE(LoadSystemTextures(), 0);
    }
    void SetUp() override {
        ScreensTest::SetUp();
        Scene.Display.MessageWindowShown = 1;
        Scene.Display.MessageTextShown = 1;
        AnimationPhases.Screen = 1; // the window stands
    }
    std::vector<DWORD> ComposeAt(int overlay) {
        SharedStore(AnimationTimers.Overlay, overlay);
        EXPECT_GE(DrawFrame(), 0);
        return ReadBack();
    }
    int Plate(const std::vector<DWORD>& f, int i, int min = 0x20) {
        return CountShade(f, 0, PlateTop[i], 800, PlateTop[i] + PlateHeight, PlateRgb, min);
    }
};

TEST_F(ChoicePlatesTest, PlatesArriveOneAfterAnotherAndMissingLinesDimOrDropTheirPlate) {
    Install("TextChoice 3, \"one\\ntwo\\nthree\"\n");
    RunUntilWait();
    // The first frame starts the 75-tick opening: only plate 4 slides in.
    std::vector<DWORD> f = ComposeAt(0);
    EXPECT_EQ(SharedLoad(AnimationTimers.Overlay), 75);
    EXPECT_GT(Plate(f, 0, 0x08), 0);
    EXPECT_EQ(Plate(f, 1, 0x08), 0);
    f = ComposeAt(50); // 25 ticks: plate 4 has arrived, plate 5 not yet
    EXPECT_EQ(Plate(f, 0), PlateWidth * PlateHeight);
    EXPECT_EQ(Plate(f, 1, 0x08), 0);
    f = ComposeAt(40);
    EXPECT_GT(Plate(f, 1, 0x10), 0);
    EXPECT_EQ(Plate(f, 2, 0x08), 0);
    f = ComposeAt(15);
    EXPECT_GT(Plate(f, 2, 0x10), 0);
    f = ComposeAt(0); // steady
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Plate(f, i), PlateWidth * PlateHeight) << i;

    // An empty third line dims its plate to a quarter; an empty second one
    // leaves its plate out.
    std::strcpy(ChoiceLines[2], "");
    f = ComposeAt(0);
    EXPECT_EQ(Plate(f, 2, 0x40), 0);
    DWORD dim = PixelAt(f, PlateLeft + 5, PlateTop[2] + 5);
    EXPECT_NEAR(static_cast<int>((dim >> 8) & 0xFF), 0xC0 * 63 / 255, 3);
    std::strcpy(ChoiceLines[1], "");
    f = ComposeAt(0);
    EXPECT_EQ(Plate(f, 1, 0x08), 0);

    // Two items: steady after 50 ticks.
    AnimationPhases.ChoiceInput = 0;
    Install("TextChoice 2, \"a\\nb\"\n");
    Script.WaitState = WaitNone;
    RunUntilWait();
    f = ComposeAt(0);
    EXPECT_EQ(SharedLoad(AnimationTimers.Overlay), 75);
    f = ComposeAt(26);
    EXPECT_LT(Plate(f, 1, 0xA0), PlateWidth * PlateHeight);
    f = ComposeAt(25);
    EXPECT_EQ(SharedLoad(AnimationTimers.Overlay), 0);
    EXPECT_EQ(Plate(f, 0), PlateWidth * PlateHeight);
    EXPECT_EQ(Plate(f, 1), PlateWidth * PlateHeight);
    EXPECT_EQ(Plate(f, 2, 0x08), 0);
}

TEST_F(ChoicePlatesTest, ACountFromOutsideTheOpcodeDrawsOneToThreeItems) {
    // A loaded or damaged state may hold any count: the draws take one to
    // three items and never read a fourth plate or line.
    std::strcpy(ChoiceLines[0], "a");
    std::strcpy(ChoiceLines[1], "b");
    std::strcpy(ChoiceLines[2], "c");
    SharedStore(Scene.Choice.TextChoiceShown, 1);
    for (int count : {255, 4, -5, 0}) {
        SCOPED_TRACE(count);
        Scene.Choice.ItemCount = count;
        AnimationPhases.ChoiceInput = 1; // steady
        TextLayerDirty = 1;
        std::vector<DWORD> f = ComposeAt(0);
        int plates = count > 3 ? 3 : 0;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Plate(f, i) == PlateWidth * PlateHeight, i < plates) << i;
        // Hidden window: the close of the same count.
        Scene.Display.MessageWindowShown = 0;
        ComposeAt(10);
        Scene.Display.MessageWindowShown = 1;
    }
}

TEST_F(ChoicePlatesTest, TheDialogShowsTheAnswerUnderTheMouseAndSlidesOutAfterTheAnswer) {
    Install("TextChoice 1, \"Go?\"\n");
    RunUntilWait();
    std::vector<DWORD> f = ComposeAt(0); // starts the 50-tick opening
    EXPECT_EQ(SharedLoad(AnimationTimers.Overlay), 50);
    f = ComposeAt(0);
    const int inPanel =
        CountShade(f, DialogX, DialogY, DialogX + DialogW, DialogY + DialogH, DialogRgb, 0xA0);
    EXPECT_GT(inPanel, DialogW * DialogH / 2);
    EXPECT_EQ(CountShade(f, 260, 340, 320, 360, AnswerRgb, 0xA0), 60 * 20);
    EXPECT_EQ(CountShade(f, 400, 380, 460, 400, HoverRgb, 0x40), 0);

    Scene.Choice.Selection = 2; // the hover found the second answer
    f = ComposeAt(0);
    EXPECT_EQ(CountShade(f, 400, 380, 460, 400, HoverRgb, 0xA0), 60 * 20);
    MouseState.LeftDown = 1;
    f = ComposeAt(0);
    EXPECT_EQ(CountShade(f, 400, 380, 460, 400, PressedRgb, 0xA0), 60 * 20);
    MouseState.LeftDown = 0;

    // Answered: the panel slides out to the left over 50 ticks.
    SharedStore(Scene.Choice.TextChoiceShown, 0);
    f = ComposeAt(0);
    EXPECT_EQ(SharedLoad(AnimationTimers.Overlay), 50);
    EXPECT_EQ(AnimationPhases.ChoiceInput, 0);
    f = ComposeAt(25); // halfway: moved left by half the panel's width
    EXPECT_GT(CountShade(f, 0, DialogY, 200, DialogY + DialogH, DialogRgb, 0x40), 0);
    EXPECT_EQ(CountShade(f, 600 - 190, DialogY, 600, DialogY + DialogH, DialogRgb, 0x40), 0);
}

TEST_F(ChoicePlatesTest, TheCaretBlinksRightAfterTheTextAndTheIndicatorShowsTheMode) {
    Install("InputString 3, 16, \"\"\n");
    RunUntilWait();
    EXPECT_EQ(ImeEnabled, 1);
    ComposeAt(0);
    TickCount = 50;
    std::vector<DWORD> f = ComposeAt(0);
    // An empty line: the caret stands where the text starts.
    DWORD caret = PixelAt(f, DialogX + 33, DialogY + 40);
    DWORD panel = PixelAt(f, DialogX + 60, DialogY + 40);
    EXPECT_GT((caret >> 16) & 0xFF, ((panel >> 16) & 0xFF) + 0x40);
    std::strcpy(StringInput.Buffer, "ab");
    f = ComposeAt(0);
    EXPECT_EQ(PixelAt(f, DialogX + 33, DialogY + 40), panel);
    EXPECT_NE(PixelAt(f, DialogX + 16 * 4 + 1, DialogY + 40), panel);
    TickCount = 150; // the off second
    f = ComposeAt(0);
    EXPECT_EQ(PixelAt(f, DialogX + 16 * 4 + 1, DialogY + 40), panel);

    // The indicator: translucent blue at the bottom right, 13 pixels a byte,
    // only while the method is open.
    HIMC context = ImmGetContext(MainWindow);
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(ImmGetOpenStatus(context));
    DWORD mode = 0;
    ImmGetConversionStatus(context, &mode, nullptr);
    char text[16];
    ImeModeText(mode, text, sizeof text);
    int w = 13 * static_cast<int>(std::strlen(text));
    f = ComposeAt(0); // the mode's text is written at the next refresh
    f = ComposeAt(0);
    EXPECT_GT(CountShade(f, 799 - w, 573, 799, 599, 0x0000FF, 0x50), w * 26 / 2);
    int yellow = 0; // the text, added over the blue
    for (int y = 573; y < 599; ++y)
        for (int x = 799 - w; x < 799; ++x)
            yellow += (PixelAt(f, x, y) >> 16) > 0xC0 && ((PixelAt(f, x, y) >> 8) & 0xFF) > 0xC0;
    EXPECT_GT(yellow, 20);
    EXPECT_EQ(CountShade(f, 799 - w - 20, 573, 799 - w - 1, 599, 0x0000FF, 0x50), 0);
    ImmSetOpenStatus(context, FALSE);
    f = ComposeAt(0);
    EXPECT_EQ(CountShade(f, 799 - w, 573, 799, 599, 0x0000FF, 0x50), 0);

    // An input dropped without a click does not leave the method open.
    StringInput.Active = 0;
    ComposeAt(0);
    EXPECT_EQ(ImeEnabled, 0);
    EXPECT_EQ(ImmGetContext(MainWindow), nullptr);
}

TEST_F(ChoicePlatesTest, ANameAskedForAfterAnAnsweredQuestionOpensItsBox) {
    // The question answered and its panel gone: the item count stays 1.
    Install("TextChoice 1, \"Go?\"\n");
    RunUntilWait();
    ComposeAt(0);
    SharedStore(Scene.Choice.TextChoiceShown, 0);
    ComposeAt(0); // the panel's slide out begins
    ComposeAt(0); // and is over
    ASSERT_EQ(Scene.Choice.ItemCount, 1);

    // The name input: its box opens over 50 ticks and then stands in place.
    Install("InputString 3, 16, \"\"\n");
    Script.WaitState = WaitNone;
    RunUntilWait();
    ASSERT_EQ(StringInput.Active, 1);
    ComposeAt(0);
    EXPECT_EQ(SharedLoad(AnimationTimers.Overlay), 50);
    std::vector<DWORD> f = ComposeAt(0);
    f = ComposeAt(0);
    EXPECT_GT(
        CountShade(f, DialogX, DialogY, DialogX + DialogW, DialogY + DialogH, DialogRgb, 0xA0),
        DialogW * DialogH / 2);
    StringInput.Active = 0;
    ComposeAt(0);
}

TEST_F(ChoicePlatesTest, ACommentInTheUpperRowsMovesTheBoxDown) {
    EXPECT_EQ(InputBoxOffset(), 0);
    SaveAllowed = 1;
    ASSERT_TRUE(PushScreen(ScreenSave));
    ASSERT_EQ(TopScreenKind(), ScreenSave);
    CommentInput.BoxLow = 0; // a slot on rows 1-3
    EXPECT_EQ(InputBoxOffset(), 150);
    CommentInput.BoxLow = 1;
    EXPECT_EQ(InputBoxOffset(), 0);
}

TEST_F(ChoicePlatesTest, IndicatorTextFollowsTheConversionBits) {
    struct Case {
        unsigned mode;
        const char* text;
    } cases[] = {
        {IME_CMODE_CHARCODE, "\x92\xBC\x90\xDA"},                    // 直接
        {IME_CMODE_CHARCODE | IME_CMODE_NATIVE, "\x92\xBC\x90\xDA"}, // the code bit wins
        {IME_CMODE_NATIVE | IME_CMODE_FULLSHAPE | IME_CMODE_ROMAN, "\x91\x53\x82\xA0R"}, // 全あR
        {IME_CMODE_NATIVE | IME_CMODE_FULLSHAPE, "\x91\x53\x82\xA0 "},
        {IME_CMODE_NATIVE | IME_CMODE_KATAKANA, "\x94\xBC\x83\x41 "}, // 半ア
        {0, "\x94\xBC\x82\x60 "},                                     // 半Ａ
        {0x100 | IME_CMODE_FULLSHAPE, "\x91\x53\x82\x60 "},           // only the low byte
    };
    for (const Case& c : cases) {
        char text[16];
        ImeModeText(c.mode, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.mode;
    }
}

TEST_F(ChoicePlatesTest, TheImageMapChoiceMakesTheBackgroundOpaque) {
    // Black pixels of a picture load as transparent; the image map's reload
    // of the staged background turns them opaque black again.
    WritePicture(Root + "/BMP/MapBack.mrl", 8, 8, {{0, 8, 0, 4, 0xFF0000}});
    Install(
        "SetBackground 0, 0, \"MapBack\"\n"
        "ImageChoice 1, \"\", \"\", \"\", -1, 0, 0, 9, 9, 0, 0, 9, 9, -1, -1, -1, -1, -1, -1\n");
    ExecuteInstruction();
    CTexture* texture = StagedBackgroundTexture();
    ASSERT_NE(texture, nullptr);
    auto pixel = [texture](int x, int y) {
        BYTE* bits = texture->Lock(0);
        DWORD v = bits ? reinterpret_cast<DWORD*>(bits + y * texture->Pitch)[x] : 0xDEAD;
        texture->Unlock(0);
        return v;
    };
    EXPECT_EQ(pixel(6, 2), 0u);
    EXPECT_EQ(pixel(1, 2), 0xFFFF0000u);
    ExecuteInstruction();
    EXPECT_EQ(pixel(6, 2), 0xFF000000u);
    EXPECT_EQ(pixel(1, 2), 0xFFFF0000u);
    EXPECT_EQ(Script.WaitState, WaitClick);
}

} // namespace
