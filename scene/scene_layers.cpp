// Scene layers and scene drawing.
#include "scene/scene_layers.h"

#include <cstdio>
#include <cstring>

#include "graphics/graphics_device.h"
#include "input/mouse_state.h"
#include "platform/d3d8.h"
#include "platform/files.h"
#include "platform/shared_int.h"
#include "scene/transition_state.h"
#include "scene/transitions.h"
#include "screens/cg_gallery.h"
#include "screens/screen_stack.h"
#include "script/scene_state.h"
#include "script/script_state.h"
#include "shell/data_folders.h"
#include "shell/frame_driver.h"
#include "shell/main_window.h"
#include "shell/system_layout.h"
#include "shell/system_textures.h"

namespace {

// Keeps the scene as two halves, staged and shown, and draws them. PictureOf turns a half into a
// list of draws, which RenderHalf paints into an off-screen target and DrawHalf then puts on the
// screen as one sprite. DrawScene runs a transition between the halves and, when no ticks remain,
// has CommitLayerSet copy the staged half over the shown one. The names in the LayerSet are the
// lasting record of what the textures hold, so ReloadSceneImages can rebuild the pictures after
// the scene state has been replaced.
constexpr DWORD White = 0xFFFFFFFFu;
constexpr int TilePanel = 37; // the layout panel of the system screens' tile

// A layer name as a terminated string (a name read from a save file may
// fill its whole field).
void CopyLayerName(char out[LayerNameSize + 1], const char* name) {
    // Reads LayerNameSize bytes whatever the string's length, so name must point at a buffer of at
    // least that size.
    std::memcpy(out, name, LayerNameSize);
    out[LayerNameSize] = 0;
}

int ImageChoiceUp() {
    // A prepared choice counts as well as a shown one: the character layers are left out of the
    // picture from the preparation on.
    return Scene.Choice.ImageChoiceShown || Scene.Choice.ImageChoicePrepared;
}

// One half of the LayerSet: its background position, names, placements and
// textures.
struct Half {
    int BackgroundX;
    int BackgroundY;
    const char* BackgroundName;
    const char* LayerNames[4];
    const LayerPlacement* Placements;
    CTexture* Background;
    CTexture* Layers[4];
};

// The result points into Scene and holds the texture slots as they are now, so it is built anew
// for each use. Placements 0-3 belong to the staged half and 4-7 to the shown one.
Half StagedHalf() {
    LayerSet& s = Scene.Layers;
    Half h = {s.StagedBackgroundX,
              s.StagedBackgroundY,
              s.Names[LayerStagedBackground],
              {},
              &s.Placements[0],
              StagedBackgroundTexture(),
              {}};
    for (int i = 0; i < 4; ++i) {
        h.LayerNames[i] = s.Names[LayerStagedCharacter + i];
        h.Layers[i] = StagedLayerTexture(i);
    }
    return h;
}

Half ShownHalf() {
    LayerSet& s = Scene.Layers;
    Half h = {s.ShownBackgroundX,
              s.ShownBackgroundY,
              s.Names[LayerShownBackground],
              {},
              &s.Placements[4],
              ShownBackgroundTexture(),
              {}};
    for (int i = 0; i < 4; ++i) {
        h.LayerNames[i] = s.Names[LayerShownCharacter + i];
        h.Layers[i] = ShownLayerTexture(i);
    }
    return h;
}

// Goes up each time a scope opens on the staged target. Two equal readings tell a caller that no
// scope has drawn over that target in between.
unsigned StagedTargetUseCount = 0;

// One draw of a half's rendering into its target.
struct PictureDraw {
    CTexture* Texture;
    int X, Y;
    DWORD Blend, Colour;
};

// What a half renders: its background, then (unless an image-map choice is
// up) the character layers 3, 2, 1, 0 (layer 0 ends on top), without the
// empty character layers and those of alpha 0.
struct HalfPicture {
    int Count = 0;
    // One background and four character layers at most.
    PictureDraw Draws[5];
};

HalfPicture PictureOf(const Half& half) {
    HalfPicture picture;
    if (half.Background)
        picture.Draws[picture.Count++] = {half.Background, half.BackgroundX, half.BackgroundY,
                                          BlendNoAlpha, White};
    if (ImageChoiceUp()) return picture;
    for (int i = 3; i >= 0; --i) {
        const LayerPlacement& p = half.Placements[i];
        if (!half.Layers[i] || IsEmptyCharacterLayerName(half.LayerNames[i]) || p.Alpha == 0)
            continue;
        // The alpha goes into the top byte over white, so the texture keeps its own colours: alpha
        // 128 gives 0x80FFFFFF.
        DWORD colour = (static_cast<DWORD>(p.Alpha) & 0xFF) << 24 | 0xFFFFFF;
        picture.Draws[picture.Count++] = {half.Layers[i], p.X, p.Y, BlendAlpha, colour};
    }
    return picture;
}

// A picture without draws counts as black too, because the target is cleared to 0 before
// rendering.
int PictureBlack(const HalfPicture& picture) {
    for (int i = 0; i < picture.Count; ++i)
        if (!picture.Draws[i].Texture->KnownBlack()) return 0;
    return 1;
}

void RenderHalf(const Half& half, CTexture* target) {
    // Redirects drawing until the function returns; the previous target is then set again by the
    // destructor.
    CSceneTargetScope scope(target);
    if (!scope.Active) return;
    HalfPicture picture = PictureOf(half);
    for (int i = 0; i < picture.Count; ++i) {
        const PictureDraw& d = picture.Draws[i];
        Device->DrawSprite(d.X, d.Y, d.Texture, NULL, d.Blend, d.Colour, NULL, 0, 0, 0);
    }
}

// The half is flattened into the target first, so that alpha fades the finished picture. Fading
// each layer by itself would let the background show through the characters.
void DrawHalf(const Half& half, CTexture* target, int x, int y, int alpha) {
    if (!Device || !target || !target->Texture) return;
    RenderHalf(half, target);
    DWORD colour = (static_cast<DWORD>(alpha) & 0xFF) << 24 | 0xFFFFFF;
    Device->DrawSprite(x, y, target, NULL, SceneTargetBlend(target), colour, NULL, 0, 0, 0);
}

// A character layer's texture rebuilt from its name: an empty name keeps the
// texture; a solid colour takes the placement's alpha in its top byte (black
// stays fully transparent); a file name is loaded onto a cleared texture.
void ReloadCharacterLayer(CTexture* texture, const char* name, int alpha) {
    if (!texture || name[0] == 0) return;
    if (IsSolidColourName(name)) {
        DWORD rgb = SolidColourOfName(name);
        // Alpha 128 with blue 0x0000FF fills 0x800000FF. Black fills 0, which agrees with
        // IsEmptyCharacterLayerName taking black as an empty layer.
        texture->Fill(rgb ? (static_cast<DWORD>(alpha) & 0xFF) << 24 | rgb : 0);
        return;
    }
    texture->Fill(0);
    LoadLayerFile(texture, name);
}

} // namespace

// Stores blue, green and red as two half-bytes each, high one first, with 1 added so that no
// character is 0 and ends the string early. Red 255, green 128, blue 0 becomes '*', 1, 1, 9, 1,
// 16, 16. The buffer needs SolidColourNameLength + 1 bytes.
void MakeSolidColourName(char* name, BYTE red, BYTE green, BYTE blue) {
    name[0] = '*';
    const BYTE channels[3] = {blue, green, red};
    for (int i = 0; i < 3; ++i) {
        name[1 + 2 * i] = static_cast<char>((channels[i] >> 4) + 1);
        name[2 + 2 * i] = static_cast<char>((channels[i] & 0xF) + 1);
    }
    name[SolidColourNameLength] = 0;
}

int IsSolidColourName(const char* name) {
    return name[0] == '*';
}

// Undoes MakeSolidColourName: the characters 9 and 1 give 8 and 0, so 0x80. The mask keeps every
// half-byte in 0-15 even for characters that routine never writes. The top byte of the result is
// 0, and callers add the alpha they want.
DWORD SolidColourOfName(const char* name) {
    const unsigned char* n = reinterpret_cast<const unsigned char*>(name);
    auto channel = [n](int at) {
        return static_cast<DWORD>(((n[at] - 1u) & 0xF) << 4 | ((n[at + 1] - 1u) & 0xF));
    };
    DWORD blue = channel(1), green = channel(3), red = channel(5);
    return red << 16 | green << 8 | blue;
}

// Six characters of value 1 are six zero half-bytes, the colour black. On a character layer that
// means nothing to draw, while a background of the same name is filled with opaque black.
int IsEmptyCharacterLayerName(const char* name) {
    if (name[0] != '*') return 0;
    for (int i = 1; i < SolidColourNameLength; ++i)
        if (name[i] != 1) return 0;
    return 1;
}

CTexture* StagedBackgroundTexture() {
    return TextureSlots[SlotStagedBackground];
}
CTexture* ShownBackgroundTexture() {
    return TextureSlots[SlotShownBackground];
}
CTexture* StagedLayerTexture(int layer) {
    return layer >= 0 && layer < 4 ? TextureSlots[SlotStagedLayers + layer] : NULL;
}
CTexture* ShownLayerTexture(int layer) {
    return layer >= 0 && layer < 4 ? TextureSlots[SlotShownLayers + layer] : NULL;
}
CTexture* SceneTargetTexture() {
    return TextureSlots[SlotSceneTarget];
}
CTexture* StagedSceneTargetTexture() {
    return TextureSlots[SlotStagedSceneTarget];
}

// A target format without an alpha channel has no alpha of its own to blend by, so the extra flag
// is added and the fade comes from the draw colour. When the format cannot be read, plain alpha
// blending is used.
DWORD SceneTargetBlend(CTexture* target) {
    D3DSURFACE_DESC desc;
    if (!target || !target->Texture || target->Texture->GetLevelDesc(0, &desc) < 0)
        return BlendAlpha;
    switch (desc.Format) {
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
        return BlendAlpha | BlendNoTextureAlpha;
    default:
        return BlendAlpha;
    }
}

// Sets target as the render target, without a depth surface, and clears it unless keep is set. On
// the early return nothing has been changed and Active is not set, so users must test it before
// drawing.
CSceneTargetScope::CSceneTargetScope(CTexture* target, int keep) {
    if (!Device || !Device->D3DDevice || !target || !target->Texture) return;
    if (target == StagedSceneTargetTexture()) ++StagedTargetUseCount;
    Device->GetRenderTarget(&Previous);
    if (Device->GetDepthStencilSurface(&PreviousDepth) < 0) PreviousDepth = NULL;
    Device->SetRenderTarget(target->GetSurface(), NULL);
    if (!keep) Device->ClearTarget(0);
    Active = 1;
}

CSceneTargetScope::~CSceneTargetScope() {
    // Direct3D handed out both surfaces with a reference added, so each is released once, after
    // the device has been given them back.
    if (Previous) {
        Device->SetRenderTarget(Previous, PreviousDepth);
        Previous->Release();
    }
    if (PreviousDepth) PreviousDepth->Release();
}

unsigned StagedTargetUses() {
    return StagedTargetUseCount;
}

int ShownSceneBlack() {
    return PictureBlack(PictureOf(ShownHalf()));
}

int StagedSceneBlack() {
    return PictureBlack(PictureOf(StagedHalf()));
}

// Counts are compared first, so the loop only visits entries that both keys have filled.
bool ScenePictureKey::operator==(const ScenePictureKey& other) const {
    if (Count != other.Count || ImageChoice != other.ImageChoice) return false;
    for (int i = 0; i < Count; ++i) {
        const Draw& a = Draws[i];
        const Draw& b = other.Draws[i];
        if (a.Object != b.Object || a.Storage != b.Storage || a.Version != b.Version ||
            a.X != b.X || a.Y != b.Y || a.Blend != b.Blend || a.Colour != b.Colour)
            return false;
    }
    return true;
}

// Records the draws RenderShownScene would make, from the same PictureOf list. Storage tells a
// texture that was created again from the old one, and ContentVersion stands for changed pixels in
// the same storage, so code that repaints a texture has to move that version on.
ScenePictureKey ShownScenePictureKey() {
    HalfPicture picture = PictureOf(ShownHalf());
    ScenePictureKey key = {};
    key.Count = picture.Count;
    key.ImageChoice = ImageChoiceUp();
    for (int i = 0; i < picture.Count; ++i) {
        const PictureDraw& d = picture.Draws[i];
        key.Draws[i] = {d.Texture, d.Texture->Texture, d.Texture->ContentVersion, d.X, d.Y, d.Blend,
                        d.Colour};
    }
    return key;
}

int LoadLayerFile(CTexture* texture, const char* name) {
    if (!texture) return 0;
    char safe[LayerNameSize + 1];
    CopyLayerName(safe, name);
    // The name may come from a save file, so it is checked before it becomes part of a path.
    if (!IsSafeFileName(safe)) return 0;
    char path[DataFolderSize + LayerNameSize + 8];
    if (!FormatCp932(path, sizeof path, "%s\\%s.mrl", DataFolders[DataFolderBmp], safe)) return 0;
    return texture->LoadImage(path) == 0;
}

// Unlike ReloadCharacterLayer, an empty name clears the texture here and a solid colour is always
// opaque, black included. Clearing comes first, so a file that fails to load leaves an empty
// picture and not the previous one.
void LoadLayerImage(CTexture* texture, const char* name) {
    if (!texture) return;
    texture->Fill(0);
    if (name[0] == 0) return;
    if (IsSolidColourName(name)) {
        texture->Fill(0xFF000000u | SolidColourOfName(name));
        return;
    }
    LoadLayerFile(texture, name);
}

// The scope clears the target even when background is NULL, so the call then leaves it empty.
void RenderBackgroundIntoStagedTarget(CTexture* background, int x, int y, const RECT* part) {
    CSceneTargetScope scope(StagedSceneTargetTexture());
    if (scope.Active && background)
        Device->DrawSprite(x, y, background, part, BlendNoAlpha, White, NULL, 0, 0, 0);
}

void RenderShownScene() {
    RenderHalf(ShownHalf(), SceneTargetTexture());
}

void RenderStagedScene() {
    RenderHalf(StagedHalf(), StagedSceneTargetTexture());
}

void DrawShownScene(int x, int y, int alpha) {
    DrawHalf(ShownHalf(), SceneTargetTexture(), x, y, alpha);
}

void DrawStagedScene(int x, int y, int alpha) {
    DrawHalf(StagedHalf(), StagedSceneTargetTexture(), x, y, alpha);
}

// Afterwards both halves describe the same scene; the staged one is left as it was. Names are
// copied as whole fields, since a name may fill its field without a terminator.
void CommitLayerSet() {
    LayerSet& s = Scene.Layers;
    for (int i = 0; i < 4; ++i)
        std::memcpy(s.Names[LayerShownCharacter + i], s.Names[LayerStagedCharacter + i],
                    LayerNameSize);
    std::memcpy(s.Names[LayerShownBackground], s.Names[LayerStagedBackground], LayerNameSize);
    for (int i = 0; i < 4; ++i) s.Placements[4 + i] = s.Placements[i];
    s.ShownBackgroundX = s.StagedBackgroundX;
    s.ShownBackgroundY = s.StagedBackgroundY;
    // Names, placements and positions are already committed here; without a device only the pixel
    // copies are skipped.
    if (!Device) return;
    if (StagedBackgroundTexture() && ShownBackgroundTexture())
        Device->CopyTexturePixels(StagedBackgroundTexture(), ShownBackgroundTexture());
    for (int i = 0; i < 4; ++i)
        if (StagedLayerTexture(i) && ShownLayerTexture(i))
            Device->CopyTexturePixels(StagedLayerTexture(i), ShownLayerTexture(i));
}

void ReloadSceneImages() {
    LayerSet& s = Scene.Layers;
    char name[LayerNameSize + 1];
    CopyLayerName(name, s.Names[LayerShownBackground]);
    LoadLayerImage(ShownBackgroundTexture(), name);
    // Shown layer i takes its alpha from placement 4 + i, so layer 2 uses entry 6; the staged loop
    // below uses entry 2 for the same layer.
    for (int i = 3; i >= 0; --i) {
        CopyLayerName(name, s.Names[LayerShownCharacter + i]);
        ReloadCharacterLayer(ShownLayerTexture(i), name, s.Placements[4 + i].Alpha);
    }
    CopyLayerName(name, s.Names[LayerStagedBackground]);
    CTexture* staged = StagedBackgroundTexture();
    // An empty staged name keeps the texture as it is, whereas the shown background above is
    // cleared by LoadLayerImage.
    if (staged && name[0]) {
        if (IsSolidColourName(name)) {
            staged->Fill(0xFF000000u | SolidColourOfName(name));
        } else {
            staged->Fill(0);
            LoadLayerFile(staged, name);
        }
    }
    for (int i = 3; i >= 0; --i) {
        CopyLayerName(name, s.Names[LayerStagedCharacter + i]);
        ReloadCharacterLayer(StagedLayerTexture(i), name, s.Placements[i].Alpha);
    }
    // The gallery's thumbnails and the viewer's picture live in scene
    // textures too. Only a steady screen reloads them: the gallery's close
    // restores the scene here before it commits, and the viewer's opening
    // loads its own picture.
    if (ScreenStackSteady()) {
        if (ShownScreenKind() == ScreenCgGallery)
            LoadCgGalleryPage();
        else if (ShownScreenKind() == ScreenCgViewer)
            LoadCgViewerImage();
    }
}

void DrawScene(int remaining) {
    // The commit happens before anything is drawn, so the frame with no ticks left already shows
    // the new scene through the steady path below.
    if (Transition.Kind != TransitionNone && remaining == 0) {
        Transition.Kind = TransitionNone;
        CommitLayerSet();
    }
    // Between halves that render only black, every frame of a transition is
    // the black frame: the steady frame of the shown half, the same frame
    // after frame (so none is drawn or presented again).
    if (Transition.Kind != TransitionNone && TransitionDrawsOnlyBlack(Transition.Kind)) {
        DrawShownScene(0, 0, 255);
        return;
    }
    switch (Transition.Kind) {
    case TransitionNone:
        break;
    case TransitionRandomLines:
        DrawTransitionRandomLines(remaining);
        return;
    case TransitionConvergeH:
        DrawTransitionConvergeH(remaining);
        return;
    case TransitionCrossfade:
    case TransitionCrossfadeAlt:
        // The crossfade and the soft wipe are laid over the shown scene, so it has to be drawn
        // first.
        DrawShownScene(0, 0, 255);
        DrawTransitionCrossfade(remaining);
        return;
    case TransitionJaggedWipe:
        DrawTransitionJaggedWipe(remaining);
        return;
    case TransitionConvergeV:
        DrawTransitionConvergeV(remaining);
        return;
    case TransitionBlinds:
        DrawTransitionBlinds(remaining);
        return;
    case TransitionMove:
        DrawTransitionMove(remaining);
        return;
    case TransitionQuake:
        DrawTransitionQuake(remaining);
        return;
    case TransitionPush:
        DrawTransitionPush(remaining);
        return;
    case TransitionSoftWipe:
        DrawShownScene(0, 0, 255);
        DrawTransitionSoftWipe(remaining);
        return;
    default:
        // An unknown kind is dropped without a commit: the shown half stays and is drawn as a
        // steady frame.
        Transition.Kind = TransitionNone;
        break;
    }
    DrawShownScene(0, 0, 255);
    if (Scene.Choice.ImageChoiceShown && Script.WaitState != WaitImageMap) DrawHotspotHighlight();
}

void SetCamera() {
    if (!Device || !Device->D3DDevice) return;
    D3DXVECTOR3 eye = {0.0f, 0.0f, -5.0f}, at = {0.0f, 0.0f, 0.0f}, up = {0.0f, 1.0f, 0.0f};
    D3DXMATRIX view, projection;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    // The view is 0.4 wide and high at distance 1, so at z = 0, five units from the eye, it spans
    // 0.4 * 5 = 2 units: -1 to 1 both ways. The far plane at 6 reaches z = 1.
    D3DXMatrixPerspectiveLH(&projection, 0.4f, 0.4f, 1.0f, 6.0f);
    Device->SetTransform(D3DTS_VIEW, &view);
    Device->SetTransform(D3DTS_PROJECTION, &projection);
}

// A tile of zero or negative size draws nothing: its rows and columns would
// never advance.
void DrawTiledBackground() {
    if (!Device) return;
    Device->ClearTarget(0);
    CSpriteQuad* tile = LayoutQuads[TilePanel];
    const Rect16& source = PanelTable[TilePanel].Source;
    int w = source.Right - source.Left;
    int h = source.Bottom - source.Top;
    if (!tile || w <= 0 || h <= 0) return;
    // Unsigned, so that the remainders below cannot be negative.
    unsigned tick = static_cast<unsigned>(TickForDrawing());
    // The pattern moves up and to the right by one pixel a tick and starts at or beyond the top
    // left edge, so no gap opens. With a 64 x 64 tile at tick 70, top is -6 and left is 6 - 64 =
    // -58.
    int top = -static_cast<int>(tick % static_cast<unsigned>(h));
    int left = static_cast<int>(tick % static_cast<unsigned>(w)) - w;
    for (int y = top; y < 600; y += h)
        for (int x = left; x < 800; x += w)
            Device->DrawSpriteQuad(x, y, tile, BlendNoAlpha, 0, 0, 0);
}

// Only a selection that names a kept hotspot of the shown image-map choice
// is highlighted.
void DrawHotspotHighlight() {
    if (!Device || !Scene.Choice.ImageChoiceShown) return;
    int selection = Scene.Choice.Selection;
    int count = Scene.Choice.ItemCount;
    // ItemCount may exceed the table, so it is cut to the entries that exist before the selection
    // is tested. Selections count from 1: selection 1 is entry 0.
    if (count > HotspotTableSize) count = HotspotTableSize;
    if (selection < 1 || selection > count) return;
    const Hotspot& spot = Scene.HotspotTable[selection - 1];
    // A normal rectangle with a positive right edge marks a hotspot that has pictures. They are
    // cut from staged layer 0, or from layer 2 while the left button is down. Other hotspots get
    // the green box further down.
    if (spot.Normal.Right > 0) {
        int pressed = MouseState.LeftDown;
        const HotspotRect& part = pressed ? spot.Pressed : spot.Normal;
        // An empty part draws nothing, and the green box does not stand in for it.
        if (part.Right <= part.Left || part.Bottom <= part.Top) return;
        RECT source = {part.Left, part.Top, part.Right, part.Bottom};
        CTexture* texture = pressed ? StagedLayerTexture(2) : StagedLayerTexture(0);
        if (!texture) return;
        Device->DrawSprite(spot.X1, spot.Y1, texture, &source, BlendNoAlpha, White, NULL, 0, 0, 0);
        return;
    }
    const HotspotRect& area = spot.Area;
    if (area.Right <= area.Left || area.Bottom <= area.Top) return;
    RECT box = {area.Left, area.Top, area.Right, area.Bottom};
    unsigned tick = static_cast<unsigned>(TickForDrawing());
    // Runs from 48 to 111, one step every two ticks, then starts over after 128 ticks: tick 100
    // gives 48 + 50 = 98, tick 128 gives 48 again.
    DWORD alpha = 48 + (tick / 2) % 64;
    Device->DrawSprite(area.Left, area.Top, NULL, &box, BlendNoAlpha, alpha << 24 | 0x00FF00, NULL,
                       0, 0, 0);
}
