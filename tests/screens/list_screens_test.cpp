// The glossary and replay list screens: rows, hover, marquee and preview.
#include "tests/screens/screens_fixture.h"

#include "graphics/texture.h"
#include "input/click.h"
#include "input/mouse_state.h"
#include "platform/shared_int.h"
#include "screens/frame_composer.h"
#include "screens/list_screens.h"
#include "screens/screen_records.h"
#include "screens/screen_stack.h"
#include "script/cg_table.h"
#include "script/links.h"
#include "script/replay_table.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "script/variables.h"
#include "shell/frame_driver.h"
#include "shell/system_layout.h"
#include "shell/system_textures.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

namespace {

// Panel corners in screen pixels. SetUp writes them into the panel records, and the hover, text
// and pixel checks measure from the same values, so a panel moves together with its checks.
constexpr int ListX = 400; // the right panel of both screens
constexpr int ListY = 60;
constexpr int PageX = 40; // the left panel
constexpr int PageY = 60;

// Tests fill the tables by hand, place the pointer, and either call a list renderer directly or
// draw whole frames. The renderer also does the hit test: it leaves the hovered row in
// Scene.Choice.Selection, counted from 1 with 0 for none, and the click code reads it from there.
class ListScreensTest : public ScreensTest {
protected:
    static void SetUpTestSuite() {
        WithDisplay = true;
        ScreensTest::SetUpTestSuite();
        mkdir((Root + "/BMP").c_str(), 0700);
    }
    void SetUp() override {
        ScreensTest::SetUp();
        for (int panel : {33, 34}) {
            PanelTable[panel].X = ListX;
            PanelTable[panel].Y = ListY;
            SetRect16(&PanelTable[panel].Source, 0, 0, 340, 360);
        }
        for (int panel : {30, 31}) {
            PanelTable[panel].X = PageX;
            PanelTable[panel].Y = PageY;
            SetRect16(&PanelTable[panel].Source, 0, 0, 448, 352);
        }
        ResetDefinitionTables();
        // With every flag at zero each replay scene starts out locked; a test unlocks one by
        // setting its flag.
        std::memset(FlagTable, 0, sizeof FlagTable);
        ListView = ListViewState{0, 0};
        GlossaryMarquee = GlossaryMarqueeState{};
    }
    // The word doubles as its label, so the entry counts as a list row as long as the word is not
    // empty. The copies are unbounded: the word must fit both fields.
    void AddWord(int k, const char* word) {
        std::strcpy(GlossaryTable[k].Word, word);
        std::strcpy(GlossaryTable[k].File, "Gloss");
        std::strcpy(GlossaryTable[k].Label, word);
    }
    void AddScene(int k, const char* title, int flag, const char* preview) {
        ReplayEntry& e = ReplayTable[k];
        std::memset(&e, 0, sizeof e);
        std::strcpy(e.Title, title);
        std::strcpy(e.Preview, preview);
        e.UnlockFlag = static_cast<std::uint16_t>(flag);
    }
    // Rows are 26 pixels apart, counted from 0. Row 10 gives y = 60 + 40 + 260 = 360, inside its
    // text band of 352 to 377.
    void HoverRow(int row) {
        MouseState.X = ListX + 100;
        MouseState.Y = ListY + 40 + 26 * row;
    }
    // The layer is wiped first, so any glyph pixel found afterwards comes from this one call.
    void Render(void (*renderer)()) {
        TextureSlots[SlotTextLayer]->Fill(0);
        renderer();
    }
    // 1 when the text layer holds glyph pixels in list row r.
    int RowHasText(int row) {
        // A glyph pixel is one with a nonzero top byte, matching the zero fill in Render. The
        // index takes rows to be exactly Width() pixels apart. Both loops end on the first hit
        // instead of returning, so the layer is always unlocked.
        CTexture* layer = TextureSlots[SlotTextLayer];
        BYTE* bits = layer->Lock(0);
        int found = 0;
        for (int y = ListY + 32 + 26 * row; y < ListY + 58 + 26 * row && !found; ++y)
            for (int x = ListX + 16; x < ListX + 340 && !found; ++x)
                found = (reinterpret_cast<DWORD*>(bits)[y * layer->Width() + x] >> 24) != 0;
        layer->Unlock(0);
        return found;
    }
    // The push takes effect only as frames are drawn, so the timer is zeroed before each one to
    // end a running animation without waiting. A failed assertion leaves only this helper; the
    // calling test goes on.
    void ShowScreen(int kind) {
        PushScreen(kind);
        for (int i = 0; i < 4 && ShownScreenKind() != kind; ++i) {
            SharedStore(AnimationTimers.Screen, 0);
            ASSERT_GE(DrawFrame(), 0);
        }
        ASSERT_EQ(ShownScreenKind(), kind);
    }
};

TEST_F(ListScreensTest, GlossaryRowsStopAtTheFirstEmptyLabel) {
    // Fifteen words are more than the eleven rows shown, so the cut at row 11 comes from the row
    // limit and not from the end of the list.
    for (int k = 0; k < 15; ++k) AddWord(k, ("word" + std::to_string(k)).c_str());
    HoverRow(10);
    Render(RenderGlossaryListText);
    EXPECT_EQ(Scene.Choice.Selection, 11);
    EXPECT_TRUE(RowHasText(10));
    EXPECT_FALSE(RowHasText(11)); // eleven rows at most
    // A later first row numbers from there.
    ListView.Page = 4;
    // The pointer is still on row 10, so the selection is 4 + 10 + 1 = 15: Page counts rows, not
    // pages.
    Render(RenderGlossaryListText);
    EXPECT_EQ(Scene.Choice.Selection, 15);
    ListView.Page = 0;
    // An empty label ends the list.
    GlossaryTable[3].Label[0] = '\0';
    // Entries 4 to 14 still have labels, yet nothing after entry 3 is listed, and the pointer on
    // row 10 now selects nothing.
    Render(RenderGlossaryListText);
    EXPECT_EQ(Scene.Choice.Selection, 0);
    EXPECT_TRUE(RowHasText(2));
    EXPECT_FALSE(RowHasText(3));
    EXPECT_FALSE(RowHasText(4));
    // The hit rectangle's edges are outside.
    MouseState.X = ListX + 16;
    MouseState.Y = ListY + 40;
    Render(RenderGlossaryListText);
    EXPECT_EQ(Scene.Choice.Selection, 0);
    MouseState.X = ListX + 249;
    Render(RenderGlossaryListText);
    EXPECT_EQ(Scene.Choice.Selection, 1);
}

TEST_F(ListScreensTest, TheHoveredWordStepsOneCharacterEvery100Ticks) {
    AddWord(0, "ABCDEFGHIJKLMNOPQRSTU");                    // 21 bytes
    AddWord(1, "\x82\xA0\x82\xA2\x82\xA4\x82\xA6\x82\xA8"   // あいうえお
               "\x82\xA9\x82\xAB\x82\xAD\x82\xAF\x82\xB1"); // かきくけこ: 20 bytes
    AddWord(2, "ABCDEFGHIJKLMNOPQR");                       // 18 bytes: never scrolls
    HoverRow(0);
    struct {
        int Tick, Offset;
    } steps[] = {{0, 1}, {50, 1}, {100, 2}, {150, 2}, {200, 3}, {300, 0}, {400, 1}};
    // The first hover steps at once. At offset 3 the 21 bytes have 18 left, which just fill the
    // field, so the step at tick 300 wraps to 0.
    for (auto& s : steps) {
        TickCount = s.Tick;
        Render(RenderGlossaryListText);
        EXPECT_EQ(GlossaryMarquee.Offset, s.Offset) << s.Tick;
    }
    // Leaving the row resets the marquee; the next hover steps at once.
    MouseState.Y = 10;
    Render(RenderGlossaryListText);
    EXPECT_EQ(GlossaryMarquee.Offset, 0);
    EXPECT_EQ(GlossaryMarquee.NextStep, 0);
    // A double-byte word steps by whole characters.
    HoverRow(1);
    TickCount = 1000;
    Render(RenderGlossaryListText);
    // The offset counts characters, not bytes: one step skips 2 of the 20 bytes, the remaining 18
    // fit, and the next step wraps.
    EXPECT_EQ(GlossaryMarquee.Offset, 1);
    TickCount = 1100;
    Render(RenderGlossaryListText);
    EXPECT_EQ(GlossaryMarquee.Offset, 0);
    // A word of a field's size stays put.
    HoverRow(2);
    for (int t = 2000; t < 2500; t += 100) {
        TickCount = t;
        Render(RenderGlossaryListText);
        EXPECT_EQ(GlossaryMarquee.Offset, 0);
    }
}

TEST_F(ListScreensTest, FieldsNeverCutADoubleByteCharacter) {
    char field[MarqueeField + 1];
    CopyListField(field, "ABCDEFGHIJKLMNOPQRSTUVW", 23);
    EXPECT_STREQ(field, "ABCDEFGHIJKLMNOPQR");
    // A lead byte at the 18th byte is dropped with its trail byte.
    const char* mixed = "ABCDEFGHIJKLMNOPQ\x82\xA0Z";
    // Seventeen single bytes leave room for one more, which would be half of the pair, so the
    // result is 17 bytes long.
    CopyListField(field, mixed, 20);
    EXPECT_STREQ(field, "ABCDEFGHIJKLMNOPQ");
    // A lead byte at the end of the text is dropped too.
    CopyListField(field, "AB\x82", 3);
    EXPECT_STREQ(field, "AB");
}

TEST_F(ListScreensTest, ALockedSceneHoversButShowsNoTitle) {
    AddScene(0, "Opening", 5, "Prev0");
    AddScene(1, "Locked", 6, "Prev1");
    AddScene(2, "OutOfTable", FlagCount + 3, "Prev2");
    FlagTable[5] = 1;
    HoverRow(1);
    Render(RenderReplayListText);
    // Hovering ignores the lock; only the title and the click depend on it.
    EXPECT_EQ(Scene.Choice.Selection, 2);
    EXPECT_TRUE(RowHasText(0));
    EXPECT_FALSE(RowHasText(1));
    EXPECT_FALSE(RowHasText(2)); // a flag outside the table is locked
    HoverRow(3);                 // the end of the list
    Render(RenderReplayListText);
    EXPECT_EQ(Scene.Choice.Selection, 0);
    // A click on a locked scene selects nothing.
    ListView.SelectedRow = 1;
    Scene.Choice.Selection = 2;
    ClickReplayList();
    EXPECT_EQ(ListView.SelectedRow, 0);
    Scene.Choice.Selection = 3;
    ClickReplayList();
    EXPECT_EQ(ListView.SelectedRow, 0);
}

TEST_F(ListScreensTest, ThePreviewShowsWithASelection) {
    WritePicture(Root + "/BMP/Prev0.mrl", 400, 300, {{0, 300, 0, 400, 0x00C000}});
    AddScene(0, "Opening", 5, "Prev0");
    FlagTable[5] = 1;
    ShowScreen(ScreenReplay);
    ASSERT_GE(DrawFrame(), 0); // the opening begins
    SharedStore(AnimationTimers.Screen, 0);
    ASSERT_GE(DrawFrame(), 0);
    auto previewPixels = [&] {
        std::vector<DWORD> frame = ReadBack();
        // Green, whatever alpha level the layer texture was last given.
        int n = 0;
        // The area is 360 by 260, or 93600 pixels, kept inside the panel's edges; the shown
        // preview must turn more than 60000 of them green.
        for (int y = PageY + 40; y < PageY + 300; ++y)
            for (int x = PageX + 40; x < PageX + 400; ++x) {
                DWORD p = PixelAt(frame, x, y);
                n += ((p >> 8) & 0xFF) > 0x60 && (p >> 16) < 0x30 && (p & 0xFF) < 0x30;
            }
        return n;
    };
    EXPECT_EQ(previewPixels(), 0); // nothing selected after entering
    HoverRow(0);
    // Rendering has to come before the click, because it turns the pointer position into the
    // selection that the click acts on.
    Render(RenderReplayListText);
    ProcessClick(1);
    EXPECT_EQ(ListView.SelectedRow, 1);
    EXPECT_EQ(std::string(Scene.Layers.Names[LayerStagedCharacter]), "Prev0");
    ASSERT_GE(DrawFrame(), 0);
    EXPECT_GT(previewPixels(), 300 * 200);
    // A click on no entry hides it again.
    MouseState.X = 10;
    MouseState.Y = 10;
    Render(RenderReplayListText);
    ProcessClick(1);
    EXPECT_EQ(ListView.SelectedRow, 0);
    ASSERT_GE(DrawFrame(), 0);
    EXPECT_EQ(previewPixels(), 0);
}

TEST_F(ListScreensTest, GlossaryOpensShowsItsPageAndCloses) {
    AddWord(0, "word");
    ShowScreen(ScreenGlossary);
    ASSERT_GE(DrawFrame(), 0);
    EXPECT_EQ(SharedLoad(AnimationTimers.Screen), 50);
    SharedStore(AnimationTimers.Screen, 0);
    // The page is filled and opened by hand, so no script file is needed; the dirty mark then
    // makes the next frame redraw the text layer.
    std::strcpy(GlossaryPage.Lines[0], "PAGE LINE");
    GlossaryPage.Open = 1;
    ListView.SelectedRow = 0;
    TextLayerDirty = 1;
    ASSERT_GE(DrawFrame(), 0);
    std::vector<DWORD> frame = ReadBack();
    EXPECT_TRUE(HasTextPixels(frame, PageX + 32, PageY + 32, PageX + 400, PageY + 58));
    EXPECT_EQ(ButtonsShown, 1);
    PopScreen();
    // Popping only starts the close: this frame sets the timer back to 50, and the game screen
    // returns with the frame that finds it at 0.
    ASSERT_GE(DrawFrame(), 0);
    EXPECT_EQ(SharedLoad(AnimationTimers.Screen), 50);
    SharedStore(AnimationTimers.Screen, 0);
    ASSERT_GE(DrawFrame(), 0);
    EXPECT_EQ(ShownScreenKind(), ScreenGame);
    EXPECT_EQ(GlossaryPage.Open, 0);
}

} // namespace
