// The save and load screens and their thumbnails: the rebuild's steps over
// existing and missing slots, the thumbnails of real saves on the steady
// page, the plates' staggered opening, and the thumbnail's spin.
#include "tests/screens/screens_fixture.h"

#include "platform/shared_int.h"
#include "save/save_records.h"
#include "save/save_slots.h"
#include "scene/scene_layers.h"
#include "scene/thumbnails.h"
#include "screens/frame_composer.h"
#include "screens/save_load_screen.h"
#include "screens/screen_records.h"
#include "screens/screen_stack.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "shell/frame_driver.h"
#include "shell/main_window.h"
#include "shell/system_layout.h"
#include "shell/system_textures.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

TEST(SaveThumbnailSpin, HoveredKeepsTurningReleasedSettlesFlat) {
    SlotSpinAngles[2] = 0;
    float most = 0;
    for (int i = 0; i < 500; ++i) {
        DrawSaveThumbnail(0, 0, 2, 1);
        most = std::max(most, SlotSpinAngles[2]);
        EXPECT_GT(SlotSpinAngles[2], -1.6f);
    }
    EXPECT_LE(most, 1.5707964f + 0.0201f);
    for (int i = 0; i < 200 && SlotSpinAngles[2] != 0; ++i) DrawSaveThumbnail(0, 0, 2, 0);
    EXPECT_EQ(SlotSpinAngles[2], 0.0f);
    DrawSaveThumbnail(0, 0, 7, 1); // no such row: nothing moves
}

class SaveLoadScreenTest : public ScreensTest {
protected:
    static void SetUpTestSuite() {
        WithDisplay = true;
        ScreensTest::SetUpTestSuite();
    }
    void SetUp() override {
        ScreensTest::SetUp();
        // Slot plates 20-24 from the window's frame image, 300 x 80, one
        // under the other at the left edge (the thumbnails then stand left
        // of the slot texts); the save title (14) at the top.
        for (int k = 0; k < 5; ++k) {
            PanelDef& p = PanelTable[20 + k];
            p.Texture = 0;
            p.X = 0;
            p.Y = 80 + 88 * k;
            SetRect16(&p.Source, 0, 0, 300, 80);
        }
        PanelTable[14].Texture = 0;
        PanelTable[14].X = 100;
        PanelTable[14].Y = 0;
        SetRect16(&PanelTable[14].Source, 0, 0, 300, 40);
        ListView = ListViewState{0, 0};
        SetSaveAllowed(1);
        for (int slot = 1; slot <= SaveSlotCount; ++slot)
            std::remove((Root + "/SAVE/" + SlotFile(slot)).c_str());
        ScanSaveSlots();
    }
    static std::string SlotFile(int slot) {
        char name[16];
        std::snprintf(name, sizeof name, "Save%02d.dat", slot);
        return name;
    }
    // Saves a game whose shown background is one solid colour.
    void SaveSolidScene(int slot, BYTE r, BYTE g, BYTE b) {
        MakeSolidColourName(Scene.Layers.Names[LayerShownBackground], r, g, b);
        for (int i = 0; i < 4; ++i) Scene.Layers.Names[LayerShownCharacter + i][0] = 0;
        ASSERT_EQ(WriteSaveFile(slot), 1);
    }
    void OpenScreen(int kind) {
        ASSERT_EQ(PushScreen(kind), 1);
        for (int i = 0; i < 3 && ShownScreenKind() != kind; ++i) {
            SharedStore(AnimationTimers.Screen, 0);
            ASSERT_GE(DrawFrame(), 0);
        }
        ASSERT_EQ(ShownScreenKind(), kind);
    }
    // Frames until the rebuild ends; -1 when it never does.
    int FramesOfRebuild() {
        for (int n = 1; n <= 100; ++n) {
            StepThumbnailRebuild();
            if (!ThumbnailAtlas.Rebuilding) return n;
        }
        return -1;
    }
};

TEST_F(SaveLoadScreenTest, RebuildStepsOverExistingAndMissingSlots) {
    // Page 2 with only slot 12: one frame skips 11, eight build 12, three
    // skip 13-15 and one ends the rebuild.
    SaveSolidScene(12, 0, 0xFF, 0);
    ScanSaveSlots();
    ScreenStack.Modes[1] = ScreenLoad;
    ScreenStack.TopIndex = ScreenStack.ShownIndex = 1;
    ListView.Page = 2;
    BeginThumbnailRebuild();
    EXPECT_EQ(FramesOfRebuild(), 13);
    // Five slots take 41 frames.
    for (int slot = 1; slot <= 5; ++slot) SaveSolidScene(slot, 0, 0, 0xFF);
    ScanSaveSlots();
    ListView.Page = 0;
    BeginThumbnailRebuild();
    EXPECT_EQ(FramesOfRebuild(), 41);
    // Leaving the screen in the middle ends the rebuild at the next step.
    BeginThumbnailRebuild();
    StepThumbnailRebuild();
    ScreenStack.TopIndex = 0;
    StepThumbnailRebuild();
    EXPECT_EQ(ThumbnailAtlas.Rebuilding, 0);
}

TEST_F(SaveLoadScreenTest, SteadyPageShowsEachSavedScenesThumbnail) {
    SaveSolidScene(1, 0xFF, 0, 0);
    SaveSolidScene(3, 0, 0, 0xFF);
    std::strcpy(Scene.Layers.Names[LayerShownBackground], "");
    OpenScreen(ScreenLoad);
    for (int i = 0; i < 60 && ThumbnailAtlas.Rebuilding; ++i) ASSERT_GE(DrawFrame(), 0);
    ASSERT_EQ(ThumbnailAtlas.Rebuilding, 0);
    SharedStore(AnimationTimers.Screen, 0);
    TextLayerDirty = 1;
    ASSERT_GE(DrawFrame(), 0);
    std::vector<DWORD> f = ReadBack();
    // Thumbnails at (plate x + 32, plate y + 14), 79 x 59.
    EXPECT_GT(CountColour(f, 34, 96, 110, 150, 0xFF0000), 3500) << "slot 1's red scene";
    EXPECT_EQ(CountColour(f, 34, 96 + 88, 110, 150 + 88, 0xFF0000), 0) << "slot 2 is empty";
    EXPECT_EQ(CountColour(f, 34, 96 + 88, 110, 150 + 88, 0x0000FF), 0);
    EXPECT_GT(CountColour(f, 34, 96 + 176, 110, 150 + 176, 0x0000FF), 3500) << "slot 3's blue";
    // The slot texts: the number line of every row.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(HasTextPixels(f, 144, 96 + 88 * i, 300, 112 + 88 * i));
    // Leaving: the game's scene comes back from the snapshot.
    PopScreen();
    ASSERT_GE(DrawFrame(), 0);
    SharedStore(AnimationTimers.Screen, 0);
    ASSERT_GE(DrawFrame(), 0);
    EXPECT_EQ(ShownScreenKind(), ScreenGame);
    EXPECT_STREQ(Scene.Layers.Names[LayerShownBackground], "");
}

// A switch to full screen and back makes every texture anew, the thumbnail
// atlas too: the page on screen gets its pictures again, whichever way the
// display came back.
TEST_F(SaveLoadScreenTest, ThumbnailsComeBackAfterEachSwitchOfScreenMode) {
    SaveSolidScene(1, 0xFF, 0, 0);
    std::strcpy(Scene.Layers.Names[LayerShownBackground], "");
    OpenScreen(ScreenLoad);
    auto shown = [&](const char* when) {
        for (int i = 0; i < 60 && ThumbnailAtlas.Rebuilding; ++i) ASSERT_GE(DrawFrame(), 0);
        ASSERT_EQ(ThumbnailAtlas.Rebuilding, 0) << when;
        SharedStore(AnimationTimers.Screen, 0);
        ASSERT_GE(DrawFrame(), 0);
        std::vector<DWORD> f = ReadBack();
        EXPECT_GT(CountColour(f, 34, 96, 110, 150, 0xFF0000), 3500) << "slot 1's red, " << when;
    };
    shown("at first");
    ASSERT_EQ(SetScreenMode(0), 1);
    shown("full screen");
    ASSERT_EQ(SetScreenMode(1), 1);
    shown("windowed again");
    // The window's activation in full screen builds the display anew and
    // loads the system textures once more.
    ASSERT_EQ(SetScreenMode(0), 1);
    ASSERT_EQ(LoadSystemTextures(), 0);
    shown("reloaded");
    ASSERT_EQ(SetScreenMode(1), 1);
}

// A game saved from the save screen over the game records the scene from
// before the screen opened, although the thumbnails' rebuild has put the
// saved slots' scenes into the shown half meanwhile.
TEST_F(SaveLoadScreenTest, ASaveFromTheScreenRecordsTheSceneFromBeforeIt) {
    SaveSolidScene(1, 0xFF, 0, 0); // a slot whose preview the rebuild loads
    char game[LayerNameSize];
    MakeSolidColourName(game, 0, 0xFF, 0);
    std::strcpy(Scene.Layers.Names[LayerShownBackground], game);
    OpenScreen(ScreenSave);
    for (int i = 0; i < 60 && ThumbnailAtlas.Rebuilding; ++i) ASSERT_GE(DrawFrame(), 0);
    EXPECT_STRNE(Scene.Layers.Names[LayerShownBackground], game) << "the preview is shown";
    ASSERT_EQ(WriteSaveFile(2), 1);
    SaveRecord record;
    ASSERT_EQ(ReadGameSave(2, &record), SaveReadOk);
    EXPECT_STREQ(record.ShownBackground, game);
}

// Pixels of the rectangle that are not black (the plates over the black).
int Lit(const std::vector<DWORD>& f, int left, int top, int right, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            DWORD p = f[static_cast<size_t>(y) * 800 + x];
            if (((p >> 16) & 0xFF) > 8 || ((p >> 8) & 0xFF) > 8 || (p & 0xFF) > 8) ++n;
        }
    return n;
}

TEST_F(SaveLoadScreenTest, PlatesComeInOneAfterAnother) {
    for (int k = 0; k < 5; ++k) PanelTable[20 + k].X = 100;
    OpenScreen(ScreenSave);
    struct {
        int V;
        int Plate0Column; // plate 0's first lit column in its middle row
        int Plate1Shown;
    } cases[] = {
        {125, 100, 0}, // first frame: plate 0 in place, alpha 125
        {110, 0, 0},   // sliding: 10 / 25 of its width left, alpha 75
        {100, 100, 0}, // plate 0 stands; plate 1 not yet drawn
        {99, 100, 0},  // plate 1 comes in 24 / 25 of its width left, alpha 5
        {75, 100, 1},  // plate 1 in place with alpha 125 at its phase's end
    };
    for (auto& c : cases) {
        SharedStore(AnimationTimers.Screen, c.V);
        AnimationPhases.Screen = 1;
        ASSERT_GE(DrawFrame(), 0);
        std::vector<DWORD> f = ReadBack();
        int first = -1;
        for (int x = 0; x < 800 && first < 0; ++x)
            if (Lit(f, x, 120, x + 1, 121)) first = x;
        EXPECT_EQ(first, c.Plate0Column) << c.V;
        EXPECT_EQ(Lit(f, 120, 200, 400, 220) > 0, c.Plate1Shown != 0) << c.V;
    }
}

} // namespace
