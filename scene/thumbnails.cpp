// The save thumbnails' rebuild into the thumbnail atlas.
#include "scene/thumbnails.h"

#include "graphics/graphics_device.h"
#include "graphics/texture.h"
#include "save/save_slots.h"
#include "scene/scene_layers.h"
#include "screens/screen_records.h"
#include "screens/screen_stack.h"
#include "script/scene_state.h"
#include "shell/system_textures.h"

// Rebuilds the save pictures through the shown half of the scene, whose layer textures and render
// target it overwrites. BeginThumbnailRebuild clears the atlas and resets the step counter that
// the later StepThumbnailRebuild calls advance. For an existing slot, the steps load the slot,
// then the five layer textures, render them and copy the result into its cell. Each step builds on
// what the earlier ones left behind, so their order matters.
ThumbnailAtlasState ThumbnailAtlas;

namespace {

// Makes the atlas the render target for the scope's life; the previous
// target comes back at its end.
class AtlasTargetScope {
public:
    AtlasTargetScope() {
        CTexture* atlas = TextureSlots[SlotThumbnailAtlas];
        if (!Device || !Device->D3DDevice || !atlas || !atlas->Texture) return;
        if (Device->GetRenderTarget(&previous) < 0) previous = NULL;
        if (Device->GetDepthStencilSurface(&previousDepth) < 0) previousDepth = NULL;
        Device->SetRenderTarget(atlas->GetSurface(), NULL);
        active = 1;
    }
    // The two surfaces are released separately because either getter can fail alone; a NULL depth
    // surface is passed back as it is.
    ~AtlasTargetScope() {
        if (previous) {
            Device->SetRenderTarget(previous, previousDepth);
            previous->Release();
        }
        if (previousDepth) previousDepth->Release();
    }
    AtlasTargetScope(const AtlasTargetScope&) = delete;
    AtlasTargetScope& operator=(const AtlasTargetScope&) = delete;

    int active = 0;

private:
    IDirect3DSurface8* previous = NULL;
    IDirect3DSurface8* previousDepth = NULL;
};

int SaveOrLoadOnTop() {
    int top = TopScreenKind();
    return top == ScreenSave || top == ScreenLoad;
}

} // namespace

void BeginThumbnailRebuild() {
    {
        AtlasTargetScope scope;
        if (scope.active) Device->ClearTarget(0);
    }
    ThumbnailAtlas.Step = 0;
    ThumbnailAtlas.Rebuilding = 1;
}

void StepThumbnailRebuild() {
    // Step 19 is cell 2, sub-step 3, which loads character layer 1; step 40 gives cell 5 and ends
    // the rebuild.
    int cell = ThumbnailAtlas.Step / ThumbnailStepsPerSlot;
    if (SaveOrLoadOnTop() && cell < ThumbnailSlotsPerPage) {
        // Slots count from 1: page 2, cell 3 is slot 14.
        int slot = ListView.Page * ThumbnailSlotsPerPage + cell + 1;
        if (slot < 1 || slot > SaveSlotCount || !SaveSlotTable[slot].Exists) {
            // A missing slot costs one frame: on to the next cell.
            ThumbnailAtlas.Step += ThumbnailStepsPerSlot;
            // Returning here skips the increment below, so Step stays a multiple of 8 and the next
            // cell starts at sub-step 0.
            return;
        }
        int sub = ThumbnailAtlas.Step % ThumbnailStepsPerSlot;
        switch (sub) {
        case 0:
            LoadSlotPreview(slot);
            break;
        case 1:
            LoadLayerImage(ShownBackgroundTexture(), Scene.Layers.Names[LayerShownBackground]);
            break;
        case 6:
            RenderShownScene();
            break;
        case 7:
            CaptureThumbnail(cell);
            break;
        default: // 2-5: the shown character layers 0-3
            LoadLayerImage(ShownLayerTexture(sub - 2),
                           Scene.Layers.Names[LayerShownCharacter + sub - 2]);
            break;
        }
    }
    // Leaving the save or load screen also ends the rebuild, and the remaining cells are not
    // drawn.
    if (!SaveOrLoadOnTop() || cell >= ThumbnailSlotsPerPage) {
        ThumbnailAtlas.Rebuilding = 0;
        ThumbnailAtlas.Step = 0;
        return;
    }
    ++ThumbnailAtlas.Step;
}

void CaptureThumbnail(int cell) {
    // Ten cells a row, seventeen rows fit the 1024 x 1024 atlas.
    if (cell < 0 || cell >= 10 * 17) return;
    CTexture* scene = SceneTargetTexture();
    AtlasTargetScope scope;
    if (!scope.active || !scene) return;
    RECT whole = {0, 0, 800, 600};
    // Cell 13 lands at (240, 60); the picture is a pixel smaller than its cell each way, which
    // keeps neighbours apart.
    Device->DrawSpriteScaled((cell % 10) * ThumbnailCellWidth, (cell / 10) * ThumbnailCellHeight,
                             ThumbnailWidth, ThumbnailHeight, scene, &whole, BlendNoAlpha,
                             0xFFFFFFFFu, NULL, 0, 0, 0);
}
