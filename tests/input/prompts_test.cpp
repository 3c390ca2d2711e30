// Choices and typed text through the real window: SDL's text input follows
// the input method's state, committed text reaches the name input as code
// page 932 bytes, the composition is drawn where the next character goes,
// and a script with every kind of prompt runs through the window procedure.
#include "tests/input/input_fixture.h"

#include "graphics/graphics_device.h"
#include "input/text_input.h"
#include "platform/imm.h"
#include "platform/imm/imm_internal.h"
#include "platform/shared_int.h"
#include "platform/win32.h"
#include "platform/win32/window_internal.h"
#include "screens/choice_plates.h"
#include "script/choice_state.h"
#include "script/scene_state.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "shell/frame_driver.h"
#include "shell/main_window.h"
#include "shell/system_layout.h"
#include "shell/system_textures.h"
#include "tools/sdlayout/layout_text.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

class PromptsTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        StringInput = StringInputState{};
        Script.WaitState = WaitNone;
    }
    void TearDown() override {
        StringInput.Active = 0;
        SetImeEnabled(0);
        InputTest::TearDown();
    }
    void Text(const char* utf8) {
        SDL_Event ev{};
        ev.type = SDL_TEXTINPUT;
        ev.text.windowID = WindowId();
        std::strncpy(ev.text.text, utf8, sizeof ev.text.text - 1);
        Push(ev);
    }
    void Editing(const char* utf8, int cursor) {
        SDL_Event ev{};
        ev.type = SDL_TEXTEDITING;
        ev.edit.windowID = WindowId();
        std::strncpy(ev.edit.text, utf8, sizeof ev.edit.text - 1);
        ev.edit.start = cursor;
        Push(ev);
    }
    static int Count(const std::vector<DWORD>& f, int left, int top, int right, int bottom,
                     bool (*test)(DWORD)) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) n += test(f[y * 800 + x]);
        return n;
    }
};

bool White(DWORD p) {
    return p == 0xFFFFFF;
}
bool Dark(DWORD p) {
    return (p & 0xFF) < 0x40 && ((p >> 8) & 0xFF) < 0x40 && (p >> 16) < 0x40;
}

TEST_F(PromptsTest, TextInputRunsOnlyWhileTheInputMethodIsEnabled) {
    // The window's creation turned SDL's text input off.
    EXPECT_EQ(ImeEnabled, 0);
    EXPECT_FALSE(SDL_IsTextInputActive());
    SetImeEnabled(1);
    HIMC first = ImmGetContext(MainWindow);
    ASSERT_NE(first, nullptr);
    SetImeEnabled(1); // already on: no second context
    EXPECT_EQ(ImmGetContext(MainWindow), first);
    EXPECT_TRUE(SDL_IsTextInputActive());
    EXPECT_TRUE(ImmGetOpenStatus(first));
    DWORD mode = 0;
    ASSERT_TRUE(ImmGetConversionStatus(first, &mode, nullptr));
    EXPECT_EQ(mode, IME_CMODE_CHARCODE); // nothing composed: direct
    SetImeEnabled(0);
    EXPECT_EQ(ImmGetContext(MainWindow), nullptr);
    EXPECT_FALSE(SDL_IsTextInputActive());
    EXPECT_FALSE(ImmDestroyContext(first)); // gone with the switch-off
}

TEST_F(PromptsTest, CommittedTextArrivesAsCodePage932BytesThroughTheWindowProcedure) {
    Install("InputString 4, 16, \"\"\nWaitClick\n");
    ASSERT_TRUE(PassUntil(WaitClick));
    ASSERT_TRUE(SDL_IsTextInputActive());
    Text("漢字");
    Pass();
    EXPECT_STREQ(StringInput.Buffer, "\x8A\xBF\x8E\x9A");
    // A character without a code page 932 form is dropped, with one warning.
    testing::internal::CaptureStderr();
    Text("a😀b😀");
    Pass();
    std::string warned = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(StringInput.Buffer, "\x8A\xBF\x8E\x9A"
                                     "ab");
    EXPECT_EQ(warned.find("dropped"), warned.rfind("dropped")) << warned;
    // Backspace takes the last character, Ctrl+L empties the line.
    Key(true, SDLK_BACKSPACE);
    Key(false, SDLK_BACKSPACE);
    Pass();
    EXPECT_STREQ(StringInput.Buffer, "\x8A\xBF\x8E\x9A"
                                     "a");
    Key(true, SDLK_LCTRL);
    Key(true, SDLK_l, false, KMOD_LCTRL);
    Key(false, SDLK_l, false, KMOD_LCTRL);
    Key(false, SDLK_LCTRL);
    Pass();
    EXPECT_STREQ(StringInput.Buffer, "");
}

TEST_F(PromptsTest, TheCompositionIsDrawnWhereTheNextCharacterGoes) {
    Install("InputString 4, 16, \"\"\nWaitClick\n");
    ASSERT_TRUE(PassUntil(WaitClick));
    std::strcpy(StringInput.Buffer, "ab");
    Ticks(60); // the window and the box come in
    Pass();
    // Panel 7 stands at (0, 280): the composition starts after two bytes of
    // the 32-pixel line.
    const int x = 0 + 16 * 2 + 32, y = 280 + 32;
    std::vector<DWORD> before = Presented();
    EXPECT_EQ(Count(before, x, y, x + 64, y + 32, White), 0);

    Editing("かな", 2);
    Pass();
    HIMC context = ImmGetContext(MainWindow);
    DWORD mode = 0;
    ImmGetConversionStatus(context, &mode, nullptr);
    EXPECT_EQ(mode, IME_CMODE_NATIVE | IME_CMODE_FULLSHAPE);
    std::vector<DWORD> f = Presented();
    // Black on white, two 32-pixel characters wide, underlined.
    EXPECT_GT(Count(f, x, y, x + 64, y + 34, White), 64 * 34 / 2);
    EXPECT_GT(Count(f, x + 2, y + 2, x + 66, y + 34, Dark), 100);
    EXPECT_EQ(Count(f, x, y - 10, x + 64, y - 1, White), 0); // from the point down
    int underline = 0;
    for (int row = y + 30; row < y + 40; ++row)
        if (Count(f, x + 4, row, x + 60, row + 1, Dark) == 56) underline = row;
    EXPECT_GT(underline, 0);
    // The composed text is not typed yet, and the engine's picture is not
    // touched by it.
    EXPECT_STREQ(StringInput.Buffer, "ab");
    std::vector<DWORD> picture(800 * 600);
    ASSERT_GE(Device->D3DDevice->ReadRenderTargetPixels(picture.data(), 800, 600), 0);
    int whiteInPicture = 0;
    for (int row = y; row < y + 34; ++row)
        for (int col = x; col < x + 64; ++col)
            whiteInPicture += (picture[row * 800 + col] & 0xFFFFFF) == 0xFFFFFF;
    EXPECT_EQ(whiteInPicture, 0);

    // Committing ends the composition.
    Text("仮名");
    Pass();
    f = Presented();
    EXPECT_EQ(Count(f, x + 64, y, x + 128, y + 34, White), 0);
    EXPECT_STREQ(StringInput.Buffer, "ab\x89\xBC\x96\xBC");
}

TEST_F(PromptsTest, EveryInputPlacesItsOwnComposition) {
    // Each input gets a new context, which may sit where the last one was;
    // its composition still stands where its next character goes.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Script.WaitState = WaitNone;
        Install("SetString 4, \"\"\nInputString 4, 16, \"\"\nWaitClick\n");
        ASSERT_TRUE(PassUntil(WaitClick));
        Ticks(60);
        Pass();
        Editing("あ", 1);
        Pass();
        const DWORD* pixels = nullptr;
        int w = 0, h = 0;
        POINT at{};
        ASSERT_TRUE(ImmCompositionBitmap(&pixels, &w, &h, &at));
        EXPECT_EQ(at.x, 32);
        EXPECT_EQ(at.y, 280 + 32);
        // Placing it where it stands draws nothing new.
        unsigned serial = ImmOverlaySerial();
        Pass();
        EXPECT_EQ(ImmOverlaySerial(), serial);
        Text("あ");
        Click(100, 500);
        Pass();
        ASSERT_EQ(StringInput.Active, 0);
    }
}

// The layout of the input tests with the dialog's answers: definition 6 at
// (300, 300) and 7 at (400, 300), 60 x 20 each.
void UseDialogLayout() {
    std::string text = "cursors\nframe 0 0 16 16\nmarks\n";
    for (int i = 0; i < 32; ++i) text += "mark 0 0 16 16 0 0\n";
    text += "buttons\n";
    for (int i = 0; i < 6; ++i) text += "button owner=200 texture=0 normal=0,0,1,1\n";
    text += "button owner=200 texture=0 normal=0,0,60,20 at=300,300 hit=0,0,60,20 "
            "hover=0,0,60,20 draw=0,0\n";
    text += "button owner=200 texture=0 normal=0,0,60,20 at=400,300 hit=0,0,60,20 "
            "hover=0,0,60,20 draw=0,0\n";
    text += "panels\n";
    text += "panel id=0 texture=2 source=0,0,10,10 at=0,0\n";
    text += "panel id=1 texture=2 source=0,0,10,10 at=0,40\n";
    text += "panel id=2 texture=0 source=0,0,736,130 at=32,440\n";
    text += "panel id=3 texture=2 source=0,0,10,10 at=0,120\n";
    for (int k = 4; k <= 6; ++k)
        text += "panel id=" + std::to_string(k) + " texture=2 source=0,0,300,40 at=100," +
                std::to_string(100 + 60 * (k - 4)) + "\n";
    text += "panel id=7 texture=2 source=0,0,400,120 at=200,280\n";
    text += "panel id=8 texture=1 source=0,0,320,40 at=40,400\n";
    std::vector<unsigned char> layout;
    std::string error;
    ASSERT_EQ(BuildSystemLayout(text, layout, error), 1) << error;
    FILE* f = std::fopen((InputTest::Root + "/SYSTEM/System.Dat").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(layout.data(), 1, layout.size(), f), layout.size());
    std::fclose(f);
    ReadSystemLayout();
}

TEST_F(PromptsTest, AScriptAsksEveryKindOfPromptThroughTheWindow) {
    UseDialogLayout();
    Install("TextChoice 3, \"red\\ngreen\\nblue\"\n"
            "ChoiceJump \"r\\ng\\nb\"\n"
            "r:\nSetVar 1, 1\nGoto \"dialog\"\n"
            "g:\nSetVar 1, 2\nGoto \"dialog\"\n"
            "b:\nSetVar 1, 3\n"
            "dialog:\nTextChoice 1, \"Go on?\"\n"
            "ChoiceJump \"yes\\nno\"\n"
            "yes:\nSetVar 2, 1\nGoto \"map\"\n"
            "no:\nSetVar 2, 2\n"
            "map:\nSetFlag 7\n"
            "ImageChoice 3, \"\", \"\", \"\", "
            "8, 100, 100, 199, 199, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, "
            "-1, 300, 100, 399, 199, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, "
            "7, 500, 100, 599, 199, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1\n"
            "ChoiceJump \"m1\\nm2\\nm3\"\n"
            "m1:\nSetVar 3, 1\nGoto \"name\"\n"
            "m2:\nSetVar 3, 2\nGoto \"name\"\n"
            "m3:\nSetVar 3, 3\n"
            "name:\nInputString 4, 16, \"\"\n"
            "SetVar 5, 1\nWaitClick\n");
    // Each prompt is answered where the player clicks; the hover test finds
    // the item there first.
    auto answer = [this](int x, int y, int selection) {
        MouseMove(x, y);
        Pass();
        EXPECT_EQ(Scene.Choice.Selection, selection) << x << ", " << y;
        Click(x, y);
        Pass();
    };

    ASSERT_TRUE(PassUntil(WaitClick));
    ASSERT_EQ(SharedLoad(Scene.Choice.TextChoiceShown), 1);
    Ticks(80); // the plates come in
    Pass();
    answer(150, 180, 2); // the second plate
    ASSERT_TRUE(PassUntil(WaitClick));
    EXPECT_EQ(VariableTable[1], 2);
    ASSERT_EQ(Scene.Choice.ItemCount, 1);

    Ticks(60);
    Pass();
    answer(310, 310, 1); // the dialog's first answer
    ASSERT_TRUE(PassUntil(WaitClick));
    EXPECT_EQ(VariableTable[2], 1);
    EXPECT_EQ(Script.Buffer[Script.InstructionStart], 0x31);
    ASSERT_EQ(SharedLoad(Scene.Choice.ImageChoiceShown), 1);
    ASSERT_EQ(Scene.Choice.ItemCount, 2); // flag 8 hides the first record

    answer(550, 150, 2); // the second kept hotspot, the third record
    ASSERT_TRUE(PassUntil(WaitClick));
    EXPECT_EQ(VariableTable[3], 3);
    EXPECT_EQ(StringInput.Active, 1);

    // A click outside the message window does nothing during a name input,
    // nor one with an empty name inside it.
    Click(400, 200);
    Click(100, 500);
    Pass();
    EXPECT_EQ(StringInput.Active, 1);
    Text("葵");
    Pass();
    Click(100, 500);
    Pass();
    EXPECT_EQ(StringInput.Active, 0);
    EXPECT_STREQ(StringVariableTable[4], "\x88\xA8");
    EXPECT_EQ(ImeEnabled, 0);
    EXPECT_FALSE(SDL_IsTextInputActive());
    ASSERT_TRUE(PassUntil(WaitClick));
    EXPECT_EQ(VariableTable[5], 1);
}

// A choice that comes under a pointer resting where the page was: the
// answer or plate under it is the selection at once, and the first click
// there picks it (a pointer that never moves would otherwise pick nothing).
TEST_F(PromptsTest, AChoiceShownUnderARestingPointerTakesTheFirstClick) {
    UseDialogLayout();
    Install("ShowMessage \"Well?\"\nWaitClick\nTextChoice 1, \"Go on?\"\n"
            "ChoiceJump \"yes\\nno\"\n"
            "yes:\nSetVar 1, 1\nGoto \"plates\"\n"
            "no:\nSetVar 1, 2\n"
            "plates:\nShowMessage \"Which?\"\nWaitClick\n"
            "TextChoice 3, \"red\\ngreen\\nblue\"\n"
            "ChoiceJump \"r\\ng\\nb\"\n"
            "r:\nSetVar 2, 1\nWaitClick\n"
            "g:\nSetVar 2, 2\nWaitClick\n"
            "b:\nSetVar 2, 3\nWaitClick\n");
    struct Step {
        const char* What;
        int X, Y;     // the resting pointer
        int Variable; // the choice's jump sets it
        int Want;
        int Then; // what the script waits for after the jump
    };
    const Step steps[] = {
        {"the dialog's second answer", 410, 310, 1, 2, WaitTimer},
        {"the second of three plates", 150, 180, 2, 2, WaitClick},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.What);
        // The page before the choice is shown whole; the message window
        // stays open into the choice, as in a story.
        ASSERT_TRUE(PassUntil(WaitTimer));
        SharedStore(MessageRun.RevealRemaining, 0);
        ASSERT_TRUE(PassUntil(WaitClick));
        MouseMove(step.X, step.Y);
        Pass();
        // Enter ends the page; the pointer stays where it is.
        Key(true, SDLK_RETURN);
        Key(false, SDLK_RETURN);
        Pass();
        ASSERT_TRUE(PassUntil(WaitClick));
        ASSERT_EQ(SharedLoad(Scene.Choice.TextChoiceShown), 1);
        Ticks(80); // the plates come in
        Pass();
        Click(step.X, step.Y);
        Pass();
        ASSERT_TRUE(PassUntil(step.Then));
        EXPECT_EQ(VariableTable[step.Variable], step.Want);
        EXPECT_EQ(SharedLoad(Scene.Choice.TextChoiceShown), 0);
    }
}

} // namespace
