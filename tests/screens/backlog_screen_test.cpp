// The message history screen: its rows, voice buttons and fades.
#include "tests/screens/screens_fixture.h"

#include "graphics/texture.h"
#include "platform/shared_int.h"
#include "screens/backlog_screen.h"
#include "screens/buttons.h"
#include "screens/frame_composer.h"
#include "screens/screen_records.h"
#include "screens/screen_stack.h"
#include "script/backlog.h"
#include "script/scene_state.h"
#include "shell/frame_driver.h"
#include "shell/system_layout.h"
#include "shell/system_textures.h"

#include <cstring>

namespace {

constexpr int VoiceDef = 16;

class BacklogScreenTest : public ScreensTest {
protected:
    static void SetUpTestSuite() {
        WithDisplay = true;
        ScreensTest::SetUpTestSuite();
    }
    void SetUp() override {
        ScreensTest::SetUp();
        BacklogRing = BacklogRingState{};
        BacklogView = BacklogViewState{{}, 0xFFFF, 0};
        ButtonTable.Count = 0;
        ButtonDefTable[VoiceDef] = ButtonDef{};
        ButtonDefTable[VoiceDef].Y = 0;
        SetRect16(&ButtonDefTable[VoiceDef].Hit, 0, 0, 40, 28);
    }
    // Appends entries: 'v' a voice, 's' a speaker, 't' a text line.
    void Fill(const char* kinds) {
        for (const char* k = kinds; *k; ++k) {
            int type = *k == 'v' ? BacklogVoice : *k == 's' ? BacklogSpeaker : BacklogText;
            AddBacklogEntry(type, *k == 'v' ? "V001" : "line", 0);
        }
        BacklogRing.View = BacklogRing.Last;
    }
    int VoiceButtons() {
        int n = 0;
        for (int i = 0; i < ButtonTable.Count; ++i) n += ButtonTable.Entries[i].DefId == VoiceDef;
        return n;
    }
    void Render() {
        TextureSlots[SlotTextLayer]->Fill(0);
        RenderBacklogText();
    }
    // 1 when the text layer holds glyph pixels in rows [top, bottom).
    int LayerHasText(int top, int bottom) {
        CTexture* layer = TextureSlots[SlotTextLayer];
        BYTE* bits = layer->Lock(0);
        int found = 0;
        for (int y = top; y < bottom && !found; ++y)
            for (int x = 0; x < 800 && !found; ++x)
                found = (reinterpret_cast<DWORD*>(bits)[y * layer->Width() + x] >> 24) != 0;
        layer->Unlock(0);
        return found;
    }
};

TEST_F(BacklogScreenTest, VoiceButtonsSitBesideTheirRows) {
    // A view index of 0 draws no rows and adds no buttons.
    Fill("vt");
    BacklogRing.View = 0;
    Render();
    EXPECT_EQ(ButtonTable.Count, 0);
    EXPECT_FALSE(LayerHasText(0, 600));

    // A voice at the view index itself: its button below the bottom row.
    BacklogRing = BacklogRingState{};
    Fill("tv");
    Render();
    ASSERT_EQ(ButtonTable.Count, 1);
    EXPECT_EQ(ButtonTable.Entries[0].Y, 512);
    EXPECT_EQ(ButtonTable.Entries[0].Param, 2);
    EXPECT_EQ(ButtonTable.Entries[0].Hit.Top, 512);

    // Two voices while one row is pending: one button, on the line written
    // after them (the bottom row, y 489 + 23 - 24).
    BacklogRing = BacklogRingState{};
    ButtonTable.Count = 0;
    std::memset(BacklogView.VoiceButtons, 0, sizeof BacklogView.VoiceButtons);
    Fill("tvvst");
    Render();
    ASSERT_EQ(VoiceButtons(), 1);
    EXPECT_EQ(ButtonTable.Entries[0].Y, 489 - 24 - 24 + 23);
    EXPECT_EQ(ButtonTable.Entries[0].Param, 3);
    EXPECT_TRUE(LayerHasText(489 - 48, 489 + 24));
}

TEST_F(BacklogScreenTest, AtMostTwentyRowsAndRerenderingKeepsTheButtons) {
    // 25 voiced lines: 20 rows are drawn, the 19 voices between them get
    // buttons and the rest of the history is not reached.
    std::string kinds;
    for (int i = 0; i < 25; ++i) kinds += "vt";
    Fill(kinds.c_str());
    // Two buttons of the screen's own come first.
    ButtonTable.Count = 2;
    ButtonTable.Entries[0] = ButtonEntry{};
    ButtonTable.Entries[0].DefId = 8;
    ButtonTable.Entries[1] = ButtonEntry{};
    ButtonTable.Entries[1].DefId = 12;
    Render();
    EXPECT_EQ(VoiceButtons(), 19);
    EXPECT_EQ(ButtonTable.Count, 21);
    EXPECT_TRUE(LayerHasText(33, 57));
    EXPECT_FALSE(LayerHasText(0, 33));
    for (int i = 0; i < 3; ++i) Render();
    EXPECT_EQ(ButtonTable.Count, 21);
    EXPECT_EQ(ButtonTable.Entries[0].DefId, 8);
    EXPECT_EQ(ButtonTable.Entries[1].DefId, 12);

    // A table rebuilt meanwhile loses none of its own buttons, and the count
    // never goes below 0.
    ButtonTable.Count = 1;
    Render();
    EXPECT_EQ(ButtonTable.Entries[0].DefId, 8);
    EXPECT_EQ(ButtonTable.Count, 1 + 19);
    ButtonTable.Count = 0;
    Render();
    EXPECT_EQ(ButtonTable.Count, 19);
}

TEST_F(BacklogScreenTest, AFinishedReplayClearsTheReplayingEntry) {
    Fill("vt");
    BacklogView.ReplayingEntry = 1;
    Render(); // no voice plays
    EXPECT_EQ(BacklogView.ReplayingEntry, 0xFFFF);
    ASSERT_EQ(ButtonTable.Count, 1);
    EXPECT_EQ(ButtonTable.Entries[0].State, 0);
}

TEST_F(BacklogScreenTest, OpensOncePerVisitAndClosesFromItsDarkness) {
    Scene.Display.MessageTextShown = 1;
    Fill("st");
    PushScreen(ScreenBacklog);
    ASSERT_GE(DrawFrame(), 0); // the game screen closes
    SharedStore(AnimationTimers.Screen, 0);
    for (int i = 0; i < 3 && ShownScreenKind() != ScreenBacklog; ++i) ASSERT_GE(DrawFrame(), 0);
    ASSERT_EQ(ShownScreenKind(), ScreenBacklog);
    EXPECT_EQ(Scene.Display.MessageWindowShown, 0);
    ASSERT_GE(DrawFrame(), 0);
    EXPECT_EQ(SharedLoad(AnimationTimers.Screen), 50);
    EXPECT_EQ(BacklogView.Opened, 0);
    // Closed half-way through its opening: the close starts from there.
    SharedStore(AnimationTimers.Screen, 30);
    PopScreen();
    ASSERT_GE(DrawFrame(), 0);
    EXPECT_EQ(SharedLoad(AnimationTimers.Screen), 20);
    SharedStore(AnimationTimers.Screen, 0);
    ASSERT_GE(DrawFrame(), 0);
    EXPECT_EQ(ShownScreenKind(), ScreenGame);

    // A full opening ends in the steady screen: the text over the veil.
    PushScreen(ScreenBacklog);
    SharedStore(AnimationTimers.Screen, 0);
    for (int i = 0; i < 4 && ShownScreenKind() != ScreenBacklog; ++i) ASSERT_GE(DrawFrame(), 0);
    ASSERT_GE(DrawFrame(), 0);
    SharedStore(AnimationTimers.Screen, 0);
    ASSERT_GE(DrawFrame(), 0);
    EXPECT_EQ(BacklogView.Opened, 1);
    std::vector<DWORD> frame = ReadBack();
    EXPECT_TRUE(HasTextPixels(frame, 90, 489, 400, 489 + 24));
    // The speaker's name above it in its blue-green.
    int speaker = 0;
    for (int y = 465; y < 489; ++y)
        for (int x = 90; x < 400; ++x) {
            DWORD p = frame[static_cast<size_t>(y) * 800 + x];
            speaker += ((p >> 16) & 0xFF) < 0x90 && ((p >> 8) & 0xFF) > 0xA0 && (p & 0xFF) > 0xA0;
        }
    EXPECT_GT(speaker, 0);

    // Back from the configuration the steady screen shows at once and its
    // close commits on the first frame.
    PushScreen(ScreenConfig);
    for (int i = 0; i < 3 && ShownScreenKind() != ScreenConfig; ++i) {
        SharedStore(AnimationTimers.Screen, 0);
        ASSERT_GE(DrawFrame(), 0);
    }
    ASSERT_EQ(ShownScreenKind(), ScreenConfig);
    SharedStore(AnimationTimers.Screen, 0);
    ASSERT_GE(DrawFrame(), 0);
    PopScreen();
    for (int i = 0; i < 3 && ShownScreenKind() != ScreenBacklog; ++i) {
        SharedStore(AnimationTimers.Screen, 0);
        ASSERT_GE(DrawFrame(), 0);
    }
    ASSERT_EQ(ShownScreenKind(), ScreenBacklog);
    EXPECT_EQ(BacklogView.Opened, 1);
    ASSERT_GE(DrawFrame(), 0);
    EXPECT_EQ(SharedLoad(AnimationTimers.Screen), 0);
    PopScreen();
    ASSERT_GE(DrawFrame(), 0);
    EXPECT_EQ(ShownScreenKind(), ScreenGame);
}

} // namespace
