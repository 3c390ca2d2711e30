// Texture slots and the system images. Every texture is made through the
// device's creation calls, which also put a new object into an empty slot.
#include "shell/system_textures.h"

#include "graphics/graphics_device.h"
#include "platform/files.h"
#include "scene/scene_layers.h"
#include "shell/data_folders.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

std::uint32_t Le32(const BYTE* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// The system sheet's bitmap fallback: an uncompressed Windows bitmap file. The
// texture takes the bitmap's size; 24- and 32-bit pictures are copied in
// (black transparent, every other pixel opaque, as the .mrl upload does),
// other depths leave it cleared.
HRESULT LoadBitmapSheet(CTexture** slot, const char* path) {
    FILE* f = FileOpen(path, "rb");
    if (!f) return E_FAIL;
    BYTE head[54];
    HRESULT hr = E_FAIL;
    BYTE* pixels = nullptr;
    if (std::fread(head, 1, sizeof head, f) != sizeof head || head[0] != 'B' || head[1] != 'M') {
        std::fclose(f);
        return E_FAIL;
    }
    std::uint32_t offset = Le32(head + 10);
    std::int32_t width = std::int32_t(Le32(head + 18));
    std::int32_t height = std::int32_t(Le32(head + 22));
    int bits = head[28] | head[29] << 8;
    std::uint32_t compression = Le32(head + 30);
    bool topDown = height < 0;
    if (topDown) height = height == INT32_MIN ? 0 : -height;
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) {
        std::fclose(f);
        return E_FAIL;
    }
    hr = Device->CreateTexture(slot, width, height, D3DPOOL_MANAGED);
    if (hr < 0) {
        std::fclose(f);
        return hr;
    }
    (*slot)->Fill(0);
    if (compression == 0 && (bits == 24 || bits == 32)) {
        std::size_t bytesPerPixel = std::size_t(bits) / 8;
        std::size_t stride = (std::size_t(width) * bytesPerPixel + 3) & ~std::size_t(3);
        pixels = static_cast<BYTE*>(std::malloc(stride * std::size_t(height)));
        if (pixels && std::fseek(f, long(offset), SEEK_SET) == 0) {
            std::size_t got = std::fread(pixels, 1, stride * std::size_t(height), f);
            BYTE* bitsOut = (*slot)->Lock(0);
            if (bitsOut) {
                for (std::int32_t y = 0; y < height; ++y) {
                    std::size_t row = std::size_t(topDown ? y : height - 1 - y);
                    if ((row + 1) * stride > got) continue; // cut file: the row stays clear
                    const BYTE* in = pixels + row * stride;
                    DWORD* out =
                        reinterpret_cast<DWORD*>(bitsOut + std::size_t(y) * (*slot)->Pitch);
                    for (std::int32_t x = 0; x < width; ++x, in += bytesPerPixel) {
                        DWORD rgb = DWORD(in[2]) << 16 | DWORD(in[1]) << 8 | in[0];
                        out[x] = rgb ? 0xFF000000u | rgb : 0;
                    }
                }
                (*slot)->Unlock(0);
            }
        }
        std::free(pixels);
    }
    std::fclose(f);
    return S_OK;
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
        if (LoadBitmapSheet(&TextureSlots[SlotSystemSheet], path) < 0)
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
