// The scene's layers: the staged and the shown half of the LayerSet (in the
// scene state block), their textures, rendering either half into the scene
// render target, the commit of the staged half, the per-frame scene dispatch,
// the camera, the tiled background of the system screens and the highlight of
// the hovered image-map hotspot.
#pragma once

#include "platform/d3d8.h"
#include "platform/types.h"

class CTexture;

// Solid-colour layer names: '*' followed by six bytes, each a colour nibble
// plus 1 (1-16), in the order blue high, blue low, green high, green low, red
// high, red low; only these seven bytes count. Six bytes of value 1 (black)
// mark the empty character layer, which the renderers skip.
constexpr int SolidColourNameLength = 7;

// Writes the seven bytes and a terminator into name (room for 8 at least).
void MakeSolidColourName(char* name, BYTE red, BYTE green, BYTE blue);
// 1 when name starts with '*'.
int IsSolidColourName(const char* name);
// 0x00RRGGBB rebuilt from the six bytes after the '*'.
DWORD SolidColourOfName(const char* name);
// 1 for '*' and six bytes of value 1.
int IsEmptyCharacterLayerName(const char* name);

// The layer textures of TextureSlots (NULL while the slots are empty).
CTexture* StagedBackgroundTexture();
CTexture* ShownBackgroundTexture();
CTexture* StagedLayerTexture(int layer); // 0-3
CTexture* ShownLayerTexture(int layer);  // 0-3
// The scene render targets: each half is rendered into its own, so that a
// transition draws both without rendering either again while it stays as
// it is (the device keeps a target's pixels while the draws that made them
// are repeated). The shown half's is also the one the save thumbnails take.
CTexture* SceneTargetTexture();
CTexture* StagedSceneTargetTexture();

// The blend flags that draw a scene render target as BlendAlpha draws it,
// its own alpha left out where the target holds none (so that an opaque draw
// copies instead of blending).
DWORD SceneTargetBlend(CTexture* target);

// Makes a scene render target the device's target for the scope's life,
// cleared to 0 first unless keep is 1; the previous target and depth surface
// come back at its end. Nothing happens without a device or the target.
class CSceneTargetScope {
public:
    explicit CSceneTargetScope(CTexture* target, int keep = 0);
    ~CSceneTargetScope();
    CSceneTargetScope(const CSceneTargetScope&) = delete;
    CSceneTargetScope& operator=(const CSceneTargetScope&) = delete;

    int Active = 0;

private:
    IDirect3DSurface8* Previous = NULL;
    IDirect3DSurface8* PreviousDepth = NULL;
};

// Counts the scopes opened on the staged half's render target, so that an
// effect that builds its picture there across frames can tell whether
// anything else drew there in between.
unsigned StagedTargetUses();

// 1 when the half renders black throughout: every texture it draws is known
// to hold black (an empty half included). Drawn over black at any alpha, such
// a half changes no pixel.
int ShownSceneBlack();
int StagedSceneBlack();

// What one half renders, to tell whether it is still what an effect drew
// from it before: equal keys render the same pixels.
struct ScenePictureKey {
    struct Draw {
        const void* Object;  // the CTexture
        const void* Storage; // its Direct3D texture
        unsigned Version;    // its ContentVersion
        int X, Y;
        DWORD Blend, Colour;
    };
    int Count;
    Draw Draws[5];
    int ImageChoice;

    bool operator==(const ScenePictureKey& other) const;
};
ScenePictureKey ShownScenePictureKey();

// Loads BMP\<name>.mrl into texture (name taken from a data file: a name that
// is not safe as a path component, or does not fit, is not found). 1 when
// the image was loaded.
int LoadLayerFile(CTexture* texture, const char* name);
// Fills texture from a layer name: cleared to transparent black, then the
// solid colour (opaque) or the image; an empty name leaves it clear and a
// failed load is not reported.
void LoadLayerImage(CTexture* texture, const char* name);

// Renders one half into its render target (cleared to 0 first).
void RenderShownScene();
void RenderStagedScene();
// Renders a background texture alone (its part, or all of it with part NULL)
// at (x, y) into the staged half's render target (cleared to 0 first), as a
// half's background is rendered; a transition then draws that part of the
// target with an alpha of its own and shows the background as the steady
// frame does.
void RenderBackgroundIntoStagedTarget(CTexture* background, int x, int y, const RECT* part);
// Renders one half and draws its render target at (x, y) at its full size
// with alpha 0-255.
void DrawShownScene(int x, int y, int alpha);
void DrawStagedScene(int x, int y, int alpha);

// Makes the staged half the shown one: names, placements, background
// position and the pixels of the five layer textures.
void CommitLayerSet();

// Rebuilds every layer texture from the LayerSet after the textures may have
// lost their contents.
void ReloadSceneImages();

// Draws the scene for one frame; remaining is the transition countdown read
// at the start of the frame. A finished transition (remaining 0) commits
// first; an unknown kind is reset to none.
void DrawScene(int remaining);

// Sets the view and projection that map the plane z = 0 onto the view.
void SetCamera();

// The drifting tile pattern behind the system screens (layout panel 37).
void DrawTiledBackground();

// The hovered hotspot of the shown image-map choice: its normal or pressed
// image part, or a pulsing green box.
void DrawHotspotHighlight();
