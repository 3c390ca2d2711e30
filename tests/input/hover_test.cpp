// What the mouse hovers on each screen, moved through the real window: the
// buttons with their inclusive edges and overlaps, the button bar's corner,
// the save and load slot plates, the gallery cells, the choice plates, the
// dialog answers, the image-map hotspots and the viewer's pan.
#include "tests/input/input_fixture.h"

#include "input/hover.h"
#include "input/mouse_state.h"
#include "input/text_input.h"
#include "platform/shared_int.h"
#include "save/save_slots.h"
#include "screens/buttons.h"
#include "screens/frame_composer.h"
#include "screens/screen_records.h"
#include "screens/screen_stack.h"
#include "script/cg_table.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "shell/frame_driver.h"
#include "shell/startup.h"
#include "shell/system_layout.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The message window (panel 2) at (32, 440); choice plates 4-6 of 600 x 56
// at y 100, 170, 240; gallery rows 16-19 at (20, 60 + 100 r); slot plates
// 20-24 of 700 x 80 at (50, 80 + 90 k). Buttons: on the game screen id 0 at
// (680, 150) and id 3 at (700, 160) over it; the dialog's answers 6 and 7
// with 112 x 28 hover images drawn at (230, 300) and (450, 300); a page tab
// on the save (18), load (32) and gallery (46) screens at (40, 548); the
// confirmation's yes (86) and no (87) of 112 x 28 at (250, 380) and
// (450, 380); the configuration's defaults (88), 112 x 28 at (600, 480).
std::string HoverLayout() {
    std::string text = "buttons\n";
    char line[200];
    for (int id = 0; id <= 88; ++id) {
        const char* b = nullptr;
        switch (id) {
        case 0:
            b = "owner=0 texture=1 normal=0,0,112,28 at=680,150 hit=0,0,112,28 hover=0,0,112,28";
            break;
        case 3:
            b = "owner=0 texture=1 normal=0,0,50,10 at=700,160 hit=0,0,50,10 hover=0,0,50,10";
            break;
        case 6:
            b = "owner=200 texture=1 at=200,290 hover=0,0,112,28 draw=30,10";
            break;
        case 7:
            b = "owner=200 texture=1 at=420,290 hover=0,0,112,28 draw=30,10";
            break;
        case 18:
            b = "owner=7 texture=1 normal=0,0,48,28 at=40,548 hit=0,0,48,28";
            break;
        case 32:
            b = "owner=8 texture=1 normal=0,0,48,28 at=40,548 hit=0,0,48,28";
            break;
        case 46:
            b = "owner=4 texture=1 normal=0,0,48,28 at=40,548 hit=0,0,48,28";
            break;
        case 86:
            b = "owner=254 texture=1 normal=0,0,112,28 at=250,380 hit=0,0,112,28 hover=0,0,112,28";
            break;
        case 87:
            b = "owner=254 texture=1 normal=0,0,112,28 at=450,380 hit=0,0,112,28 hover=0,0,112,28";
            break;
        case 88:
            b = "owner=6 texture=1 normal=0,0,112,28 at=600,480 hit=0,0,112,28 hover=0,0,112,28";
            break;
        default:
            b = "owner=200";
            break;
        }
        std::snprintf(line, sizeof line, "button %s\n", b);
        text += line;
    }
    text += "panels\n";
    for (int k = 0; k < 25; ++k) {
        if (k == 2)
            std::snprintf(line, sizeof line, "panel id=2 texture=0 source=0,0,736,130 at=32,440\n");
        else if (k >= 4 && k <= 6)
            std::snprintf(line, sizeof line, "panel id=%d texture=0 source=0,0,600,56 at=100,%d\n",
                          k, 100 + 70 * (k - 4));
        else if (k >= 16 && k <= 19)
            std::snprintf(line, sizeof line, "panel id=%d texture=0 source=0,0,700,90 at=20,%d\n",
                          k, 60 + 100 * (k - 16));
        else if (k >= 20)
            std::snprintf(line, sizeof line, "panel id=%d texture=0 source=0,0,700,80 at=50,%d\n",
                          k, 80 + 90 * (k - 20));
        else
            std::snprintf(line, sizeof line, "panel id=%d texture=0 source=0,0,0,0 at=0,0\n", k);
        text += line;
    }
    return text;
}

class HoverTest : public InputTest {
public:
    void SetUp() override {
        InputTest::SetUp();
        UseLayout(HoverLayout());
        std::memset(SaveSlotTable, 0, sizeof SaveSlotTable);
        std::memset(CgCellUnlocks, 0, sizeof CgCellUnlocks);
        std::memset(FlagTable, 0, sizeof FlagTable);
        Scene.Display.SystemButtons = 1;
        MouseState.SliderDrag = 0;
        Install("WaitClick\n");
        Pass(1);
    }

    // Makes kind the shown screen with its buttons out and steady.
    void Show(int kind) {
        if (kind != ScreenGame) {
            ASSERT_EQ(PushScreen(kind), 1);
            CommitScreenChange();
        } else {
            BuildButtonTable();
            ButtonsShown = 1; // the game screen's bar is out
        }
        ButtonsActive = 1;
    }

    void MoveTo(int x, int y) {
        MouseMove(x, y);
        Pass(0);
    }

    // The definition of the hovered button, -1 for none.
    static int HoveredDef() {
        if (ButtonTable.Hovered == ButtonNone) return -1;
        if (ButtonTable.Hovered >= ButtonTable.Count) return -2;
        return ButtonTable.Entries[ButtonTable.Hovered].DefId;
    }
};

TEST_F(HoverTest, EachScreenFindsWhatLiesUnderTheMouse) {
    struct Case {
        const char* What;
        std::function<void(HoverTest&)> Setup;
        int X, Y;
        int WantDef;       // hovered button's definition, -1 none
        int WantSelection; // the ChoiceState selection afterwards
    };
    const auto game = [](HoverTest& t) { t.Show(ScreenGame); };
    const auto save = [](HoverTest& t) { t.Show(ScreenSave); };
    const auto load = [](HoverTest& t) {
        t.Show(ScreenLoad);
        SaveSlotTable[7].Exists = 1;
    };
    const auto gallery = [](HoverTest& t) {
        t.Show(ScreenCgGallery);
        CgCellUnlocks[5] = 1;
    };
    const auto textChoice = [](int items) {
        return [items](HoverTest& t) {
            t.Show(ScreenGame);
            SharedStore(Scene.Choice.TextChoiceShown, 1);
            Scene.Choice.ItemCount = items;
        };
    };
    const auto imageMap = [](HoverTest& t) {
        t.Show(ScreenGame);
        SharedStore(Scene.Choice.ImageChoiceShown, 1);
        Scene.Choice.ItemCount = 3;
        // Three overlapping areas; the second needs flag 9, which is not set.
        Scene.HotspotTable[0] = Hotspot{1, -1, {300, 300, 400, 400}, {}, {}, {}, 0, 0, 0, 0};
        Scene.HotspotTable[1] = Hotspot{2, 9, {100, 100, 350, 350}, {}, {}, {}, 0, 0, 0, 0};
        Scene.HotspotTable[2] = Hotspot{3, 4, {100, 100, 350, 350}, {}, {}, {}, 0, 0, 0, 0};
        FlagTable[4] = 1;
    };
    const Case cases[] = {
        {"a button's top-left corner", game, 680, 150, 0, 0},
        {"its right and bottom edges are inside", game, 792, 178, 0, 0},
        {"one pixel right of it", game, 793, 178, -1, 0},
        {"one pixel below it", game, 792, 179, -1, 0},
        {"two buttons overlap: the later entry wins", game, 720, 165, 3, 0},
        {"the save screen: an empty slot hovers with its number", save, 60, 80 + 90 * 2 + 40, -1,
         3},
        {"the save screen: a plate's bottom edge", save, 750, 80 + 90 * 4 + 80, -1, 5},
        {"the save screen: off the plates the buttons are tested", save, 40, 548, 18, 0},
        {"the save screen on page 2",
         [](HoverTest& t) {
             t.Show(ScreenSave);
             ListView.Page = 2;
         },
         60, 90, -1, 11},
        {"the load screen: an empty slot is not hovered", load, 60, 90, -1, 0},
        {"the load screen: a slot that exists",
         [](HoverTest& t) {
             t.Show(ScreenLoad);
             ListView.Page = 1;
             SaveSlotTable[7].Exists = 1;
         },
         60, 80 + 90 + 40, -1, 7},
        {"the load screen: its page tab", load, 60, 560, 32, 0},
        {"the gallery: an unlocked cell", gallery, 20 + 176 + 72, 60 + 100 + 14, -1, 5},
        {"the gallery: the cell's far corner is inside", gallery, 20 + 176 + 152, 60 + 100 + 74, -1,
         5},
        {"the gallery: a locked cell hovers nothing", gallery, 20 + 100, 60 + 30, -1, -1},
        {"the gallery: its page tab", gallery, 60, 560, 46, -1},
        {"the gallery while it opens keeps its hover",
         [](HoverTest& t) {
             t.Show(ScreenCgGallery);
             CgCellUnlocks[5] = 1;
             Scene.Choice.Selection = 9;
             SharedStore(AnimationTimers.Screen, 30);
         },
         20 + 176 + 72, 60 + 100 + 14, -1, 9},
        {"two choice plates: the second", textChoice(2), 400, 200, -1, 2},
        {"two choice plates: the third plate is no item", textChoice(2), 400, 260, -1, 0},
        {"three choice plates: the third's bottom edge", textChoice(3), 700, 296, -1, 3},
        {"a one-line question: the first answer", textChoice(1), 230, 300, -1, 1},
        {"a one-line question: the second answer's far corner", textChoice(1), 562, 328, -1, 2},
        {"hotspots: the lower position wins, an unset flag is ignored", imageMap, 320, 320, -1, 1},
        {"hotspots: only the third is there", imageMap, 150, 150, -1, 3},
        {"hotspots: none", imageMap, 500, 500, -1, 0},
        {"the save comment being typed keeps its slot",
         [](HoverTest& t) {
             t.Show(ScreenSave);
             CommentInput.Active = 1;
             Scene.Choice.Selection = 4;
         },
         60, 90, -1, 4},
    };
    for (const Case& c : cases) {
        SetUp();
        c.Setup(*this);
        MoveTo(c.X, c.Y);
        EXPECT_EQ(HoveredDef(), c.WantDef) << c.What;
        EXPECT_EQ(Scene.Choice.Selection, c.WantSelection) << c.What;
    }
}

TEST_F(HoverTest, TheButtonBarComesOutInTheBottomRightCorner) {
    struct Case {
        int X, Y;
        int Out;
    };
    // The message window's top row is y 440.
    const Case cases[] = {{752, 441, 1}, {751, 441, 0}, {752, 440, 0}, {799, 599, 1}};
    for (const Case& c : cases) {
        SetUp();
        BuildButtonTable();
        ButtonsActive = 0;
        MoveTo(c.X, c.Y);
        EXPECT_EQ(ButtonsShown, c.Out) << c.X << ", " << c.Y;
    }
}

TEST_F(HoverTest, AHeldButtonKeepsItsHoverUntilTheRelease) {
    Show(ScreenGame);
    MoveTo(690, 155);
    ASSERT_EQ(HoveredDef(), 0);
    MouseButton(true, SDL_BUTTON_LEFT, 690, 155);
    Pass(0);
    MoveTo(100, 100);
    EXPECT_EQ(HoveredDef(), 0) << "dragged off, the pressed button stays";
    MouseButton(false, SDL_BUTTON_LEFT, 100, 100);
    Pass(0);
    EXPECT_EQ(HoveredDef(), -1) << "the release ends the hover";
}

TEST_F(HoverTest, TheViewerPansWithTheMouse) {
    ASSERT_EQ(PushScreen(ScreenCgGallery), 1);
    CommitScreenChange();
    ASSERT_EQ(PushScreen(ScreenCgViewer), 1);
    CommitScreenChange();
    ASSERT_EQ(TopScreenKind(), ScreenCgViewer);
    CgViewerState.PanRangeX = 200;
    CgViewerState.PanRangeY = 300;
    struct Case {
        int X, Y;
        int WantX, WantY;
    };
    const Case cases[] = {{200, 100, -100, -150}, {300, 200, -50, -75}, {400, 300, 0, 0},
                          {600, 500, 100, 150},   {0, 599, -100, 150},  {599, 499, 99, 149}};
    for (const Case& c : cases) {
        MoveTo(c.X, c.Y);
        EXPECT_EQ(CgViewerState.PanX, c.WantX) << c.X;
        EXPECT_EQ(CgViewerState.PanY, c.WantY) << c.Y;
    }
}

TEST_F(HoverTest, AScreenChangeLeavesNoButtonOfTheOldScreenHovered) {
    Show(ScreenGame);
    MoveTo(690, 155);
    ASSERT_EQ(HoveredDef(), 0);
    // The save screen has one button, far from the mouse: the rebuilt table
    // is hovered afresh, and entry 0 (the save screen's tab) is not it.
    ASSERT_EQ(PushScreen(ScreenSave), 1);
    CommitScreenChange();
    EXPECT_EQ(HoveredDef(), -1);
    // A rebuild by a permission change forgets the hover too.
    MoveTo(40, 548);
    ASSERT_EQ(HoveredDef(), 18);
    BuildButtonTable();
    EXPECT_EQ(HoveredDef(), -1);
}

// A screen that opens under a pointer at rest, coming from the game screen
// with its bar in: its buttons become hoverable only with their first frame,
// after the screen change. The button under the pointer is hovered then,
// without a move, and the player's first click acts on it.
TEST_F(HoverTest, AScreenOpenedUnderAStillPointerTakesTheFirstClickOnItsButton) {
    struct Case {
        const char* What;
        int Kind;
        int X, Y;    // the resting pointer, over the new screen's button
        int WantDef; // the button hovered
    };
    const Case cases[] = {
        {"the quit question of the window's close", ScreenConfirm, 306, 394, 86},
        {"the configuration the script opens", ScreenConfig, 650, 490, 88},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        SetUp();
        BuildButtonTable(); // the game screen's buttons, in
        Install("WaitClick\nOpenConfig\nWaitClick\n");
        Script.WaitState = WaitNone;
        ASSERT_TRUE(PassUntil(WaitClick));
        MoveTo(c.X, c.Y);
        ASSERT_EQ(HoveredDef(), -1) << "nothing under the pointer on the game screen";
        Settings.TextSpeed = 7;
        QuitConfirm = 1;
        if (c.Kind == ScreenConfirm) {
            CloseButton();
        } else {
            // Enter ends the page; the pointer does not move.
            Key(true, SDLK_RETURN);
            Key(false, SDLK_RETURN);
        }
        Pass(0);
        for (int i = 0; i < 100 && !(ShownScreenKind() == c.Kind && ButtonsActive); ++i) {
            Ticks(5);
            Pass(1);
        }
        ASSERT_EQ(ShownScreenKind(), c.Kind);
        ASSERT_EQ(ButtonsActive, 1);
        EXPECT_EQ(HoveredDef(), c.WantDef) << "the button under the pointer";

        Click(c.X, c.Y);
        Pass(0);
        if (c.Kind == ScreenConfirm) {
            if (IsWindow(MainWindow))
                ADD_FAILURE() << "one click on yes closes the program";
            else
                EXPECT_EQ(ReopenWindow(), 0);
        } else {
            EXPECT_EQ(Settings.TextSpeed, 48) << "one click restores the defaults";
        }
    }
}

// A screen whose slot or cell hovers stand still while it opens: the
// pointer moves onto a slot plate or a gallery cell during the opening and
// rests there. Once the opening has run out the hover is tested again, so
// that the screen shows it and the first click takes that slot or cell.
TEST_F(HoverTest, SlotsAndCellsAreTestedAgainOnceTheScreenHasOpened) {
    struct Case {
        const char* What;
        const char* Script;
        int Kind;
        int X, Y;
        int WantSelection;
    };
    const Case cases[] = {
        {"the gallery's sixth cell", "WaitClick\nOpenCgGallery\nWaitClick\n", ScreenCgGallery,
         20 + 176 + 80, 60 + 100 + 20, 5},
        {"the save screen's third slot", "WaitClick\nOpenSaveScreen\nWaitClick\n", ScreenSave, 400,
         80 + 90 * 2 + 40, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        SetUp();
        // Picture 5 belongs to cell 5 of the gallery's first page and is unlocked.
        CgEntry kept = CgTable[5];
        CgTable[5].Group = 5;
        FlagTable[5] = 1;
        SetSaveAllowed(1);
        BuildButtonTable();
        Install(c.Script);
        Script.WaitState = WaitNone;
        ASSERT_TRUE(PassUntil(WaitClick));
        MoveTo(5, 5); // over nothing
        Key(true, SDLK_RETURN);
        Key(false, SDLK_RETURN);
        Pass(0);
        for (int i = 0; i < 100 && !(ShownScreenKind() == c.Kind && AnimationPhases.Screen == 1);
             ++i) {
            Ticks(5);
            Pass(1);
        }
        ASSERT_EQ(ShownScreenKind(), c.Kind);
        ASSERT_GT(SharedLoad(AnimationTimers.Screen), 0) << "the opening runs";
        MoveTo(c.X, c.Y);
        EXPECT_NE(Scene.Choice.Selection, c.WantSelection) << "kept while the screen opens";
        for (int i = 0; i < 100 && SharedLoad(AnimationTimers.Screen) > 0; ++i) {
            Ticks(5);
            Pass(1);
        }
        Pass(2);
        EXPECT_EQ(Scene.Choice.Selection, c.WantSelection) << "under the resting pointer";
        if (c.Kind == ScreenCgGallery) {
            Click(c.X, c.Y);
            Pass(0);
            EXPECT_EQ(TopScreenKind(), ScreenCgViewer) << "the first click opens the viewer";
            EXPECT_EQ(CgViewerState.SelectedCell, 5);
        }
        CgTable[5] = kept;
    }
}

// A layout file without button definitions leaves the table as it was made
// at the first display initialisation, all zeros: every definition on the
// game screen with an empty rectangle at (0, 0). None of them is hit, so a
// click there does nothing (id 88 would reset the configuration).
TEST_F(HoverTest, EmptyButtonRectanglesAreNeverHit) {
    ButtonDef saved[ButtonDefCount + 1];
    std::memcpy(saved, ButtonDefTable, sizeof saved);
    std::memset(ButtonDefTable, 0, sizeof ButtonDefTable);
    Show(ScreenGame);
    ASSERT_GT(ButtonTable.Count, 80);
    Settings.TextSpeed = 7;
    Settings.AutoSpeed = 9;
    for (int y : {0, 1}) {
        MoveTo(0, y);
        EXPECT_EQ(HoveredDef(), -1) << y;
    }
    MoveTo(0, 0);
    Click(0, 0);
    Pass(0);
    EXPECT_EQ(Settings.TextSpeed, 7) << "the defaults were not restored";
    EXPECT_EQ(Settings.AutoSpeed, 9);
    std::memcpy(ButtonDefTable, saved, sizeof saved);
}

} // namespace
