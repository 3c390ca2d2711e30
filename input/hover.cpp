// The hover and hit tests of every screen.
#include "input/hover.h"

#include "input/mouse_state.h"
#include "input/text_input.h"
#include "movie/movie_mode.h"
#include "platform/shared_int.h"
#include "save/save_slots.h"
#include "screens/buttons.h"
#include "screens/screen_records.h"
#include "screens/screen_stack.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "script/variables.h"
#include "shell/frame_driver.h"
#include "shell/system_layout.h"

namespace {

constexpr int SlotPlateFirstPanel = 19; // panels 20-24 are the five slot rows
constexpr int SlotsPerPage = 5;
constexpr int GalleryRowFirstPanel = 16; // panels 16-19 are the four cell rows
constexpr int ChoicePlateFirstPanel = 4; // panels 4-6 are the plates of items 1-3
constexpr int DialogYesDef = 6;          // the two answers of a one-line question
constexpr int DialogNoDef = 7;
constexpr int ButtonBarCornerX = 751; // the bar comes out right of this column

int Inside(int left, int top, int right, int bottom) {
    int x = MouseState.X;
    int y = MouseState.Y;
    return left <= x && x <= right && top <= y && y <= bottom;
}

// A rectangle of the layout file: its edges count, but one of no width or
// no height (a button, panel or image the file leaves empty, as every entry
// of a layout without that chunk) covers nothing.
int InsideLayoutRect(int left, int top, int right, int bottom) {
    return left < right && top < bottom && Inside(left, top, right, bottom);
}

int InsideRect(const Rect16& r) {
    return InsideLayoutRect(r.Left, r.Top, r.Right, r.Bottom);
}

// A panel covers its destination point and the size of its source.
int InsidePanel(int panel) {
    if (panel < 0 || panel >= PanelCount) return 0;
    const PanelDef& p = PanelTable[panel];
    return InsideLayoutRect(p.X, p.Y, p.X + (p.Source.Right - p.Source.Left),
                            p.Y + (p.Source.Bottom - p.Source.Top));
}

// The dialog's answers cover their draw position and the size of the hover image.
int InsideDialogButton(int def) {
    const ButtonDef& d = ButtonDefTable[def];
    return InsideLayoutRect(d.DrawX, d.DrawY, d.DrawX + (d.Hover.Right - d.Hover.Left),
                            d.DrawY + (d.Hover.Bottom - d.Hover.Top));
}

int ScreenAnimating() {
    return SharedLoad(AnimationTimers.Screen) != 0;
}

int FlagSet(int flag) {
    return flag >= 0 && flag < FlagCount && FlagTable[flag] == 1;
}

void HoverButtons() {
    ButtonTable.Hovered = ButtonNone;
    int count = ButtonTable.Count;
    if (count > ButtonTableSize) count = ButtonTableSize;
    for (int i = count - 1; i >= 0; --i) {
        if (InsideRect(ButtonTable.Entries[i].Hit)) {
            ButtonTable.Hovered = static_cast<std::uint16_t>(i);
            break;
        }
    }
    if (!MovieMode) TextLayerDirty = 1;
}

// Every qualifying hotspot under the mouse is taken in turn from the last
// one down, so the lowest-numbered one wins.
void HoverImageMap() {
    Scene.Choice.Selection = 0;
    int count = Scene.Choice.ItemCount;
    if (count > HotspotTableSize) count = HotspotTableSize;
    for (int i = count - 1; i >= 0; --i) {
        const Hotspot& h = Scene.HotspotTable[i];
        if (!Inside(h.Area.Left, h.Area.Top, h.Area.Right, h.Area.Bottom)) continue;
        if (h.FlagIndex == -1 || FlagSet(h.FlagIndex)) Scene.Choice.Selection = i + 1;
    }
}

void HoverTextChoice() {
    TextLayerDirty = 1;
    Scene.Choice.Selection = 0;
    int items = Scene.Choice.ItemCount;
    if (items == 1) {
        if (InsideDialogButton(DialogYesDef))
            Scene.Choice.Selection = 1;
        else if (InsideDialogButton(DialogNoDef))
            Scene.Choice.Selection = 2;
        return;
    }
    if (items > 3) items = 3;
    for (int item = 1; item <= items; ++item) {
        if (InsidePanel(ChoicePlateFirstPanel + item - 1)) {
            Scene.Choice.Selection = item;
            return;
        }
    }
}

} // namespace

int HitTestSaveSlots() {
    if (ScreenAnimating()) return 0;
    for (int k = SlotsPerPage; k >= 1; --k) {
        if (InsidePanel(SlotPlateFirstPanel + k)) {
            Scene.Choice.Selection = k + SlotsPerPage * ListView.Page;
            return 1;
        }
    }
    Scene.Choice.Selection = 0;
    return 0;
}

int HitTestLoadSlots() {
    if (ScreenAnimating()) return 0;
    if (!HitTestSaveSlots()) return 0;
    int slot = Scene.Choice.Selection;
    if (slot >= 1 && slot <= SaveSlotCount && SaveSlotTable[slot].Exists == 1) return 1;
    Scene.Choice.Selection = 0;
    return 0;
}

int HitTestGalleryCells() {
    if (ScreenAnimating()) return 0;
    Scene.Choice.Selection = -1;
    for (int n = CgCellsPerPage - 1; n >= 0; --n) {
        const PanelDef& row = PanelTable[GalleryRowFirstPanel + n / 4];
        int x0 = row.X + 176 * (n % 4);
        int y0 = row.Y;
        if (Inside(x0 + 72, y0 + 14, x0 + 152, y0 + 74)) {
            Scene.Choice.Selection = n;
            break;
        }
    }
    int cell = Scene.Choice.Selection;
    if (cell >= 0 && CgCellUnlocks[cell] == 1) return 1;
    Scene.Choice.Selection = -1;
    return 0;
}

void PanViewerToMouse() {
    int rx = CgViewerState.PanRangeX;
    int ry = CgViewerState.PanRangeY;
    int x = MouseState.X;
    int y = MouseState.Y;
    if (x <= 200)
        CgViewerState.PanX = rx / -2;
    else if (x >= 600)
        CgViewerState.PanX = rx / 2;
    else
        CgViewerState.PanX = (x - 400) * rx / 400;
    if (y <= 100)
        CgViewerState.PanY = ry / -2;
    else if (y >= 500)
        CgViewerState.PanY = ry / 2;
    else
        CgViewerState.PanY = (y - 300) * ry / 400;
}

void UpdateHover() {
    int top = TopScreenKind();
    switch (top) {
    case ScreenSave:
        if (!CommentInput.Active && HitTestSaveSlots()) {
            ButtonTable.Hovered = ButtonNone;
            return;
        }
        break;
    case ScreenLoad:
        if (HitTestLoadSlots()) {
            ButtonTable.Hovered = ButtonNone;
            return;
        }
        break;
    case ScreenCgViewer:
        PanViewerToMouse();
        return;
    case ScreenCgGallery:
        if (!ScreenStackSteady()) return;
        if (HitTestGalleryCells()) {
            ButtonTable.Hovered = ButtonNone;
            return;
        }
        break;
    default:
        break;
    }
    // A held left button keeps the pressed button, so a press dragged off it
    // still acts on it at the release.
    if (!MouseState.LeftDown && ButtonsActive) {
        HoverButtons();
    } else if (top == ScreenGame && MouseState.Y > PanelTable[2].Y &&
               MouseState.X > ButtonBarCornerX) {
        ButtonsShown = 1;
    }
    if (top != ScreenGame) return;
    if (SharedLoad(Scene.Choice.ImageChoiceShown) == 1)
        HoverImageMap();
    else if (SharedLoad(Scene.Choice.TextChoiceShown) == 1)
        HoverTextChoice();
}
