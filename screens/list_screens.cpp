// The glossary and replay list screens' draws and their list text.
#include "screens/list_screens.h"

#include "graphics/graphics_device.h"
#include "graphics/text_renderer.h"
#include "graphics/texture.h"
#include "input/mouse_state.h"
#include "platform/files.h"
#include "platform/shared_int.h"
#include "scene/scene_layers.h"
#include "screens/frame_composer.h"
#include "screens/screen_records.h"
#include "screens/screen_stack.h"
#include "script/links.h"
#include "script/replay_table.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "shell/frame_driver.h"
#include "shell/main_window.h"
#include "shell/system_layout.h"
#include "shell/system_textures.h"

#include <cstring>

// Draws two list screens with one set of panel routines and renders their rows into the shared
// text layer. The opening draw slides three panels in while AnimationTimers.Screen runs down, then
// shows the steady picture, which takes the rows from that layer; the closing draw slides them out
// and commits the screen change once the countdown is spent. The text renderers also do the mouse
// test: they leave the hovered entry plus one in Scene.Choice.Selection, 0 for none, and
// ClickReplayList acts on that value. GlossaryMarquee keeps the hovered word's scroll between
// renders.
GlossaryMarqueeState GlossaryMarquee;

namespace {

// The slide, veil and alpha sums below use a literal 50 for the full countdown, so this value
// cannot change alone.
constexpr int FadeTicks = 50;
constexpr int MarqueeTicks = 100;
constexpr int PreviewWidth = 384;
constexpr int PreviewHeight = 288;
constexpr int GlossaryRowRight = 250; // the rows' hit rectangles, from the panel's x
constexpr int ReplayRowRight = 302;
constexpr DWORD HoveredColour = 0xDFFFFFFFu;
constexpr DWORD SelectedColour = 0xDFFF0000u;
constexpr DWORD RowColour = 0xBFBFBFFFu;

// Indices into PanelTable. Top also tells the two lists apart in DrawSteady, so it must differ
// between them.
struct ListPanels {
    int Top, Left, Right;
};
constexpr ListPanels GlossaryPanels = {9, 30, 33};
constexpr ListPanels ReplayPanels = {10, 31, 34};

int Width(int panel) {
    return PanelTable[panel].Source.Right - PanelTable[panel].Source.Left;
}

int Height(int panel) {
    return PanelTable[panel].Source.Bottom - PanelTable[panel].Source.Top;
}

// The three panels moved by the slides and turned, frame pieces first.
void DrawPanels(const ListPanels& p, int topDy, int leftDx, int rightDx, DWORD colour,
                float topPitch, float rightPitch) {
    const PanelDef& top = PanelTable[p.Top];
    const PanelDef& left = PanelTable[p.Left];
    const PanelDef& right = PanelTable[p.Right];
    for (int lit = 0; lit < 2; ++lit) {
        DWORD blend = lit ? BlendAddAlpha : BlendAlpha;
        // Positive offsets push each panel outwards: top upwards, left to the left, right to the
        // right. The left panel turns with the top one.
        DrawPanelImage(p.Top, lit, top.X, top.Y - topDy, blend, colour, topPitch);
        DrawPanelImage(p.Left, lit, left.X - leftDx, left.Y, blend, colour, topPitch);
        DrawPanelImage(p.Right, lit, right.X + rightDx, right.Y, blend, colour, rightPitch);
    }
}

// The part (x, y, x + w, y + h) of the text layer drawn where it lies; an
// empty part draws nothing.
void DrawTextLayerPart(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return;
    RECT part = {x, y, x + w, y + h};
    Device->DrawSprite(x, y, TextureSlots[SlotTextLayer], &part, BlendAddColour, 0xFFFFFFFFu,
                       nullptr, 0, 0, 0);
}

void DrawSteady(const ListPanels& p) {
    // Set ahead of the device check, so the buttons count as shown even when nothing can be drawn.
    ButtonsShown = 1;
    if (!Device) return;
    DrawVeil(0x7F);
    DrawPanels(p, 0, 0, 0, 0xFFFFFFFFu, 0.0f, 0.0f);
    const PanelDef& right = PanelTable[p.Right];
    DrawTextLayerPart(right.X, right.Y, Width(p.Right), Height(p.Right));
    const PanelDef& left = PanelTable[p.Left];
    if (p.Top == GlossaryPanels.Top && GlossaryPage.Open)
        DrawTextLayerPart(left.X + 16, left.Y + 32, Width(p.Left) - 32, Height(p.Left) - 64);
    // The replay list stores its selection as entry plus one, so 0 means no preview. The glossary
    // stores the plain index and relies on GlossaryPage.Open instead.
    if (p.Top == ReplayPanels.Top && ListView.SelectedRow > 0) {
        RECT preview = {0, 0, PreviewWidth, PreviewHeight};
        if (CTexture* texture = TextureSlots[SlotStagedLayers])
            Device->DrawSprite(left.X + 32, left.Y + 32, texture, &preview, BlendNoAlpha,
                               0xFFFFFFFFu, nullptr, 0, 0, 0);
    }
    DrawFrameOverlay(50);
}

void DrawOpening(const ListPanels& p, int kind) {
    // Leaves before touching the phase flag, so a draw for a covered screen cannot restart the
    // shared countdown.
    if (TopScreenKind() != kind) return;
    if (AnimationPhases.Screen == 0) {
        AnimationPhases.Screen = 1;
        SharedStore(AnimationTimers.Screen, FadeTicks);
    }
    int v = SharedLoad(AnimationTimers.Screen);
    if (v < 1) {
        DrawSteady(p);
        return;
    }
    if (!Device) return;
    DrawVeil(100 - 2 * v);
    // Multiplying before dividing keeps the slide in proportion: at v = 50 a panel is out by its
    // whole size, at 25 by half, and at 0 DrawSteady takes over. Alpha runs the other way, 0 at v
    // = 50 and 125 at 25.
    DrawPanels(p, Height(p.Top) * v / 50, Width(p.Left) * v / 50, Width(p.Right) * v / 50,
               WhiteWithAlpha(250 - 5 * v), static_cast<float>(50 - v) / 4.0f,
               static_cast<float>(v) / 4.0f);
    DrawFrameOverlay(50 - v);
}

// The panels leave the way they came; their colour keeps the opening's rule.
void DrawClosing(const ListPanels& p) {
    // The flag is 1 only after an opening draw, so the first closing draw restarts the countdown
    // at full and later ones just read it.
    if (AnimationPhases.Screen == 1) {
        AnimationPhases.Screen = 0;
        SharedStore(AnimationTimers.Screen, FadeTicks);
    }
    int v = SharedLoad(AnimationTimers.Screen);
    // Tested before the device, so the screen change is committed even when there is nothing to
    // draw on.
    if (v <= 0) {
        CommitScreenChange();
        return;
    }
    if (!Device) return;
    int w = 50 - v;
    DrawVeil(2 * v);
    DrawPanels(p, Height(p.Top) * w / 50, Width(p.Left) * w / 50, Width(p.Right) * w / 50,
               WhiteWithAlpha(250 - 5 * v), static_cast<float>(v) / 4.0f,
               static_cast<float>(w) / 4.0f);
    DrawFrameOverlay(v);
}

// Row r of a list: the mouse strictly inside its hit rectangle.
int RowHovered(const PanelDef& right, int rowRight, int r) {
    int x = MouseState.X, y = MouseState.Y;
    // Rows are 26 pixels apart and both edges are excluded: row 0 covers offsets 33 to 57 from the
    // panel's y, row 1 covers 59 to 83, and 58 belongs to neither. At most one row can therefore
    // be hovered.
    return x > right.X + 16 && x < right.X + rowRight && y > right.Y + 32 + 26 * r &&
           y < right.Y + 58 + 26 * r;
}

CTextRenderer* BeginListText() {
    CTexture* layer = TextureSlots[SlotTextLayer];
    CTextRenderer* r = TextRenderers[0];
    // Null stands for no renderer, no layer or a failed Begin. The callers still run their hover
    // test then, and call End only on a non-null result.
    if (r && (!layer || r->Begin(layer) != 0)) r = nullptr;
    return r;
}

// The marquee's view of the hovered word: a step every 100 ticks, one
// character further, back to the start when less than a field would remain.
const char* MarqueeText(const char* word, int length) {
    int now = TickForDrawing();
    if (now >= GlossaryMarquee.NextStep) {
        GlossaryMarquee.NextStep = now + MarqueeTicks;
        ++GlossaryMarquee.Offset;
    }
    int at = 0;
    // Offset counts characters, not bytes, so the walk restarts at the word's beginning and steps
    // over two-byte characters whole.
    for (int k = 0; k < GlossaryMarquee.Offset && at < length; ++k)
        at += IsCp932LeadByte(static_cast<unsigned char>(word[at])) && at + 1 < length ? 2 : 1;
    // A word of MarqueeField + 2 single-byte characters shows offsets 0, 1 and 2; offset 3 would
    // leave one byte too few and wraps to 0. A word shorter than the field never moves.
    if (length - at < MarqueeField) {
        GlossaryMarquee.Offset = 0;
        at = 0;
    }
    return word + at;
}

} // namespace

// The field needs room for MarqueeField + 1 bytes. A two-byte character that would cross the
// field's end or the text's end is left out whole, so the result may be a byte short; a length of
// 0 gives an empty string.
void CopyListField(char* field, const char* text, int length) {
    int n = 0;
    while (n < length && n < MarqueeField) {
        int size = IsCp932LeadByte(static_cast<unsigned char>(text[n])) ? 2 : 1;
        if (n + size > MarqueeField || n + size > length) break;
        n += size;
    }
    std::memcpy(field, text, static_cast<size_t>(n));
    field[n] = '\0';
}

void DrawGlossaryScreen() {
    DrawOpening(GlossaryPanels, ScreenGlossary);
}

void DrawReplayScreen() {
    DrawOpening(ReplayPanels, ScreenReplay);
}

void DrawGlossaryClose() {
    DrawClosing(GlossaryPanels);
}

void DrawReplayClose() {
    DrawClosing(ReplayPanels);
}

void RenderGlossaryListText() {
    Scene.Choice.Selection = 0;
    const PanelDef& right = PanelTable[GlossaryPanels.Right];
    CTextRenderer* r = BeginListText();
    int first = ListView.Page < 0 ? 0 : ListView.Page;
    int hoveredRow = 0;
    for (int row = 0; row < ListScreenRows; ++row) {
        int c = first + row;
        // The list ends at the first entry with an empty label, even if table slots remain.
        if (c >= GlossaryTableSize || GlossaryTable[c].Label[0] == '\0') break;
        const LinkRecord& entry = GlossaryTable[c];
        const char* text = entry.Word;
        int length = static_cast<int>(strnlen(entry.Word, LinkWordSize));
        DWORD colour = RowColour;
        if (RowHovered(right, GlossaryRowRight, row)) {
            Scene.Choice.Selection = c + 1;
            hoveredRow = 1;
            const char* from = MarqueeText(entry.Word, length);
            // The length shrinks by the bytes scrolled past, so the copy still stops at the end of
            // the word, which may lack a terminator.
            length -= static_cast<int>(from - text);
            text = from;
            colour = HoveredColour;
        } else if (GlossaryPage.Open && c == ListView.SelectedRow) {
            colour = SelectedColour;
        }
        char field[MarqueeField + 1];
        CopyListField(field, text, length);
        if (r) r->DrawText(right.X + 32, right.Y + 32 + 26 * row, colour, field);
    }
    // Reset only when no row is hovered; moving straight from one row to another carries the
    // scroll offset over.
    if (!hoveredRow) GlossaryMarquee = GlossaryMarqueeState{};
    if (GlossaryPage.Open && r) {
        const PanelDef& left = PanelTable[GlossaryPanels.Left];
        for (int k = 0; k < ListScreenRows; ++k)
            r->DrawText(left.X + 32, left.Y + 32 + 26 * k, HoveredColour, GlossaryPage.Lines[k]);
    }
    if (r) r->End();
}

void RenderReplayListText() {
    Scene.Choice.Selection = 0;
    const PanelDef& right = PanelTable[ReplayPanels.Right];
    CTextRenderer* r = BeginListText();
    int first = ListView.Page < 0 ? 0 : ListView.Page;
    for (int row = 0; row < ListScreenRows; ++row) {
        int c = first + row;
        if (c >= ReplayEntryCount || ReplayTable[c].UnlockFlag == 0xFFFF) break;
        DWORD colour = RowColour;
        if (RowHovered(right, ReplayRowRight, row)) {
            Scene.Choice.Selection = c + 1; // a locked entry is hovered too
            colour = HoveredColour;
        } else if (ListView.SelectedRow == c + 1) {
            colour = SelectedColour;
        }
        // A locked entry keeps its place as a blank row, since the skip comes after the hover
        // test.
        if (!ReplayUnlocked(c) || !r) continue;
        char title[ReplayTitleSize + 1] = {};
        std::memcpy(title, ReplayTable[c].Title, strnlen(ReplayTable[c].Title, ReplayTitleSize));
        r->DrawText(right.X + 32, right.Y + 32 + 26 * row, colour, title);
    }
    if (r) r->End();
}

void ClickReplayList() {
    ListView.SelectedRow = 0;
    CTexture* preview = TextureSlots[SlotStagedLayers];
    int e = Scene.Choice.Selection - 1;
    if (e < 0 || e >= ReplayEntryCount) {
        if (preview) preview->Fill(0);
        return;
    }
    // A click on a locked entry only drops the selection. The preview texture keeps its content,
    // but DrawSteady does not show it while SelectedRow is 0.
    if (!ReplayUnlocked(e)) return;
    ListView.SelectedRow = e + 1;
    if (preview) preview->Fill(0);
    char* name = Scene.Layers.Names[LayerStagedCharacter];
    // Cleared first so that a shorter name leaves no tail of the previous one.
    std::memset(name, 0, LayerNameSize);
    std::memcpy(name, ReplayTable[e].Preview,
                strnlen(ReplayTable[e].Preview, ReplayPreviewSize - 1));
    LoadLayerFile(preview, name);
}
