// Texture slots and the system images. Every texture is made through the
// device's creation calls, which also put a new object into an empty slot.
#include "shell/system_textures.h"

#include "graphics/graphics_device.h"
#include "scene/scene_layers.h"
#include "shell/data_folders.h"

#include <cstdio>

CTexture* TextureSlotStore[TextureSlotCount];

namespace {

constexpr int PathSize = DataFolderSize + 32;

struct AliasRange {
    int First;
    int Target;
    int Count;
};
const AliasRange AliasRanges[] = {
    {SlotStagedLayers, SlotStagedLayerTextures, 4},
    {SlotShownLayers, SlotShownLayerTextures, 4},
    {SlotFrames, SlotFrameTextures, FrameImageCount},
    {SlotFramesLit, SlotFrameLitTextures, FrameImageCount},
};

void SetAliases(const AliasRange& r) {
    for (int i = 0; i < r.Count; ++i) TextureSlots[r.First + i] = TextureSlots[r.Target + i];
}

HRESULT ClearedTexture(int slot) {
    HRESULT hr = Device->CreateTexture(&TextureSlots[slot], LayerTextureSize, LayerTextureSize,
                                       D3DPOOL_MANAGED);
    if (hr < 0) return hr;
    TextureSlots[slot]->Fill(0);
    return 0;
}

HRESULT ClearedRenderTarget(int slot) {
    HRESULT hr = Device->CreateRenderTarget(&TextureSlots[slot], LayerTextureSize, LayerTextureSize,
                                            D3DPOOL_DEFAULT);
    if (hr < 0) return hr;
    TextureSlots[slot]->Fill(0);
    return 0;
}

// The stand-in for a missing image: a cleared 1 x 1 texture.
void EmptyTexture(int slot) {
    if (Device->CreateTexture(&TextureSlots[slot], 1, 1, D3DPOOL_MANAGED) >= 0)
        TextureSlots[slot]->Fill(0);
}

// An image of the SYSTEM folder into slot, else an empty 1 x 1 texture. The
// fallback's own failure is not reported either: the slot then stays empty
// and the draws from it draw nothing.
void SystemImage(int slot, const char* name, const char* suffix) {
    char path[PathSize];
    std::snprintf(path, sizeof path, "%s\\%s%s.Mrl", DataFolders[DataFolderSystem], name, suffix);
    if (Device->LoadImageTexture(&TextureSlots[slot], path, D3DPOOL_MANAGED) < 0)
        EmptyTexture(slot);
}

} // namespace

int IsAliasTextureSlot(int slot) {
    for (const AliasRange& r : AliasRanges)
        if (slot >= r.First && slot < r.First + r.Count) return 1;
    return 0;
}

void CreateTextureObjects() {
    for (int slot = TextureSlotFirst; slot <= TextureSlotLast; ++slot)
        if (!IsAliasTextureSlot(slot) && !TextureSlots[slot]) TextureSlots[slot] = new CTexture;
}

void ClearAliasTextureSlots() {
    for (const AliasRange& r : AliasRanges)
        for (int i = 0; i < r.Count; ++i) TextureSlots[r.First + i] = nullptr;
}

void DeleteTextureObjects() {
    for (int slot = TextureSlotFirst; slot <= TextureSlotLast; ++slot) {
        if (IsAliasTextureSlot(slot)) continue;
        delete TextureSlots[slot];
        TextureSlots[slot] = nullptr;
    }
}

HRESULT LoadSystemTextures() {
    if (!Device) return E_POINTER;
    HRESULT hr;
    if ((hr = ClearedRenderTarget(SlotSceneTarget)) < 0) return hr;
    if ((hr = ClearedRenderTarget(SlotStagedSceneTarget)) < 0) return hr;
    if ((hr = ClearedTexture(SlotStagedBackground)) < 0) return hr;
    if ((hr = ClearedTexture(SlotShownBackground)) < 0) return hr;
    const int layers[] = {2, 3, 4, 5, 11, 12, 13, 14};
    for (int slot : layers) {
        hr = Device->CreateTexture(&TextureSlots[slot], LayerTextureSize, LayerTextureSize,
                                   D3DPOOL_MANAGED);
        if (hr < 0) return hr;
    }
    SetAliases(AliasRanges[0]);
    SetAliases(AliasRanges[1]);
    for (int slot : layers) TextureSlots[slot]->Fill(0);
    if ((hr = ClearedRenderTarget(SlotThumbnailAtlas)) < 0) return hr;
    // Every layer texture is new: the scene's images go back into them.
    ReloadSceneImages();

    // The system sheet: the .Mrl, else the .Bmp, else 1 x 1.
    char path[PathSize];
    std::snprintf(path, sizeof path, "%s\\%s.Mrl", DataFolders[DataFolderSystem], SystemFileName);
    if (Device->LoadImageTexture(&TextureSlots[SlotSystemSheet], path, D3DPOOL_MANAGED) < 0) {
        std::snprintf(path, sizeof path, "%s\\%s.Bmp", DataFolders[DataFolderSystem],
                      SystemFileName);
        if (Device->LoadBitmapTexture(&TextureSlots[SlotSystemSheet], path, 0, 0, D3DPOOL_MANAGED) <
            0)
            EmptyTexture(SlotSystemSheet);
    }
    for (int n = 0; n < FrameImageCount; ++n) {
        char digit[3] = {char('0' + n), 0, 0};
        SystemImage(SlotFrameTextures + n, FrameImageName, digit);
        digit[1] = 'A';
        SystemImage(SlotFrameLitTextures + n, FrameImageName, digit);
    }
    SetAliases(AliasRanges[2]);
    SetAliases(AliasRanges[3]);
    if ((hr = ClearedTexture(SlotTextLayer)) < 0) return hr;
    if ((hr = ClearedTexture(SlotFreeTextLayer)) < 0) return hr;
    return 0;
}
