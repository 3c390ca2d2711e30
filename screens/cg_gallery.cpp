// The picture gallery's and viewer's draws and loaders.
#include "screens/cg_gallery.h"

#include "graphics/graphics_device.h"
#include "graphics/texture.h"
#include "platform/files.h"
#include "platform/shared_int.h"
#include "scene/scene_layers.h"
#include "screens/buttons.h"
#include "screens/frame_composer.h"
#include "screens/screen_records.h"
#include "screens/screen_stack.h"
#include "script/cg_table.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "script/variables.h"
#include "shell/data_folders.h"
#include "shell/frame_driver.h"
#include "shell/system_layout.h"
#include "shell/system_textures.h"

#include <cstring>

namespace {

// Draws the picture gallery and its full-screen viewer and loads the images both need. Each
// opening or closing sets AnimationPhases.Screen once and starts a countdown from 100 in
// AnimationTimers.Screen; the draws only read that count, and the closings commit the screen
// change when it runs out. LoadCgGalleryPage fills the thumbnail sheets and the unlock marks that
// the cells are drawn from, while LoadCgViewerImage walks the unlocked pictures of one group. Both
// borrow the scene's texture slots, and the viewer its background positions too, so
// KeepSceneForGallery has to run before and RestoreSceneAfterGallery after.
constexpr int FadeTicks = 100;
constexpr int TitlePanel = 11;
constexpr int FirstPlatePanel = 16; // 16-19: the plates of the four cell rows
constexpr int LockedPanel = 43;
// These slots otherwise hold the scene's shown character layers, which is why closing the gallery
// reloads the scene images.
constexpr int SlotHoverSheet = SlotShownLayers;      // the A sheet
constexpr int SlotNormalSheet = SlotShownLayers + 1; // the E sheet
constexpr int ThumbWidth = 80;
constexpr int ThumbHeight = 60;
constexpr int FirstPageTab = 46; // button definitions 46-51
// The two groups whose pictures are larger than the screen; LoadCgViewerImage places them and sets
// their pan ranges separately.
constexpr int TallPictureGroup = 1;
constexpr int LargePictureGroup = 11;

// The scene's picture positions and shown placements while the gallery is
// open.
struct KeptScenePlaces {
    // Non-zero between keeping and restoring; without it a restore would write places that were
    // never saved.
    int Held;
    std::int32_t StagedX, StagedY, ShownX, ShownY;
    LayerPlacement Shown[4];
};
KeptScenePlaces KeptScene;

// A picture's index in CgTable is also its index in FlagTable. An index outside the flags counts
// as locked, and so does any value but 1.
int PictureUnlocked(int entry) {
    return entry >= 0 && entry < FlagCount && FlagTable[entry] == 1;
}

// Steps 2-6 of the gallery's opening at countdown v; the closing runs them
// with 100 - v.
void DrawGalleryPhase(int v) {
    if (!Device) return;
    DrawVeil(2 * v);
    const PanelDef& title = PanelTable[TitlePanel];
    // The title drops in during the first half: at v 75 it is half of its Source.Bottom above its
    // place, from v 50 on it rests there.
    int d = v > 50 ? (v - 50) * title.Source.Bottom / 50 : 0;
    // Each plate has 25 ticks of its own, and f and phase restart with each such step. At v 60 the
    // remainder is 10, so f is 10/25 of the plate width and the alpha is 75.
    int f = (v % 25) * PanelTable[FirstPlatePanel].Source.Right / 25;
    DWORD phase = WhiteWithAlpha(125 - 5 * (v % 25));
    for (int lit = 0; lit < 2; ++lit) {
        DWORD blend = lit ? BlendAddAlpha : BlendAlpha;
        DrawPanelImage(TitlePanel, lit, title.X, title.Y - d, blend, phase, 0.0f);
        for (int k = 0; k < 4; ++k) {
            // Plates arrive one after another from the top. At v 60 plate 0 already rests, plate 1
            // is sliding because 60 lies in 50..74, and plates 2 and 3 are not drawn yet.
            if (k > 0 && v >= 100 - 25 * k) continue;
            const PanelDef& plate = PanelTable[FirstPlatePanel + k];
            if (v >= 75 - 25 * k)
                DrawPanelImage(FirstPlatePanel + k, lit, plate.X - f, plate.Y, blend, phase, 0.0f);
            else
                DrawPanelImage(FirstPlatePanel + k, lit, plate.X, plate.Y, blend, 0xFFFFFFFFu,
                               0.0f);
        }
    }
    DrawFrameOverlay(50 - v);
}

void DrawGallerySteady() {
    // Set before the device test, so the buttons are released even when nothing can be drawn.
    ButtonsShown = 1;
    if (!Device) return;
    const PanelDef& title = PanelTable[TitlePanel];
    DrawPanelImage(TitlePanel, 0, title.X, title.Y, BlendAlpha, 0xFFFFFFFFu, 0.0f);
    for (int k = 0; k < 4; ++k)
        DrawPanelImage(FirstPlatePanel + k, 0, PanelTable[FirstPlatePanel + k].X,
                       PanelTable[FirstPlatePanel + k].Y, BlendAlpha, 0xFFFFFFFFu, 0.0f);
    DrawPanelImage(TitlePanel, 1, title.X, title.Y, BlendAddAlpha, 0xFFFFFFFFu, 0.0f);
    // A second additive pass makes the title pulse: its alpha falls from 255 to 128 over 128 ticks
    // and jumps back. Tick 300 gives 255 - 44 = 211.
    DrawPanelImage(TitlePanel, 1, title.X, title.Y, BlendAddAlpha,
                   WhiteWithAlpha(255 - TickForDrawing() % 128), 0.0f);
    for (int k = 0; k < 4; ++k)
        DrawPanelImage(FirstPlatePanel + k, 1, PanelTable[FirstPlatePanel + k].X,
                       PanelTable[FirstPlatePanel + k].Y, BlendAddAlpha, 0xFFFFFFFFu, 0.0f);
    RECT whole = {0, 0, 800, 600};
    Device->DrawSprite(0, 0, TextureSlots[SlotTextLayer], &whole, BlendAddColour, 0xFFFFFFFFu,
                       nullptr, 0, 0, 0);
    // 50 is the value the opening's 50 - v arrives at, so the overlay does not jump when the
    // steady screen takes over. The cells are drawn after it and lie on top.
    DrawFrameOverlay(50);
    for (int column = 3; column >= 0; --column)
        for (int row = 0; row < 4; ++row) {
            const PanelDef& plate = PanelTable[FirstPlatePanel + row];
            // Cells are numbered row by row. Cell 6 is row 1, column 2, and stands 72 + 352 = 424
            // pixels right of its plate's X.
            DrawCgGalleryCell(4 * row + column, plate.X + 72 + 176 * column, plate.Y + 14);
        }
    // The tab of the open page is marked through State, which DrawButtons turns into the on image;
    // definition 48 stands for page 2.
    for (int i = 0; i < ButtonTable.Count && i < ButtonTableSize; ++i) {
        ButtonEntry& e = ButtonTable.Entries[i];
        if (e.DefId >= FirstPageTab && e.DefId < FirstPageTab + CgGalleryPages)
            e.State = ListView.Page == e.DefId - FirstPageTab;
    }
}

// The picture's two textures where the pan puts them, at their full sizes.
void DrawViewerPicture(DWORD blend, DWORD colour) {
    const LayerSet& s = Scene.Layers;
    // The pan is subtracted, so a growing PanX or PanY moves the picture left or up. With a tall
    // picture PanY -300 brings the upper part to 0 and 300 the lower one.
    int px = CgViewerState.PanX, py = CgViewerState.PanY;
    if (CTexture* staged = TextureSlots[SlotStagedBackground])
        Device->DrawSprite(s.StagedBackgroundX - px, s.StagedBackgroundY - py, staged, nullptr,
                           blend, colour, nullptr, 0, 0, 0);
    if (CTexture* shown = TextureSlots[SlotShownBackground])
        Device->DrawSprite(s.ShownBackgroundX - px, s.ShownBackgroundY - py, shown, nullptr, blend,
                           colour, nullptr, 0, 0, 0);
}

// Uses Device without a test, so callers check it first.
void PaintBlack() {
    Device->DrawSprite(0, 0, nullptr, nullptr, BlendAlpha, 0xFF000000u, nullptr, 0, 0, 0);
}

// Clears a sheet's texture and decodes the page's sheet into it; a missing or
// bad file leaves it cleared.
void LoadSheet(int slot, int page, char look) {
    CTexture* texture = TextureSlots[slot];
    if (!texture) return;
    texture->Fill(0);
    // Page 2 with look A gives cgthm02A.mrl in the BMP folder.
    char path[DataFolderSize + 32];
    if (FormatCp932(path, sizeof path, "%s\\cgthm%02d%c.mrl", DataFolders[DataFolderBmp], page,
                    look))
        texture->LoadImage(path);
}

// A picture file of the BMP folder, name and suffix ("", "a" or "b").
void LoadPicture(CTexture* texture, const char* name, const char* suffix) {
    // The name need not be terminated: the copy is capped at CgNameLength and the zeroed buffer
    // ends it. The buffer is sized for a suffix of one character.
    char file[CgNameSize + 2] = {};
    std::memcpy(file, name, strnlen(name, CgNameLength));
    std::strcat(file, suffix);
    LoadLayerFile(texture, file);
}

} // namespace

void DrawCgGalleryScreen() {
    if (TopScreenKind() != ScreenCgGallery) return;
    // The phase makes the start happen once per visit; storing the count in each frame would keep
    // the opening from ever ending.
    if (AnimationPhases.Screen == 0) {
        AnimationPhases.Screen = 1;
        SharedStore(AnimationTimers.Screen, FadeTicks);
    }
    int v = SharedLoad(AnimationTimers.Screen);
    if (v < 1)
        DrawGallerySteady();
    else
        DrawGalleryPhase(v);
}

// Runs the opening's picture backwards by passing 100 - v. When the viewer is what covers the
// gallery, the kept places are not put back yet, since the viewer still works with the same
// background positions.
void DrawCgGalleryClose() {
    if (AnimationPhases.Screen == 1) {
        AnimationPhases.Screen = 0;
        SharedStore(AnimationTimers.Screen, FadeTicks);
    }
    int v = SharedLoad(AnimationTimers.Screen);
    if (v <= 0) {
        // The thumbnails used scene textures: the scene comes back first.
        if (TopScreenKind() != ScreenCgViewer) RestoreSceneAfterGallery();
        ReloadSceneImages();
        CommitScreenChange();
        return;
    }
    DrawGalleryPhase(100 - v);
}

void DrawCgViewerScreen() {
    if (AnimationPhases.Screen == 0) {
        AnimationPhases.Screen = 1;
        SharedStore(AnimationTimers.Screen, FadeTicks);
    }
    if (!Device) return;
    PaintBlack();
    int v = SharedLoad(AnimationTimers.Screen);
    if (v > 0) {
        // The picture fades in over black from alpha 55 at v 100 to 253 at v 1, then the steady
        // draw shows it without blending.
        DrawViewerPicture(BlendAlpha, WhiteWithAlpha(255 - 2 * v));
        return;
    }
    ButtonsShown = 1;
    DrawViewerPicture(BlendNoAlpha, 0xFFFFFFFFu);
}

void DrawCgViewerClose() {
    if (AnimationPhases.Screen == 1) {
        AnimationPhases.Screen = 0;
        SharedStore(AnimationTimers.Screen, FadeTicks);
    }
    // A missing device must not end this function early: the countdown still has to reach
    // CommitScreenChange, or the change would never finish.
    if (Device) PaintBlack();
    int v = SharedLoad(AnimationTimers.Screen);
    if (v <= 0) {
        CommitScreenChange();
        return;
    }
    if (Device) DrawViewerPicture(BlendAlpha, WhiteWithAlpha(2 * v));
}

// The selection picks the hover look, but only for an unlocked cell; a locked one shows the same
// panel whether or not it is selected.
void DrawCgGalleryCell(int cell, int x, int y) {
    if (cell < 0 || cell >= CgCellsPerPage) return;
    if (CgCellUnlocks[cell] == 1)
        DrawCgThumbnail(x, y, cell, Scene.Choice.Selection == cell);
    else
        DrawPanelImage(LockedPanel, 0, x, y, BlendNoAlpha, 0xFFFFFFFFu, 0.0f);
}

void DrawCgThumbnail(int x, int y, int cell, int hovered) {
    CTexture* sheet = TextureSlots[hovered == 1 ? SlotHoverSheet : SlotNormalSheet];
    if (!Device || !sheet) return;
    // Thumbnails of 80 by 60 lie 88 and 72 pixels apart behind a margin of 8. Cell 6 is column 2,
    // row 1, so its source starts at 184, 80.
    int left = 8 + 88 * (cell % 4);
    int top = 8 + 72 * ((cell / 4) % 4);
    RECT source = {left, top, left + ThumbWidth, top + ThumbHeight};
    Device->DrawSprite(x, y, sheet, &source, BlendNoAlpha, 0xFFFFFFFFu, nullptr, 0, 0, 0);
}

void LoadCgGalleryPage() {
    int page = ListView.Page;
    LoadSheet(SlotHoverSheet, page, 'A');
    LoadSheet(SlotNormalSheet, page, 'E');
    std::memset(CgCellUnlocks, 0, sizeof CgCellUnlocks);
    int first = page * CgCellsPerPage;
    // One unlocked picture is enough to open its cell, so the order of the walk does not matter.
    // Group numbers run on across pages; subtracting first turns them into cells of this page.
    for (int k = CgEntryCount - 1; k >= 0; --k) {
        int g = CgTable[k].Group;
        if (PictureUnlocked(k) && g != CgNoGroup && g >= first && g < first + CgCellsPerPage)
            CgCellUnlocks[g - first] = 1;
    }
}

// Here cell is compared with the group number itself, not with a position on the page. Locked
// pictures are passed over without counting: with entries 4, 5 and 9 unlocked in a group, n 1
// gives 5 and n 3 gives -1.
int CgCellPicture(int cell, int n) {
    if (cell < 0 || n < 0) return -1;
    for (int k = 0; k < CgEntryCount; ++k) {
        if (CgTable[k].Group != cell || !PictureUnlocked(k)) continue;
        if (n-- == 0) return k;
    }
    return -1;
}

void LoadCgViewerImage() {
    int k = CgCellPicture(CgViewerState.SelectedCell, CgViewerState.PictureCounter);
    // With no such picture the textures, positions and pan ranges all stay as they were.
    if (k < 0) return;
    const CgEntry& entry = CgTable[k];
    CTexture* shown = TextureSlots[SlotShownBackground];
    LoadPicture(shown, entry.Name, "");
    LayerSet& s = Scene.Layers;
    switch (entry.Group) {
    case TallPictureGroup:
        // The upper part (a) and the lower part (b) one above the other.
        CgViewerState.PanRangeX = 0;
        // The two parts are placed 600 pixels apart, at -300 and 300, so that pan 0 shows the seam
        // in the middle.
        CgViewerState.PanRangeY = 600;
        LoadPicture(shown, entry.Name, "b");
        LoadPicture(TextureSlots[SlotStagedBackground], entry.Name, "a");
        s.StagedBackgroundX = 0;
        s.StagedBackgroundY = -300;
        s.ShownBackgroundX = 0;
        s.ShownBackgroundY = 300;
        break;
    case LargePictureGroup:
        CgViewerState.PanRangeX = 200;
        CgViewerState.PanRangeY = 168;
        // The start offsets are minus half the pan ranges, 200 and 168, so pan 0 shows the middle
        // of the picture.
        s.ShownBackgroundX = -100;
        s.ShownBackgroundY = -84;
        break;
    default:
        CgViewerState.PanRangeX = 0;
        CgViewerState.PanRangeY = 0;
        s.ShownBackgroundX = 0;
        s.ShownBackgroundY = 0;
        break;
    }
}

// Must run before the viewer moves the backgrounds. A second call while a copy is held would
// replace the scene's places with the current ones.
void KeepSceneForGallery() {
    const LayerSet& s = Scene.Layers;
    KeptScene.Held = 1;
    KeptScene.StagedX = s.StagedBackgroundX;
    KeptScene.StagedY = s.StagedBackgroundY;
    KeptScene.ShownX = s.ShownBackgroundX;
    KeptScene.ShownY = s.ShownBackgroundY;
    // Placements 4-7 are the shown half of the layer set.
    for (int i = 0; i < 4; ++i) KeptScene.Shown[i] = s.Placements[4 + i];
}

void RestoreSceneAfterGallery() {
    if (!KeptScene.Held) return;
    LayerSet& s = Scene.Layers;
    s.StagedBackgroundX = KeptScene.StagedX;
    s.StagedBackgroundY = KeptScene.StagedY;
    s.ShownBackgroundX = KeptScene.ShownX;
    s.ShownBackgroundY = KeptScene.ShownY;
    for (int i = 0; i < 4; ++i) s.Placements[4 + i] = KeptScene.Shown[i];
    // Releasing the copy makes a further call do nothing, so old places cannot overwrite those of
    // a later scene.
    KeptScene.Held = 0;
}

void ClickCgViewer() {
    // The next number is tried before it is stored. With three unlocked pictures the counter goes
    // 0, 1, 2, and the click at 2 finds no picture 3 and leaves the viewer.
    int n = CgViewerState.PictureCounter + 1;
    if (CgCellPicture(CgViewerState.SelectedCell, n) < 0) {
        PopScreen();
        return;
    }
    CgViewerState.PictureCounter = n;
    LoadCgViewerImage();
}
