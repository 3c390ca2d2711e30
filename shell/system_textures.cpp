// Texture slots and the system images. Every texture is made through the
// device's creation calls, which also put a new object into an empty slot.
#include "shell/system_textures.h"

#include "graphics/graphics_device.h"
#include "graphics/mrl_image.h"
#include "scene/scene_layers.h"
#include "scene/thumbnails.h"
#include "screens/screen_stack.h"
#include "shell/data_folders.h"

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

// The SYSTEM folder's image name plus suffix, with the extension ".Mrl".
void SystemImagePath(char (&path)[PathSize], const char* name, const char* suffix) {
    std::snprintf(path, sizeof path, "%s\\%s%s.Mrl", DataFolders[DataFolderSystem], name, suffix);
}

// The system images decoded ahead by a worker thread (StartSystemImageDecode)
// while the start-up does the rest of its work. The main thread fills in the
// paths before it starts the worker, the worker only the images, and the main
// thread reads them only after joining it.
struct AheadImage {
    std::string Path;
    int Slot;
    std::unique_ptr<CMrlImage> Image; // NULL when the file did not decode
    bool Made = false;                // its texture is made, with Result
    HRESULT Result = E_FAIL;
};
struct AheadDecode {
    std::thread Worker;
    std::vector<AheadImage> Images;
} Ahead;

void JoinAheadDecode() {
    if (Ahead.Worker.joinable()) Ahead.Worker.join();
}

// Drops what was decoded ahead when it goes out of scope.
struct AheadDecodeDone {
    ~AheadDecodeDone() { FinishSystemImageDecode(); }
};

// Makes the textures of the images decoded ahead, each on a thread of its
// own, and joins them: most of the work is writing the pixels into new
// texture memory. It involves no GL (that comes at the first draw, on the
// main thread), and each thread has a slot and its texture object to itself.
void MakeAheadTextures() {
    std::vector<std::thread> makers;
    for (AheadImage& ahead : Ahead.Images)
        if (ahead.Image)
            makers.emplace_back([&ahead] {
                ahead.Result = Device->CreateImageTexture(&TextureSlots[ahead.Slot],
                                                          ahead.Image.get(), D3DPOOL_MANAGED);
                ahead.Made = true;
                ahead.Image.reset();
            });
    for (std::thread& maker : makers) maker.join();
}

// The image at path into slot: the texture made of the image decoded ahead,
// else the image read and decoded now.
HRESULT LoadSystemImage(int slot, const char* path) {
    for (AheadImage& ahead : Ahead.Images) {
        if (ahead.Path != path || ahead.Slot != slot) continue;
        ahead.Path.clear(); // taken
        if (ahead.Made) return ahead.Result;
        return Device->CreateImageTexture(&TextureSlots[slot], ahead.Image.get(), D3DPOOL_MANAGED);
    }
    return Device->LoadImageTexture(&TextureSlots[slot], path, D3DPOOL_MANAGED);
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
    SystemImagePath(path, name, suffix);
    if (LoadSystemImage(slot, path) < 0) EmptyTexture(slot);
}

// The suffixes of the frame images: N and NA for N = 0 ... 3, in load order.
const char* const FrameSuffixes[2 * FrameImageCount] = {"0", "0A", "1", "1A", "2", "2A", "3", "3A"};

} // namespace

void StartSystemImageDecode() {
    FinishSystemImageDecode();
    char path[PathSize];
    SystemImagePath(path, SystemFileName, "");
    Ahead.Images.push_back(AheadImage{path, SlotSystemSheet, nullptr});
    for (int n = 0; n < 2 * FrameImageCount; ++n) {
        SystemImagePath(path, FrameImageName, FrameSuffixes[n]);
        const int first = n % 2 ? SlotFrameLitTextures : SlotFrameTextures;
        Ahead.Images.push_back(AheadImage{path, first + n / 2, nullptr});
    }
    Ahead.Worker = std::thread([images = Ahead.Images.data(), count = Ahead.Images.size()] {
        for (size_t i = 0; i < count; ++i) {
            auto image = std::make_unique<CMrlImage>();
            if (image->Load(images[i].Path.c_str()) >= 0) images[i].Image = std::move(image);
        }
    });
}

void FinishSystemImageDecode() {
    JoinAheadDecode();
    Ahead.Images.clear();
}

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
    // The images decoded ahead are complete before anything else decodes
    // here, and serve this load only: whatever is left goes when it ends.
    JoinAheadDecode();
    const AheadDecodeDone done;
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

    MakeAheadTextures();
    // The system sheet: the .Mrl, else the .Bmp, else 1 x 1.
    char path[PathSize];
    std::snprintf(path, sizeof path, "%s\\%s.Mrl", DataFolders[DataFolderSystem], SystemFileName);
    if (LoadSystemImage(SlotSystemSheet, path) < 0) {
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
    // The thumbnail atlas is new and empty: a save or load page on screen
    // builds its pictures again (the rebuild itself ends when the page has
    // gone).
    const int shown = ShownScreenKind();
    if (shown == ScreenSave || shown == ScreenLoad) BeginThumbnailRebuild();
    return 0;
}
