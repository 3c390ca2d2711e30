// The frame composer on a real window: the message window's slide in and
// out with the shared countdown, a screen without its own draws closing at
// once, the text layer kept during a transition, the frame overlay, and the
// button table's permissions.
#include "tests/screens/screens_fixture.h"

#include "graphics/graphics_device.h"
#include "graphics/texture.h"
#include "platform/shared_int.h"
#include "scene/transition_state.h"
#include "screens/buttons.h"
#include "screens/frame_composer.h"
#include "screens/screen_stack.h"
#include "script/jumps.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "script/script_state.h"
#include "shell/frame_driver.h"
#include "shell/system_layout.h"
#include "shell/system_textures.h"

#include <cstring>

namespace {

class FrameComposerTest : public ScreensTest {
protected:
    static void SetUpTestSuite() {
        WithDisplay = true;
        ScreensTest::SetUpTestSuite();
    }
    void SetUp() override {
        ScreensTest::SetUp();
        std::strcpy(Scene.Message.MessageLines[0], "Some text");
        Scene.Message.LinesInUse = 1;
        Scene.Display.MessageWindowShown = 1;
        Scene.Display.MessageTextShown = 1;
    }
    std::vector<DWORD> Compose() {
        // A frame equal to the last one is not presented again.
        const int drawn = DrawFrame();
        EXPECT_TRUE(drawn == 0 || drawn == FrameUnchanged) << drawn;
        return ReadBack();
    }
    // The top row of the message window's colour in column x, -1 for none.
    int WindowTopRow(const std::vector<DWORD>& f, int x) {
        for (int y = 0; y < 600; ++y)
            if (CountColour(f, x, y, x + 1, y + 1, WindowColour) == 1) return y;
        return -1;
    }
};

TEST_F(FrameComposerTest, MessageWindowSlidesInAndTurnsBackFromWhereItStood) {
    // First frame of the game screen: the opening starts from its full
    // length, the window below the screen's bottom edge.
    std::vector<DWORD> f = Compose();
    EXPECT_EQ(AnimationPhases.Screen, 1);
    EXPECT_EQ(AnimationTimers.Screen, 50);
    EXPECT_EQ(WindowTopRow(f, 400), -1);
    // Half way up: (599 - 440) * 20 / 50 = 63 below its place; white alpha 150.
    SharedStore(AnimationTimers.Screen, 20);
    f = Compose();
    EXPECT_EQ(WindowTopRow(f, 400), WindowY + 63);
    EXPECT_EQ(LastTextColumn(f, 0, 0, 800, 600), -1); // no text while opening
    // Closing from there (the backlog is requested) turns back at 50 - 20.
    PushScreen(ScreenBacklog);
    f = Compose();
    EXPECT_EQ(AnimationPhases.Screen, 0);
    EXPECT_EQ(AnimationTimers.Screen, 30);
    EXPECT_EQ(WindowTopRow(f, 400), WindowY + (599 - WindowY) * 20 / 50);
    EXPECT_EQ(ShownScreenKind(), ScreenGame);
    // Run out: the change commits.
    SharedStore(AnimationTimers.Screen, 0);
    Compose();
    EXPECT_EQ(ShownScreenKind(), ScreenBacklog);
    EXPECT_EQ(ScreenStackSteady(), 1);
}

TEST_F(FrameComposerTest, AScreenWithoutItsOwnDrawsClosesAtOnce) {
    PushScreen(ScreenMusicRoom);
    ScreenStack.ShownIndex = 1; // shown already
    ScreenStack.Modes[0] = ScreenGame;
    PopScreen(); // back to the game screen requested
    ASSERT_EQ(ScreenStackSteady(), 0);
    Compose();
    EXPECT_EQ(ScreenStackSteady(), 1);
    EXPECT_EQ(ShownScreenKind(), ScreenGame);
    EXPECT_EQ(TextLayerDirty, 1); // the commit asks for the new screen's text
}

TEST_F(FrameComposerTest, TextLayerKeepsItsContentDuringAChangeUnderATransition) {
    CTexture* layer = TextureSlots[SlotTextLayer];
    ASSERT_NE(layer, nullptr);
    AnimationPhases.Screen = 1;
    PushScreen(ScreenBacklog);
    SharedStore(AnimationTimers.Screen, 40);
    AnimationPhases.Screen = 0; // closing already under way
    layer->Fill(0xFF123456);
    SharedStore(Transition.Remaining, 30);
    TextLayerDirty = 1;
    Compose();
    EXPECT_EQ(TextLayerDirty, 1);
    BYTE* bits = layer->Lock(0);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(reinterpret_cast<DWORD*>(bits)[0], 0xFF123456u);
    layer->Unlock(0);
    // Without the transition it is refreshed (cleared, buttons in).
    SharedStore(Transition.Remaining, 0);
    Transition.Kind = TransitionNone;
    ButtonsShown = 1;
    Compose();
    EXPECT_EQ(TextLayerDirty, 0);
    EXPECT_EQ(ButtonsShown, 0);
    bits = layer->Lock(0);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(reinterpret_cast<DWORD*>(bits)[0], 0u);
    layer->Unlock(0);
}

TEST_F(FrameComposerTest, FrameOverlayComesDownFromAbove) {
    // Panels 0 and 1 are 10 x 10 of frame texture 2 (empty): give them the
    // window's frame instead, at (0, 0) and (0, 40).
    PanelTable[0].Texture = 0;
    PanelTable[1].Texture = 0;
    struct {
        int Bars, Progress, WantRow; // first row drawn in column 5
    } cases[] = {
        {1, 50, 0},
        {1, 25, 30}, // h = 10 - 0 + 10 = 20, both moved up by 10: panel 1 from row 30
        {0, 50, -1}, // the game screen without its bars draws nothing
        // In the first half of a longer opening the progress is negative:
        // moved up by more than their extent (22 rows), in an alpha byte
        // taken modulo 256 (-20 is 236): panel 1 shows from row 18.
        {1, -5, 18},
    };
    for (auto& c : cases) {
        Scene.Display.SystemBars = c.Bars;
        SharedStore(TickCount, 0);
        ASSERT_EQ(DrawFrame(), 0); // camera
        Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        ASSERT_GE(Device->BeginScene(), 0);
        DrawFrameOverlay(c.Progress);
        Device->EndScene();
        std::vector<DWORD> f = ReadBack();
        int first = -1;
        for (int y = 0; y < 100 && first < 0; ++y)
            if (PixelAt(f, 5, y) != 0) first = y;
        EXPECT_EQ(first, c.WantRow);
    }
    PanelTable[0].Texture = 2;
    PanelTable[1].Texture = 2;
}

// White with an alpha byte: the value modulo 256, as (a x 2^24) + 0xFFFFFF.
TEST(WhiteWithAlphaTest, TheAlphaByteWrapsRound) {
    const struct {
        int Alpha;
        DWORD Want;
    } cases[] = {{0, 0x00FFFFFFu},    {5, 0x05FFFFFFu},   {255, 0xFFFFFFFFu}, {-20, 0xECFFFFFFu},
                 {-245, 0x0BFFFFFFu}, {256, 0x00FFFFFFu}, {300, 0x2CFFFFFFu}};
    for (const auto& c : cases) EXPECT_EQ(WhiteWithAlpha(c.Alpha), c.Want) << c.Alpha;
}

// A panel draws from the four frame images alone: an index past them would
// take a highlight sheet as its frame and a frame image as its highlight.
TEST_F(FrameComposerTest, APanelPastTheFrameImagesDrawsNothing) {
    const WORD saved = PanelTable[2].Texture;
    const struct {
        WORD Texture;
        bool Drawn;
    } cases[] = {{0, true}, {4, false}, {5, false}, {7, false}, {8, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Texture);
        PanelTable[2].Texture = c.Texture;
        ASSERT_EQ(DrawFrame(), 0);
        Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        ASSERT_GE(Device->BeginScene(), 0);
        DrawPanelFrame(2, 100, 100, 0xFFFFFFFFu);
        DrawPanelHighlight(2, 100, 100, 0xFFFFFFFFu);
        Device->EndScene();
        std::vector<DWORD> f = ReadBack();
        int lit = 0;
        for (int y = 100; y < 120; ++y)
            for (int x = 100; x < 140; ++x)
                if ((PixelAt(f, x, y) & 0xFFFFFF) != 0) ++lit;
        EXPECT_EQ(lit > 0, c.Drawn) << lit;
    }
    PanelTable[2].Texture = saved;
}

TEST_F(FrameComposerTest, GameScreenButtonsSlideOutAndBack) {
    ButtonDef saved[ButtonDefCount + 1];
    std::memcpy(saved, ButtonDefTable, sizeof saved);
    for (ButtonDef& d : ButtonDefTable)
        d = ButtonDef{LayoutEndMarker, 0, {}, 0, 0, {}, {}, 0, 0, {}, {}};
    // One button of the plate's blue frame image, right of the middle.
    ButtonDefTable[0] = ButtonDef{
        ScreenGame, 1, {0, 0, 40, 20}, 600, 300, {600, 300, 640, 320}, {}, 600, 300, {}, {}};
    Scene.Display.SystemButtons = 1;
    SkipAllowed = 1;
    BuildButtonTable();
    ASSERT_EQ(ButtonTable.Count, 1);
    struct {
        const char* Name;
        int Shown;     // ButtonsShown for this frame
        int Countdown; // the button-bar countdown before the frame (-1: as left)
        int WantX;     // left edge of the drawn button, -1 for none
        int WantCountdown;
    } frames[] = {
        {"slide-in starts", 1, 0, -1, 50},    // turned around from 0: full length, alpha 0
        {"half way in", 1, 25, 699, 25},      // (799 - 600) * 25 / 50 to the right
        {"out", 1, 0, 600, 0},                //
        {"slide-out starts", 0, -1, 600, 50}, // k = 0: in place, alpha 250
        {"half way back", 0, 25, 699, 25},    //
        {"back", 0, 0, -1, 0},
    };
    for (auto& fr : frames) {
        SCOPED_TRACE(fr.Name);
        ButtonsShown = fr.Shown;
        if (fr.Countdown >= 0) SharedStore(AnimationTimers.ButtonBar, fr.Countdown);
        std::vector<DWORD> f = Compose();
        EXPECT_EQ(AnimationTimers.ButtonBar, fr.WantCountdown);
        int left = -1;
        for (int x = 400; x < 800 && left < 0; ++x)
            if (PixelAt(f, x, 310) != 0) left = x;
        EXPECT_EQ(left, fr.WantX);
    }
    std::memcpy(ButtonDefTable, saved, sizeof saved);
    ButtonTable.Count = 0;
}

TEST_F(FrameComposerTest, ButtonTableFollowsTheScreenAndThePermissions) {
    // Definitions 0-6 on the game screen, 7 on the load screen, 54 on the
    // load screen, the rest ended.
    ButtonDef saved[ButtonDefCount + 1];
    std::memcpy(saved, ButtonDefTable, sizeof saved);
    for (ButtonDef& d : ButtonDefTable)
        d = ButtonDef{LayoutEndMarker, 0, {}, 0, 0, {}, {}, 0, 0, {}, {}};
    for (int id = 0; id < 60; ++id) ButtonDefTable[id].Owner = 0x00FE; // owned by no screen shown
    for (int id = 0; id <= 6; ++id) ButtonDefTable[id].Owner = ScreenGame;
    ButtonDefTable[7].Owner = ScreenLoad;
    ButtonDefTable[54].Owner = ScreenLoad;
    ButtonDefTable[3].X = 100;
    ButtonDefTable[3].Hit = Rect16{100, 200, 150, 220};
    struct {
        const char* Name;
        int Shown, SystemButtons, Save, Load, Skip, Replay;
        std::vector<int> Want;
    } cases[] = {
        {"all allowed", ScreenGame, 1, 1, 1, 1, 0, {0, 1, 2, 3, 4, 5, 6}},
        {"nothing allowed", ScreenGame, 1, 0, 0, 0, 0, {1, 2, 3, 6}},
        {"system buttons off", ScreenGame, 0, 1, 1, 1, 0, {}},
        {"load screen, saving allowed", ScreenLoad, 1, 1, 1, 1, 0, {7, 54}},
        {"load screen, no saving", ScreenLoad, 1, 0, 1, 1, 0, {7}},
        // During a replay only the replay list of ids, whatever is allowed.
        {"replay", ScreenGame, 1, 1, 1, 0, 1, {0, 1, 2, 3, 6}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ScreenStack = ScreenStackState{};
        ScreenStack.Modes[0] = c.Shown;
        Scene.Display.SystemButtons = c.SystemButtons;
        SaveAllowed = c.Save;
        LoadAllowed = c.Load;
        SkipAllowed = c.Skip;
        ReplayState.Active = c.Replay;
        ButtonsShown = 1;
        BuildButtonTable();
        ASSERT_EQ(ButtonTable.Count, static_cast<int>(c.Want.size()));
        for (size_t i = 0; i < c.Want.size(); ++i)
            EXPECT_EQ(ButtonTable.Entries[i].DefId, c.Want[i]);
        EXPECT_EQ(ButtonsShown, 0);
    }
    ReplayState.Active = 0;
    // The entry takes the definition's place and hit rectangle.
    ScreenStack.Modes[0] = ScreenGame;
    Scene.Display.SystemButtons = 1;
    SkipAllowed = 1;
    BuildButtonTable();
    EXPECT_EQ(ButtonTable.Entries[3].X, 100);
    EXPECT_EQ(ButtonTable.Entries[3].Hit.Right, 150);
    // A full table takes no more.
    ButtonTable.Count = ButtonTableSize;
    EXPECT_EQ(AddButton(0, 0, 1, 0), 0);
    EXPECT_EQ(ButtonTable.Count, ButtonTableSize);
    std::memcpy(ButtonDefTable, saved, sizeof saved);
    ButtonTable.Count = 0;
}

} // namespace
