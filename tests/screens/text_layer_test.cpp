// The game screen's text layer on a real window is rendered again only when
// the rendering would come out different: with the message window hidden a
// frame that asks for a rendering (as every such frame does) leaves the
// layers as they are, and every change of what the text shows, of what the
// rendering leaves besides the layers, or of the layers themselves brings a
// rendering from scratch.
#include "tests/screens/screens_fixture.h"

#include "graphics/graphics_device.h"
#include "graphics/texture.h"
#include "platform/shared_int.h"
#include "screens/frame_composer.h"
#include "screens/screen_stack.h"
#include "script/choice_state.h"
#include "script/links.h"
#include "script/message.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "script/variables.h"
#include "shell/frame_driver.h"
#include "shell/system_textures.h"

#include <cstring>
#include <functional>
#include <vector>

namespace {

class TextLayerTest : public ScreensTest {
protected:
    static void SetUpTestSuite() {
        WithDisplay = true;
        ScreensTest::SetUpTestSuite();
    }
    void SetUp() override {
        ScreensTest::SetUp();
        // A page with a link and a text object, its window hidden by the
        // player: the text stays in the lines.
        std::strcpy(Scene.Message.MessageLines[0], "Look at ~the stars=Gloss:stars~ now");
        std::strcpy(Scene.Message.MessageLines[1], "Second line");
        std::strcpy(Scene.Message.SpeakerName, "Aki");
        Scene.Message.LinesInUse = 2;
        std::strcpy(StringVariableTable[3], "Day 1");
        TextObjectTable[0] = TextObject{3, 600, 20};
        Scene.Display.MessageTextShown = 1;
        Scene.Display.MessageWindowShown = 0;
        AnimationPhases.Screen = 0;
        SharedStore(AnimationTimers.Screen, 0);
        TextLayerDirty = 1;
    }
    void TearDown() override { TextObjectTable[0] = TextObject{-1, 0, 0}; }

    // A text choice of two rows with the window open over it, the row
    // selected hovered.
    static void ShowChoice(int selected) {
        std::strcpy(ChoiceLines[0], "Yes");
        std::strcpy(ChoiceLines[1], "No");
        Scene.Choice.ItemCount = 2;
        Scene.Choice.Selection = selected;
        SharedStore(Scene.Choice.TextChoiceShown, 1);
        Scene.Display.MessageWindowShown = 1;
        AnimationPhases.Screen = 1;
    }

    static CTexture* Layer() { return TextureSlots[SlotTextLayer]; }
    static CTexture* FreeLayer() { return TextureSlots[SlotFreeTextLayer]; }

    static std::vector<DWORD> Pixels(CTexture* t) {
        std::vector<DWORD> out;
        BYTE* bits = t->Lock(0);
        EXPECT_NE(bits, nullptr);
        if (!bits) return out;
        for (int y = 0; y < t->Height(); ++y) {
            const DWORD* row = reinterpret_cast<const DWORD*>(bits + size_t(y) * t->Pitch);
            out.insert(out.end(), row, row + t->Width());
        }
        t->Unlock(0);
        return out;
    }

    void Frame() {
        const int drawn = DrawFrame();
        EXPECT_TRUE(drawn == 0 || drawn == FrameUnchanged) << drawn;
    }

    // The layers and outputs of a rendering from scratch of the present
    // state (the layers written first, so nothing kept can serve).
    struct Rendering {
        std::vector<DWORD> Text, Free;
        PageLinkSet Links;
        int LinesShown;
    };
    Rendering FromScratch() {
        Layer()->Fill(0xFF010203);
        FreeLayer()->Fill(0xFF010203);
        TextLayerDirty = 1;
        Frame();
        return Current();
    }
    Rendering Current() {
        return Rendering{Pixels(Layer()), Pixels(FreeLayer()), PageLinks, MessageRun.LinesShown};
    }
    static void ExpectSame(const Rendering& a, const Rendering& b) {
        EXPECT_TRUE(a.Text == b.Text) << "the text layer";
        EXPECT_TRUE(a.Free == b.Free) << "the free-text layer";
        EXPECT_EQ(a.Links.Count, b.Links.Count);
        EXPECT_EQ(std::memcmp(a.Links.Records, b.Links.Records, sizeof a.Links.Records), 0);
        EXPECT_EQ(a.LinesShown, b.LinesShown);
    }
};

TEST_F(TextLayerTest, HiddenWindowFramesLeaveTheRenderedTextAsItIs) {
    Frame();
    ASSERT_EQ(PageLinks.Count, 1u);
    const unsigned text = Layer()->ContentVersion;
    const unsigned free = FreeLayer()->ContentVersion;
    for (int i = 0; i < 5; ++i) {
        // The hidden window's closing is over: its frame completes an
        // equal-kind screen change, which asks for a rendering each time.
        EXPECT_EQ(TextLayerDirty, 1) << i;
        Frame();
        EXPECT_EQ(Layer()->ContentVersion, text) << i;
        EXPECT_EQ(FreeLayer()->ContentVersion, free) << i;
    }
    EXPECT_EQ(PageLinks.Count, 1u);
    // What the layers hold is what a rendering gives.
    Rendering kept = Current();
    ExpectSame(kept, FromScratch());
}

TEST_F(TextLayerTest, WhatChangesTheRenderingRendersItAgain) {
    struct Case {
        const char* Name;
        std::function<void()> Change;
    } cases[] = {
        {"a message line", [] { Scene.Message.MessageLines[1][0] = 'T'; }},
        {"the speaker", [] { std::strcpy(Scene.Message.SpeakerName, "Bo"); }},
        {"a text object's string", [] { std::strcpy(StringVariableTable[3], "Day 2"); }},
        {"a text object's place", [] { TextObjectTable[0].X = 500; }},
        {"a text choice", [] { ShowChoice(1); }},
        {"the page's links cleared by a click", [] { PageLinks.Count = 0; }},
        {"the shown-line count", [] { MessageRun.LinesShown = 3; }},
        {"the text layer written", [] { Layer()->Fill(0xFF00FF00); }},
        {"the free-text layer written", [] { FreeLayer()->Fill(0xFF00FF00); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        Frame();
        Frame(); // kept
        c.Change();
        TextLayerDirty = 1;
        Frame();
        Rendering after = Current();
        ExpectSame(after, FromScratch());
        SharedStore(Scene.Choice.TextChoiceShown, 0);
        Scene.Choice.ItemCount = 0;
        Scene.Choice.Selection = 0;
    }
}

// A hovered text choice asks for a rendering every frame: the same
// selection renders nothing, another one renders its row in red.
TEST_F(TextLayerTest, AHoveredChoiceRendersOnlyWhenTheSelectionMoves) {
    ShowChoice(1);
    Frame();
    const unsigned text = Layer()->ContentVersion;
    Frame();
    EXPECT_EQ(Layer()->ContentVersion, text);
    Scene.Choice.Selection = 2;
    Frame();
    EXPECT_NE(Layer()->ContentVersion, text);
    Rendering after = Current();
    ExpectSame(after, FromScratch());
    SharedStore(Scene.Choice.TextChoiceShown, 0);
    Scene.Choice.ItemCount = 0;
    Scene.Choice.Selection = 0;
}

// Another screen renders its own text into the layer; back on the game
// screen the page's text is rendered again.
TEST_F(TextLayerTest, AnotherScreensTextIsReplacedOnTheWayBack) {
    Frame();
    Rendering game = Current();
    PushScreen(ScreenBacklog);
    CommitScreenChange();
    TextLayerDirty = 1;
    Frame();
    EXPECT_FALSE(Pixels(Layer()) == game.Text);
    PopScreen();
    CommitScreenChange();
    Scene.Display.MessageWindowShown = 0;
    TextLayerDirty = 1;
    Frame();
    ExpectSame(Current(), game);
}

} // namespace
