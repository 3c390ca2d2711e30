// The picture gallery and viewer: the unlock map, the cells, the viewer's
// pictures, groups and pan.
#include "tests/screens/screens_fixture.h"

#include "graphics/texture.h"
#include "input/button_actions.h"
#include "input/click.h"
#include "input/hover.h"
#include "input/mouse_state.h"
#include "platform/shared_int.h"
#include "screens/buttons.h"
#include "screens/cg_gallery.h"
#include "screens/frame_composer.h"
#include "screens/screen_records.h"
#include "screens/screen_stack.h"
#include "script/cg_table.h"
#include "script/scene_state.h"
#include "script/variables.h"
#include "shell/frame_driver.h"
#include "shell/system_layout.h"
#include "shell/system_textures.h"
#include "tools/sdlayout/layout_text.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr DWORD SheetA = 0xFF0000; // the hover sheet
constexpr DWORD SheetE = 0x0000FF; // the normal sheet
constexpr DWORD UpperPart = 0x00FF00;
constexpr DWORD LowerPart = 0xFFFF00;

// Which channels of a presented pixel are lit. The pictures use full or
// empty channels only: a picture drawn without alpha comes out as its colour
// times itself.
int Lit(DWORD p) {
    return (((p >> 16) & 0xFF) > 0x40) << 2 | (((p >> 8) & 0xFF) > 0x40) << 1 | ((p & 0xFF) > 0x40);
}

class CgGalleryTest : public ScreensTest {
protected:
    static void SetUpTestSuite() {
        WithDisplay = true;
        ScreensTest::SetUpTestSuite();
        std::string bmp = Root + "/BMP";
        mkdir(bmp.c_str(), 0700);
        WritePicture(bmp + "/cgthm00A.mrl", 360, 300, {{0, 300, 0, 360, SheetA}});
        WritePicture(bmp + "/cgthm00E.mrl", 360, 300, {{0, 300, 0, 360, SheetE}});
        WritePicture(bmp + "/Tall.mrl", 800, 600, {{0, 600, 0, 800, 0x808080}});
        WritePicture(bmp + "/Talla.mrl", 800, 600, {{0, 600, 0, 800, UpperPart}});
        WritePicture(bmp + "/Tallb.mrl", 800, 600, {{0, 600, 0, 800, LowerPart}});
        WritePicture(bmp + "/Wide.mrl", 1000, 768, {{0, 768, 0, 1000, 0x404040}});
        WritePicture(bmp + "/One.mrl", 800, 600, {{0, 600, 0, 800, 0x0000FF}});
        WritePicture(bmp + "/Two.mrl", 800, 600, {{0, 600, 0, 800, 0x00FF00}});
    }
    void SetUp() override {
        ScreensTest::SetUp();
        ResetDefinitionTables();
        std::memset(FlagTable, 0, sizeof FlagTable);
        ListView = ListViewState{0, 0};
        CgViewerState = CgViewerStateRecord{-1, 0, 0, 0, 0, 0};
        for (int row = 0; row < 4; ++row) {
            PanelTable[16 + row].X = 20;
            PanelTable[16 + row].Y = 100 + 100 * row;
            SetRect16(&PanelTable[16 + row].Source, 0, 0, 760, 90);
        }
    }
    void Define(int k, const char* name, int group, int unlocked) {
        std::memset(CgTable[k].Name, 0, CgNameSize);
        std::strcpy(CgTable[k].Name, name);
        CgTable[k].Group = static_cast<std::uint16_t>(group);
        FlagTable[k] = unlocked;
    }
    int UnlockedCells() {
        int n = 0;
        for (int c : CgCellUnlocks) n += c;
        return n;
    }
    void Settle() {
        for (int i = 0; i < 6 && !ScreenStackSteady(); ++i) {
            SharedStore(AnimationTimers.Screen, 0);
            ASSERT_GE(DrawFrame(), 0);
        }
        ASSERT_TRUE(ScreenStackSteady());
        ASSERT_GE(DrawFrame(), 0); // the opening begins
        SharedStore(AnimationTimers.Screen, 0);
        ASSERT_GE(DrawFrame(), 0);
    }
    DWORD TexturePixel(int slot, int x, int y) {
        CTexture* t = TextureSlots[slot];
        BYTE* bits = t->Lock(0);
        DWORD p = reinterpret_cast<DWORD*>(bits)[y * t->Width() + x];
        t->Unlock(0);
        return p & 0xFFFFFF;
    }
};

TEST_F(CgGalleryTest, ThePageMapCountsOnlyItsOwnUnlockedGroups) {
    Define(0, "A", 3, 1);
    Define(1, "B", 16 + 4, 1); // page 1
    Define(2, "C", CgNoGroup, 1);
    Define(3, "D", 5, 0); // locked
    Define(4, "E", 7, 1); // two pictures of one cell
    Define(5, "F", 7, 1);
    Define(1023, "G", 15, 1); // the last entry of the table
    LoadCgGalleryPage();
    EXPECT_EQ(CgCellUnlocks[3], 1);
    EXPECT_EQ(CgCellUnlocks[7], 1);
    EXPECT_EQ(CgCellUnlocks[15], 1);
    EXPECT_EQ(CgCellUnlocks[5], 0);
    EXPECT_EQ(UnlockedCells(), 3);
    EXPECT_EQ(TexturePixel(SlotShownLayers, 10, 10), SheetA);
    EXPECT_EQ(TexturePixel(SlotShownLayers + 1, 10, 10), SheetE);
    // Page 1 has its own cell 4; its sheets are missing, so they are cleared.
    ListView.Page = 1;
    LoadCgGalleryPage();
    EXPECT_EQ(CgCellUnlocks[4], 1);
    EXPECT_EQ(UnlockedCells(), 1);
    EXPECT_EQ(TexturePixel(SlotShownLayers, 10, 10), 0u);
    // A page without unlocked pictures: nothing can be hovered.
    ListView.Page = 5;
    LoadCgGalleryPage();
    EXPECT_EQ(UnlockedCells(), 0);
}

TEST_F(CgGalleryTest, TheViewerWalksACellInTableOrderAndReturns) {
    Define(2, "One", 7, 1);
    Define(3, "Lost", 7, 0);
    Define(6, "Two", 7, 1);
    Define(8, "Other", 8, 1);
    EXPECT_EQ(CgCellPicture(7, 0), 2);
    EXPECT_EQ(CgCellPicture(7, 1), 6);
    EXPECT_EQ(CgCellPicture(7, 2), -1);
    EXPECT_EQ(CgCellPicture(-1, 0), -1);

    // The scene's places, which the viewer moves.
    Scene.Layers.ShownBackgroundX = 12;
    Scene.Layers.StagedBackgroundY = 34;
    Scene.Layers.Placements[5] = LayerPlacement{100, 50, 255};
    PushScreen(ScreenCgGallery);
    Settle();
    ASSERT_EQ(ShownScreenKind(), ScreenCgGallery);
    EXPECT_EQ(CgCellUnlocks[7], 1);
    // A click on the cell opens the viewer with its first picture.
    const PanelDef& row = PanelTable[16 + 1];
    MouseState.X = row.X + 176 * 3 + 100;
    MouseState.Y = row.Y + 40;
    UpdateHover();
    ASSERT_EQ(Scene.Choice.Selection, 7);
    ProcessClick(1);
    Settle();
    ASSERT_EQ(ShownScreenKind(), ScreenCgViewer);
    EXPECT_EQ(CgViewerState.SelectedCell, 7);
    EXPECT_EQ(TexturePixel(SlotShownBackground, 10, 10), 0x0000FFu);
    std::vector<DWORD> frame = ReadBack();
    EXPECT_EQ(Lit(PixelAt(frame, 400, 300)), Lit(0x0000FFu));
    // The next click shows the cell's second picture, the one after that
    // returns to the gallery on its page.
    ProcessClick(1);
    EXPECT_EQ(CgViewerState.PictureCounter, 1);
    EXPECT_EQ(TexturePixel(SlotShownBackground, 10, 10), 0x00FF00u);
    ProcessClick(1);
    Settle();
    EXPECT_EQ(ShownScreenKind(), ScreenCgGallery);
    EXPECT_EQ(Scene.Layers.Placements[5].Alpha, 0);
    // Back on the game screen the scene stands where it stood.
    PopScreen();
    Settle();
    EXPECT_EQ(ShownScreenKind(), ScreenGame);
    EXPECT_EQ(Scene.Layers.ShownBackgroundX, 12);
    EXPECT_EQ(Scene.Layers.StagedBackgroundY, 34);
    EXPECT_EQ(Scene.Layers.Placements[5].X, 100);
    EXPECT_EQ(Scene.Layers.Placements[5].Alpha, 255);
}

TEST_F(CgGalleryTest, TallAndLargePicturesPanAcrossTheView) {
    Define(0, "Tall", 1, 1);
    Define(1, "Wide", 11, 1);
    Define(2, "One", 2, 1);
    CgViewerState.SelectedCell = 1;
    LoadCgViewerImage();
    EXPECT_EQ(CgViewerState.PanRangeX, 0);
    EXPECT_EQ(CgViewerState.PanRangeY, 600);
    EXPECT_EQ(Scene.Layers.StagedBackgroundX, 0);
    EXPECT_EQ(Scene.Layers.StagedBackgroundY, -300);
    EXPECT_EQ(Scene.Layers.ShownBackgroundX, 0);
    EXPECT_EQ(Scene.Layers.ShownBackgroundY, 300);
    EXPECT_EQ(TexturePixel(SlotStagedBackground, 10, 10), UpperPart);
    EXPECT_EQ(TexturePixel(SlotShownBackground, 10, 10), LowerPart);

    CgViewerState.SelectedCell = 11;
    LoadCgViewerImage();
    EXPECT_EQ(CgViewerState.PanRangeX, 200);
    EXPECT_EQ(CgViewerState.PanRangeY, 168);
    EXPECT_EQ(Scene.Layers.ShownBackgroundX, -100);
    EXPECT_EQ(Scene.Layers.ShownBackgroundY, -84);
    CgViewerState.SelectedCell = 2;
    LoadCgViewerImage();
    EXPECT_EQ(CgViewerState.PanRangeX, 0);
    EXPECT_EQ(CgViewerState.PanRangeY, 0);
    EXPECT_EQ(Scene.Layers.ShownBackgroundX, 0);
    EXPECT_EQ(Scene.Layers.ShownBackgroundY, 0);

    // In the viewer the mouse at the top shows the upper part, at the bottom
    // the lower part, and halfway both halves meet in the middle.
    PushScreen(ScreenCgGallery);
    Settle();
    CgViewerState.SelectedCell = 1;
    PushScreen(ScreenCgViewer);
    Settle();
    // What the staged texture held beyond the upper part stays hidden.
    {
        CTexture* staged = TextureSlots[SlotStagedBackground];
        BYTE* bits = staged->Lock(0);
        for (int y = 600; y < 700; ++y)
            for (int x = 0; x < 800; ++x)
                reinterpret_cast<DWORD*>(bits)[y * staged->Width() + x] = 0xFFFF00FFu;
        staged->Unlock(0);
    }
    ASSERT_EQ(ShownScreenKind(), ScreenCgViewer);
    struct {
        int MouseY, PanY;
        DWORD Top, Bottom;
    } cases[] = {{50, -300, UpperPart, UpperPart},
                 {100, -300, UpperPart, UpperPart},
                 {300, 0, UpperPart, LowerPart},
                 {520, 300, LowerPart, LowerPart}};
    for (auto& c : cases) {
        MouseState.X = 400;
        MouseState.Y = c.MouseY;
        UpdateHover();
        EXPECT_EQ(CgViewerState.PanY, c.PanY) << c.MouseY;
        ASSERT_GE(DrawFrame(), 0);
        std::vector<DWORD> frame = ReadBack();
        EXPECT_EQ(Lit(PixelAt(frame, 400, 2)), Lit(c.Top)) << c.MouseY;
        EXPECT_EQ(Lit(PixelAt(frame, 400, 597)), Lit(c.Bottom)) << c.MouseY;
    }
}

TEST_F(CgGalleryTest, CellsShowThumbnailsOrPlaceholdersAndTabsFollowThePage) {
    Define(0, "A", 3, 1);
    ButtonDefTable[47] = ButtonDef{};
    ButtonDefTable[47].Owner = ScreenCgGallery;
    PushScreen(ScreenCgGallery);
    Settle();
    ASSERT_EQ(ShownScreenKind(), ScreenCgGallery);
    std::vector<DWORD> frame = ReadBack();
    const PanelDef& row0 = PanelTable[16];
    // Cell 3 (row 0, column 3): its thumbnail from the normal sheet.
    EXPECT_EQ(Lit(PixelAt(frame, row0.X + 72 + 176 * 3 + 40, row0.Y + 14 + 30)), Lit(SheetE));
    // Cell 2 is locked: no thumbnail.
    EXPECT_NE(Lit(PixelAt(frame, row0.X + 72 + 176 * 2 + 40, row0.Y + 14 + 30)), Lit(SheetE));
    // Hovered, the hover sheet.
    MouseState.X = row0.X + 72 + 176 * 3 + 40;
    MouseState.Y = row0.Y + 40;
    UpdateHover();
    ASSERT_EQ(Scene.Choice.Selection, 3);
    ASSERT_GE(DrawFrame(), 0);
    frame = ReadBack();
    EXPECT_EQ(Lit(PixelAt(frame, row0.X + 72 + 176 * 3 + 40, row0.Y + 14 + 30)), Lit(SheetA));
    // The tab of the shown page is on.
    int tabs = 0;
    for (int i = 0; i < ButtonTable.Count; ++i)
        if (ButtonTable.Entries[i].DefId == 47) {
            ++tabs;
            EXPECT_EQ(ButtonTable.Entries[i].State, 0);
        }
    EXPECT_EQ(tabs, 1);
    ListView.Page = 1;
    ASSERT_GE(DrawFrame(), 0);
    for (int i = 0; i < ButtonTable.Count; ++i)
        if (ButtonTable.Entries[i].DefId == 47) {
            EXPECT_EQ(ButtonTable.Entries[i].State, 1);
        }
    ButtonDefTable[47].Owner = 0xFFFF;
}

// The gallery's six pages each have their tab, ids 46 to 51, read from a
// layout file: the sixth (51) is kept by the reader and offered by the
// table builder like the others, and its click shows the sixth page.
TEST_F(CgGalleryTest, TheSixthPageHasItsTab) {
    ButtonDef saved[ButtonDefCount + 1];
    std::memcpy(saved, ButtonDefTable, sizeof saved);
    std::string text = "buttons\n";
    char line[160];
    for (int id = 0; id <= 51; ++id) {
        if (id >= 46)
            std::snprintf(line, sizeof line,
                          "button owner=4 texture=1 normal=0,0,48,28 at=%d,548 hit=0,0,48,28\n",
                          40 + 56 * (id - 46));
        else
            std::snprintf(line, sizeof line, "button owner=200\n");
        text += line;
    }
    std::vector<unsigned char> layout;
    std::string error;
    ASSERT_EQ(BuildSystemLayout(text, layout, error), 1) << error;
    ASSERT_EQ(ParseSystemLayout(layout.data(), layout.size()), 1);
    ASSERT_EQ(ButtonDefTable[51].Owner, ScreenCgGallery);

    PushScreen(ScreenCgGallery);
    Settle();
    ASSERT_EQ(ShownScreenKind(), ScreenCgGallery);
    int tab51 = -1;
    int tabs = 0;
    for (int i = 0; i < ButtonTable.Count; ++i) {
        int id = ButtonTable.Entries[i].DefId;
        if (id >= 46 && id <= 51) ++tabs;
        if (id == 51) tab51 = i;
    }
    EXPECT_EQ(tabs, 6);
    ASSERT_GE(tab51, 0);
    EXPECT_EQ(ButtonTable.Entries[tab51].Hit.Left, 320);
    ButtonTable.Hovered = static_cast<std::uint16_t>(tab51);
    DoButtonAction();
    EXPECT_EQ(ListView.Page, 5);
    ASSERT_GE(DrawFrame(), 0);
    SharedStore(AnimationTimers.Screen, 0);
    ASSERT_GE(DrawFrame(), 0);
    EXPECT_EQ(ButtonTable.Entries[tab51].State, 1) << "its tab is on";
    std::memcpy(ButtonDefTable, saved, sizeof saved);
}

} // namespace
