// The save and load screens' draws and their slot text.
#include "screens/save_load_screen.h"

#include <cstdio>

#include "graphics/graphics_device.h"
#include "graphics/text_renderer.h"
#include "graphics/texture.h"
#include "input/text_input.h"
#include "platform/shared_int.h"
#include "save/save_slots.h"
#include "scene/thumbnails.h"
#include "screens/buttons.h"
#include "screens/choice_plates.h"
#include "screens/frame_composer.h"
#include "screens/screen_records.h"
#include "screens/screen_stack.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "shell/frame_driver.h"
#include "shell/main_window.h"
#include "shell/system_layout.h"
#include "shell/system_textures.h"

// Draws one page of save slots for the save and the load screen alike. While a countdown runs, the
// opening picture is composed from its value; at zero the steady page takes over. The close feeds
// the same picture a rising value and commits the screen change at its end. Slot text is rendered
// separately into the text layer, which the steady draw adds over the plates. Both read
// ListView.Page, so after a page change the layer must be rendered again to match the thumbnails.
float SlotSpinAngles[SaveSlotRows];

namespace {

constexpr int SaveTitlePanel = 14;
constexpr int LoadTitlePanel = 15;
constexpr int FirstPlatePanel = 20;
constexpr int InputBoxPanel = 7;
constexpr int FirstSaveTab = 18; // save page tabs 18-30, load page tabs 32-44
constexpr int FirstLoadTab = 32;
constexpr int PageCount = 13;
constexpr float HalfTurn = 3.14159265f;
constexpr float QuarterTurn = 1.5707964f;

// "日付 %02d/%02d/%02d", "時間 %02d：%02d：%02d" and their empty forms;
// "[ セーブデータはありません ]".
constexpr const char* DateFormat = "\x93\xFA\x95t %02d/%02d/%02d";
// The literal is broken before each F because a hex escape takes in every hex digit after it:
// unbroken, 81 and F would merge into one oversized value instead of the byte pair 81 46.
constexpr const char* TimeFormat = "\x8E\x9E\x8A\xD4 %02d\x81"
                                   "F%02d\x81"
                                   "F%02d";
constexpr const char* NoDate = "\x93\xFA\x95t --/--/--";
constexpr const char* NoTime = "\x8E\x9E\x8A\xD4 --\x81"
                               "F--\x81"
                               "F--";
constexpr const char* NoSaveData = "[ \x83Z\x81[\x83u\x83"
                                   "f\x81[\x83^\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1 ]";

int TitlePanel(int kind) {
    return kind == ScreenLoad ? LoadTitlePanel : SaveTitlePanel;
}

// Slots count from 1 across the pages: page 2, row 3 gives 2 * 5 + 3 + 1 = 14.
int PageSlot(int row) {
    return ListView.Page * SaveSlotRows + row + 1;
}

int SlotExists(int slot) {
    return slot >= 1 && slot <= SaveSlotCount && SaveSlotTable[slot].Exists;
}

// The opening's picture at countdown v (the close draws it with 125 - its
// countdown): the title drops in over the first 50 ticks, the plates slide
// in from the left one after another in 25-tick phases.
void DrawOpeningAt(int kind, int v) {
    const int title = TitlePanel(kind);
    const PanelDef& t = PanelTable[title];
    unsigned bottom = static_cast<unsigned short>(t.Source.Bottom);
    // How far the title still hangs above its place: all of bottom at 125, half at 100, nothing
    // from 75 down. The test keeps v - 75 from wrapping in the unsigned product.
    int d = v > 75 ? static_cast<int>(static_cast<unsigned>(v - 75) * bottom / 50u) : 0;
    // As v % 25 falls from 24 to 0 the offset shrinks from 24/25 of Source.Right to none, while
    // the alpha below rises from 5 to 125.
    int f = (v % 25) * PanelTable[FirstPlatePanel].Source.Right / 25;
    DWORD phase = WhiteWithAlpha(125 - 5 * (v % 25));
    for (int lit = 0; lit < 2; ++lit) {
        DWORD blend = lit ? BlendAddAlpha : BlendAlpha;
        DrawPanelImage(title, lit, t.X, t.Y - d, blend, phase, 0);
        for (int k = 0; k < SaveSlotRows; ++k) {
            // Plate k stays out until v is below 125 - 25 * k, slides down to 100 - 25 * k and
            // then rests: plate 2 appears at 74, arrives at 50 and stands from 49. Plate 0 is
            // exempt so that it shows at 125 too.
            if (k > 0 && v >= 125 - 25 * k) continue;
            const PanelDef& p = PanelTable[FirstPlatePanel + k];
            if (v >= 100 - 25 * k)
                DrawPanelImage(FirstPlatePanel + k, lit, p.X - f, p.Y, blend, phase, 0);
            else
                DrawPanelImage(FirstPlatePanel + k, lit, p.X, p.Y, blend, 0xFFFFFFFFu, 0);
        }
    }
    DrawFrameOverlay(50 - v);
}

void DrawSteady(int kind) {
    ButtonsShown = 1;
    const int title = TitlePanel(kind);
    const PanelDef& t = PanelTable[title];
    DrawPanelImage(title, 0, t.X, t.Y, BlendAlpha, 0xFFFFFFFFu, 0);
    for (int k = 0; k < SaveSlotRows; ++k) {
        const PanelDef& p = PanelTable[FirstPlatePanel + k];
        DrawPanelImage(FirstPlatePanel + k, 0, p.X, p.Y, BlendAlpha, 0xFFFFFFFFu, 0);
    }
    DrawPanelImage(title, 1, t.X, t.Y, BlendAddAlpha, 0xFFFFFFFFu, 0);
    int pulse = 255 - (TickForDrawing() & 127);
    DrawPanelImage(title, 1, t.X, t.Y, BlendAddAlpha, WhiteWithAlpha(pulse), 0);
    for (int k = 0; k < SaveSlotRows; ++k) {
        const PanelDef& p = PanelTable[FirstPlatePanel + k];
        DrawPanelImage(FirstPlatePanel + k, 1, p.X, p.Y, BlendAddAlpha, 0xFFFFFFFFu, 0);
    }
    if (Device) {
        RECT whole = {0, 0, 800, 600};
        Device->DrawSprite(0, 0, TextureSlots[SlotTextLayer], &whole, BlendAddColour, 0xFFFFFFFFu,
                           nullptr, 0, 0, 0);
    }
    int hovered = Scene.Choice.Selection;
    // Selection counts from 1, with lower values for none; wrapping it by the row count gives the
    // row, so 7 becomes row 2.
    int hoveredRow = hovered < 1 ? 0 : (hovered - 1) % SaveSlotRows + 1;
    for (int i = 0; i < SaveSlotRows; ++i) {
        if (!SlotExists(PageSlot(i))) continue;
        const PanelDef& p = PanelTable[FirstPlatePanel + i];
        DrawSaveThumbnail(p.X + 32, p.Y + 14, i, hoveredRow == i + 1);
    }
    DrawFrameOverlay(50);
    for (int i = 0; i < ButtonTable.Count && i < ButtonTableSize; ++i) {
        ButtonEntry& e = ButtonTable.Entries[i];
        // Id 20 gives page 2 of the save tabs, id 34 page 2 of the load tabs. Ids outside both
        // sets, such as 31, which gives 13, fail the range test and keep their state.
        int first = e.DefId >= FirstLoadTab ? FirstLoadTab : FirstSaveTab;
        int page = e.DefId - first;
        if (page < 0 || page >= PageCount) continue;
        e.State = ListView.Page == page ? 1 : 0;
    }
}

} // namespace

void DrawSaveLoadScreen() {
    int kind = TopScreenKind();
    int v = RestartOpening(&AnimationPhases.Screen, &AnimationTimers.Screen, SaveLoadOpeningTicks);
    if (v < 1) {
        DrawSteady(kind);
        return;
    }
    DrawVeil((2 * v) & 0xFF);
    DrawOpeningAt(kind, v);
}

void DrawSaveLoadClose() {
    // During a close the top entry already names the next screen, so the title must come from the
    // shown one.
    int kind = ShownScreenKind();
    int v = RestartClosing(&AnimationPhases.Screen, &AnimationTimers.Screen, SaveLoadOpeningTicks);
    if (v < 1) {
        CommitScreenChange();
        return;
    }
    // Turns the falling countdown into a rising one, 0 to 124, so the opening picture runs
    // backwards.
    int c = SaveLoadOpeningTicks - v;
    DrawVeil((2 * c) & 0xFF);
    DrawOpeningAt(kind, c);
}

void DrawSaveThumbnail(int x, int y, int cell, int hovered) {
    if (cell < 0 || cell >= SaveSlotRows) return;
    // The angle belongs to the row, not the slot, so it carries over a page change.
    float& a = SlotSpinAngles[cell];
    if (hovered) {
        // Past a quarter turn half a turn is taken off (1.58 becomes about -1.56), which keeps the
        // angle within about a quarter turn of flat.
        a = a > QuarterTurn ? a - HalfTurn : a + 0.02f;
    } else if (a != 0) {
        // Division alone would only creep towards zero, so anything within 0.05 snaps flat; from
        // 1.5 that takes about 70 calls.
        a = (a > -0.05f && a < 0.05f) ? 0.0f : a / 1.05f;
    }
    if (!Device) return;
    RECT source;
    source.left = (cell % 10) * ThumbnailCellWidth;
    source.top = (cell / 10) * ThumbnailCellHeight;
    source.right = source.left + ThumbnailWidth;
    source.bottom = source.top + ThumbnailHeight;
    Device->DrawSprite(x, y, TextureSlots[SlotThumbnailAtlas], &source, BlendNoAlpha, 0xFFFFFFFFu,
                       nullptr, 0, a, 0);
}

void RenderSaveSlotText() {
    CTexture* layer = TextureSlots[SlotTextLayer];
    CTextRenderer* small = TextRenderers[1];
    int typing = CommentInput.Active != 0;
    DWORD main = typing ? 0xDFBFBFFFu : 0xDFFFFFFFu;
    DWORD empty = typing ? 0xBFBFBFFFu : 0xBFFFFFFFu;
    char line[64];
    if (layer && small && small->Begin(layer) == 0) {
        for (int i = 0; i < SaveSlotRows; ++i) {
            int y = 112 + 88 * i;
            int slot = PageSlot(i);
            std::snprintf(line, sizeof line, "No. %02d", slot);
            small->DrawText(144, y - 16, main, line);
            if (SlotExists(slot)) {
                const SaveSlotInfo& s = SaveSlotTable[slot];
                std::snprintf(line, sizeof line, DateFormat, s.Year % 100, s.Month, s.Day);
                small->DrawText(144, y, main, line);
                std::snprintf(line, sizeof line, TimeFormat, s.Hour, s.Minute, s.Second);
                small->DrawText(312, y, main, line);
                small->DrawText(144, y + 16, main, s.Title);
            } else {
                small->DrawText(144, y, empty, NoDate);
                small->DrawText(312, y, empty, NoTime);
                small->DrawText(144, y + 16, empty, NoSaveData);
            }
        }
        small->End();
    }
    if (!typing) return;
    const PanelDef& box = PanelTable[InputBoxPanel];
    int e = TopScreenKind() == ScreenSave && CommentInput.BoxLow == 0 ? 150 : 0;
    int length = 0;
    while (length < CommentTextLimit && CommentInput.Text[length]) ++length;
    // Puts the input method's text right after the typed text, counting 16 pixels a byte: 6 bytes
    // give box.X + 128. The offset e is shared with the draw below, which keeps both on one line.
    PlaceImeComposition(box.X + 16 * length + 32, box.Y + e + 32);
    CTextRenderer* big = TextRenderers[2];
    if (layer && big && big->Begin(layer) == 0) {
        big->DrawText(box.X + 32, box.Y + e + 32, 0xFFFFFFFFu, CommentInput.Text);
        big->End();
    }
}
