// The transition effects.
#include "scene/transitions.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "graphics/graphics_device.h"
#include "scene/scene_layers.h"
#include "scene/transition_state.h"
#include "script/scene_state.h"
#include "shell/system_textures.h"

namespace {

constexpr DWORD White = 0xFFFFFFFFu;
constexpr double QuakeStep = 0.2617916666666667; // radians per tick: a period of 24 ticks

// The remaining ticks held to 0 ... total (a late countdown read cannot push
// an effect past its ends); -1 when the total is 0 and nothing is drawn.
int HeldRemaining(int remaining) {
    int total = Transition.Total;
    if (total <= 0) return -1;
    if (remaining > total) return total;
    if (remaining < 0) return 0;
    return remaining;
}

// (total - a) * scale / total and a * scale / total, in 64 bits.
int Elapsed(int a, int scale) {
    long long total = Transition.Total;
    return static_cast<int>((total - a) * scale / total);
}
int Left(int a, int scale) {
    return static_cast<int>(static_cast<long long>(a) * scale / Transition.Total);
}

DWORD AlphaColour(int alpha) {
    return (static_cast<DWORD>(alpha) & 0xFF) << 24 | 0xFFFFFF;
}

// Part (left, top, right, bottom) of a scene render target at (x, y); a part
// without area is not drawn. The targets hold no alpha of their own (they
// sample opaque), so their parts are drawn with the alpha blend at full
// alpha: the scene's own pixels, as the steady frame shows them (an opaque
// copy where the target's alpha is left out). The no-alpha blend would weight
// the colour by itself a second time, darkening the rows of the line, wipe
// and blinds transitions against the committed scene.
void DrawPart(CTexture* target, int left, int top, int right, int bottom, int x, int y,
              DWORD colour = White, const CornerAlphas* alphas = NULL) {
    if (!Device || !target || right <= left || bottom <= top) return;
    RECT part = {left, top, right, bottom};
    Device->DrawSprite(x, y, target, &part, SceneTargetBlend(target), colour, alphas, 0, 0, 0);
}

// The staged background's part (the whole texture with part NULL) drawn at
// (x, y) as the steady frame draws a background, faded by colour's alpha or
// the corner alphas: rendered into the staged half's target with the
// no-alpha blend, then that part of the target drawn at the same place.
// Target pixels map to the same view pixels, so a part reaching past the
// view's edges only covers pixels the view clips away.
void DrawStagedBackgroundFaded(int x, int y, const RECT* part, DWORD colour,
                               const CornerAlphas* alphas) {
    CTexture* background = StagedBackgroundTexture();
    if (!background) return;
    int width = part ? part->right - part->left : static_cast<int>(background->Width());
    int height = part ? part->bottom - part->top : static_cast<int>(background->Height());
    RenderBackgroundIntoStagedTarget(background, x, y, part);
    DrawPart(StagedSceneTargetTexture(), x, y, x + width, y + height, x, y, colour, alphas);
}

// An untextured opaque black quad over the whole view.
void DrawBlack() {
    Device->DrawSprite(0, 0, NULL, NULL, BlendNoAlpha, 0xFF000000u, NULL, 0, 0, 0);
}

void DrawTexture(CTexture* texture, int x, int y, DWORD blend, DWORD colour) {
    if (texture) Device->DrawSprite(x, y, texture, NULL, blend, colour, NULL, 0, 0, 0);
}

int ImageChoiceUp() {
    return Scene.Choice.ImageChoiceShown || Scene.Choice.ImageChoicePrepared;
}

int RowEntry(int k) {
    return TransitionRowTable[k < 0 ? 0 : k >= TransitionRowCount ? TransitionRowCount - 1 : k];
}

} // namespace

// The rows come up on the black frame one copy at a time. So that each frame
// draws only the rows it adds, the rows shown so far are kept in the staged
// half's render target (this effect draws the shown half alone), which the
// frame then copies whole: the same pixels as the rows drawn one by one onto
// the black frame. The kept rows are used only while the target holds nothing
// else, the shown half renders what they were copied from and the row table
// still starts with their rows.
struct RandomLinesProgress {
    int Valid = 0;
    unsigned Uses = 0;                  // StagedTargetUses() just after the rows were drawn
    unsigned long long Target = 0;      // the staged target's Identity
    ScenePictureKey Picture = {};       // the shown half they came from
    int Rows = 0;                       // table entries 0 ... Rows - 1 are drawn
    int Table[TransitionRowCount] = {}; // those entries
};
RandomLinesProgress RandomLines;

void DrawTransitionRandomLines(int remaining) {
    int a = HeldRemaining(remaining);
    if (a < 0 || !Device) return;
    int n = Elapsed(a, 599);
    int rows = n + 1 < TransitionRowCount ? n + 1 : TransitionRowCount;
    RenderShownScene();
    CTexture* shown = SceneTargetTexture();
    CTexture* kept = StagedSceneTargetTexture();
    if (!kept || !kept->Texture) {
        for (int k = 0; k < rows; ++k) {
            int y = RowEntry(k);
            DrawPart(shown, 0, y, 799, y + 1, 0, y);
        }
        return;
    }
    RandomLinesProgress& p = RandomLines;
    ScenePictureKey picture = ShownScenePictureKey();
    int keep = p.Valid && p.Uses == StagedTargetUses() && p.Target == kept->Identity &&
               p.Picture == picture && p.Rows <= rows &&
               std::memcmp(p.Table, TransitionRowTable, sizeof(int) * p.Rows) == 0;
    {
        CSceneTargetScope scope(kept, keep);
        if (!scope.Active) return;
        for (int k = keep ? p.Rows : 0; k < rows; ++k) {
            int y = RowEntry(k);
            DrawPart(shown, 0, y, 799, y + 1, 0, y);
        }
    }
    p.Valid = 1;
    p.Uses = StagedTargetUses();
    p.Target = kept->Identity;
    p.Picture = picture;
    p.Rows = rows;
    std::memcpy(p.Table, TransitionRowTable, sizeof(int) * rows);
    Device->DrawSprite(0, 0, kept, NULL, SceneTargetBlend(kept), White, NULL, 0, 0, 0);
}

void DrawTransitionConvergeH(int remaining) {
    int a = HeldRemaining(remaining);
    if (a < 0 || !Device) return;
    int p = Left(a, 799);
    int c = TransitionColumnTable[p < TransitionColumnCount - 1 ? p : TransitionColumnCount - 1];
    DrawShownScene(0, 0, 255);
    int s = 255 - p * 255 / 799;
    DrawStagedScene(c, 0, s);
    DrawStagedScene(-c, 0, s);
}

void DrawTransitionCrossfade(int remaining) {
    int a = HeldRemaining(remaining);
    if (a < 0 || !Device) return;
    int alpha = Elapsed(a, 256);
    if (!ImageChoiceUp()) DrawStagedScene(0, 0, alpha);
}

void DrawTransitionJaggedWipe(int remaining) {
    int a = HeldRemaining(remaining);
    if (a < 0 || !Device) return;
    int x = Left(a, 863);
    DrawShownScene(0, 0, 255);
    RenderStagedScene();
    CTexture* staged = StagedSceneTargetTexture();
    for (int k = 0; k < TransitionRowCount; ++k) {
        int left = x - (k / 24) * 4;
        if (left < 0) left = 0;
        if (left > 799) left = 799;
        int y = RowEntry(k);
        DrawPart(staged, left, y, 799, y + 1, left, y);
    }
}

void DrawTransitionConvergeV(int remaining) {
    int a = HeldRemaining(remaining);
    if (a < 0 || !Device) return;
    int p = Left(a, 599);
    int c = RowEntry(p < TransitionRowCount - 1 ? p : TransitionRowCount - 1);
    DrawShownScene(0, 0, 255);
    int s = 255 - p * 255 / 599;
    DrawStagedScene(0, c, s);
    DrawStagedScene(0, -c, s);
}

void DrawTransitionBlinds(int remaining) {
    int a = HeldRemaining(remaining);
    if (a < 0 || !Device) return;
    int h = Elapsed(a, 16);
    if (h <= 0) return;
    RenderShownScene();
    CTexture* shown = SceneTargetTexture();
    for (int y0 = 16 * (599 / 16); y0 >= 0; y0 -= 16) {
        int y1 = y0 + h < 599 ? y0 + h : 599;
        if (y1 != y0) DrawPart(shown, 0, y0, 799, y1, 0, y0);
    }
}

void DrawTransitionMove(int remaining) {
    int a = HeldRemaining(remaining);
    if (a < 0 || !Device) return;
    int t = Elapsed(a, 800);
    int u = 800 - t;
    const LayerSet& s = Scene.Layers;
    DrawBlack();
    int bx = (s.ShownBackgroundX * u + s.StagedBackgroundX * t) / 800;
    int by = (s.ShownBackgroundY * u + s.StagedBackgroundY * t) / 800;
    CTexture* shownBackground = ShownBackgroundTexture();
    DrawTexture(shownBackground, bx, by, BlendNoAlpha, White);
    // Both backgrounds are drawn at one place over black. A staged one that
    // holds the shown one's pixels, faded in over them, shows them as they
    // are, so it is not drawn: the frame then changes only where the
    // characters move.
    if (!shownBackground || !shownBackground->SamePixels(StagedBackgroundTexture()))
        DrawStagedBackgroundFaded(bx, by, NULL, AlphaColour(t * 255 / 799), NULL);
    for (int i = 3; i >= 0; --i) {
        const LayerPlacement& shown = s.Placements[4 + i];
        const LayerPlacement& staged = s.Placements[i];
        if (IsEmptyCharacterLayerName(s.Names[LayerStagedCharacter + i])) continue;
        if (shown.Alpha == 0 && staged.Alpha == 0) continue;
        int x = (shown.X * u + staged.X * t) / 800;
        int y = (shown.Y * u + staged.Y * t) / 800;
        int alpha = (shown.Alpha * u + staged.Alpha * t) / 800;
        CTexture* texture = t < 400 ? ShownLayerTexture(i) : StagedLayerTexture(i);
        DrawTexture(texture, x, y, BlendAlpha, AlphaColour(alpha));
    }
}

void QuakeOffset(int total, int remaining, int parameter, int* dx, int* dy) {
    int amplitudeY = parameter & 0xFF;
    int amplitudeX = (parameter >> 8) & 0xFF;
    if (remaining < 128) {
        amplitudeY = remaining * amplitudeY / 128;
        amplitudeX = remaining * amplitudeX / 128;
    }
    // In double precision: in float, 6 ticks would give a sine of exactly 1.
    double wave = std::sin(static_cast<double>(total - remaining) * QuakeStep);
    *dy = static_cast<int>(wave * amplitudeY);
    *dx = static_cast<int>(wave * amplitudeX);
}

// This engine's quake shakes what is on screen: the shown textures at the
// shown half's placements and alphas, like the background at its shown
// position (staged changes made before the quake show only at its commit).
//
// When everything shakes together, the picture is drawn once, shifted by
// the margins, into the staged half's render target (which the quake leaves
// unused), and each frame copies that target to the shake's offset: the same
// pixels as drawing the textures there one by one, for as long as the shake
// stays within the margins (the target then holds every pixel the view can
// show). The black quad is the target's cleared black.
constexpr int QuakeMarginX = 112; // (1024 - 800) / 2
constexpr int QuakeMarginY = 212; // (1024 - 600) / 2

void DrawTransitionQuake(int remaining) {
    int a = HeldRemaining(remaining);
    if (a < 0 || !Device) return;
    int dx, dy;
    QuakeOffset(Transition.Total, a, Transition.Parameter, &dx, &dy);
    unsigned mask = static_cast<unsigned>(Transition.Parameter) >> 16;
    if (mask == 0) mask = 0xFFFFFFFFu;
    const LayerSet& s = Scene.Layers;
    int amplitudeY = Transition.Parameter & 0xFF;
    int amplitudeX = (Transition.Parameter >> 8) & 0xFF;
    CTexture* picture = StagedSceneTargetTexture();
    if ((mask & 0x1F) == 0x1F && amplitudeX <= QuakeMarginX && amplitudeY <= QuakeMarginY &&
        picture && picture->Texture) {
        {
            CSceneTargetScope scope(picture);
            if (!scope.Active) return;
            DrawTexture(ShownBackgroundTexture(), s.ShownBackgroundX + QuakeMarginX,
                        s.ShownBackgroundY + QuakeMarginY, BlendNoAlpha, White);
            for (int i = 3; i >= 0; --i) {
                const LayerPlacement& p = s.Placements[4 + i];
                DrawTexture(ShownLayerTexture(i), p.X + QuakeMarginX, p.Y + QuakeMarginY,
                            BlendAlpha, AlphaColour(p.Alpha));
            }
        }
        Device->DrawSprite(dx - QuakeMarginX, dy - QuakeMarginY, picture, NULL,
                           SceneTargetBlend(picture), White, NULL, 0, 0, 0);
        return;
    }
    DrawBlack();
    int moved = mask & 1;
    DrawTexture(ShownBackgroundTexture(), s.ShownBackgroundX + (moved ? dx : 0),
                s.ShownBackgroundY + (moved ? dy : 0), BlendNoAlpha, White);
    for (int i = 3; i >= 0; --i) {
        const LayerPlacement& p = s.Placements[4 + i];
        moved = (mask >> (i + 1)) & 1;
        DrawTexture(ShownLayerTexture(i), p.X + (moved ? dx : 0), p.Y + (moved ? dy : 0),
                    BlendAlpha, AlphaColour(p.Alpha));
    }
}

void DrawTransitionPush(int remaining) {
    int a = HeldRemaining(remaining);
    if (a < 0 || !Device) return;
    int x = Elapsed(a, 799);
    int y = Elapsed(a, 599);
    struct Draw {
        int Left, Top, Right, Bottom, X, Y;
    } shown, staged;
    switch (Transition.Parameter) {
    case 1:
        shown = {0, y, 799 - x, 599, x, 0};
        staged = {799 - x, 0, 799, y, 0, 599 - y};
        break;
    case 2:
        shown = {0, 0, 799 - x, 599, x, 0};
        staged = {799 - x, 0, 799, 599, 0, 0};
        break;
    case 3:
        shown = {0, 0, 799 - x, 599 - y, x, y};
        staged = {799 - x, 599 - y, 799, 599, 0, 0};
        break;
    case 4:
        shown = {0, 0, 799, 599 - y, 0, y};
        staged = {0, 599 - y, 799, 599, 0, 0};
        break;
    case 5:
        shown = {x, 0, 799, 599 - y, 0, y};
        staged = {0, 599 - y, x, 599, 799 - x, 0};
        break;
    case 6:
        shown = {x, 0, 799, 599, 0, 0};
        staged = {0, 0, x, 599, 799 - x, 0};
        break;
    case 7:
        shown = {x, y, 799, 599, 0, 0};
        staged = {0, 0, x, y, 799 - x, 599 - y};
        break;
    default: // 0 and any other value: up
        shown = {0, y, 799, 599, 0, 0};
        staged = {0, 0, 799, y, 0, 599 - y};
        break;
    }
    RenderShownScene();
    DrawPart(SceneTargetTexture(), shown.Left, shown.Top, shown.Right, shown.Bottom, shown.X,
             shown.Y);
    RenderStagedScene();
    DrawPart(StagedSceneTargetTexture(), staged.Left, staged.Top, staged.Right, staged.Bottom,
             staged.X, staged.Y);
}

namespace {

int TexturesBlack(std::initializer_list<CTexture*> textures) {
    for (CTexture* t : textures)
        if (t && !t->KnownBlack()) return 0;
    return 1;
}

} // namespace

int TransitionDrawsOnlyBlack(int kind) {
    if (!ShownSceneBlack()) return 0;
    const LayerSet& s = Scene.Layers;
    switch (kind) {
    case TransitionRandomLines:
    case TransitionBlinds:
        return 1;
    case TransitionConvergeH:
    case TransitionCrossfade:
    case TransitionCrossfadeAlt:
    case TransitionJaggedWipe:
    case TransitionConvergeV:
    case TransitionPush:
    case TransitionSoftWipe:
        return StagedSceneBlack();
    case TransitionMove:
        if (!TexturesBlack({ShownBackgroundTexture(), StagedBackgroundTexture()})) return 0;
        for (int i = 0; i < 4; ++i)
            if (!TexturesBlack({ShownLayerTexture(i), StagedLayerTexture(i)}) &&
                !IsEmptyCharacterLayerName(s.Names[LayerStagedCharacter + i]) &&
                (s.Placements[4 + i].Alpha != 0 || s.Placements[i].Alpha != 0))
                return 0;
        return 1;
    case TransitionQuake:
        for (int i = 0; i < 4; ++i)
            if (!TexturesBlack({ShownLayerTexture(i)})) return 0;
        return TexturesBlack({ShownBackgroundTexture()});
    default:
        return 0;
    }
}

// A zero divisor (a point on or past the edge where the wipe starts) counts
// as infinitely far into the wipe once it has begun.
unsigned GetSoftWipeCornerAlpha(unsigned b, unsigned f, unsigned n, unsigned cx, unsigned cy) {
    unsigned direction = f & 7;
    unsigned stripe;
    if (!(f & 0x10))
        stripe = (f & 8) ? n * cx / 799 : n * cy / 599;
    else
        stripe = (f & 8) ? n * (cx + cy) / 799 : (n * cx / 799) ^ (n * cy / 599);
    if (stripe & 1) direction ^= 4;
    unsigned scale, divisor;
    switch (direction) {
    case 0:
        scale = 600;
        divisor = 600 - cy;
        break;
    case 1:
        scale = 1399;
        divisor = cx - cy + 600;
        break;
    case 2:
        scale = 800;
        divisor = cx + 1;
        break;
    case 3:
        scale = 1399;
        divisor = cx + cy + 1;
        break;
    case 4:
        scale = 600;
        divisor = cy + 1;
        break;
    case 5:
        scale = 1399;
        divisor = cy - cx + 800;
        break;
    case 6:
        scale = 800;
        divisor = 800 - cx;
        break;
    default:
        scale = 1399;
        divisor = 1399 - cx - cy;
        break;
    }
    unsigned v = divisor ? b * scale / divisor : (b ? UINT_MAX : 0);
    if (v <= 254) return 0;
    return v - 254 < 255 ? v - 254 : 255;
}

// This engine's layers reach their placement's alpha half-way through the
// wipe (b = 256) and stay there until the commit.
int SoftWipeLayerAlpha(int placementAlpha, int b) {
    if (b > 256) b = 256;
    if (b < 0) b = 0;
    return (placementAlpha & 0xFF) * b / 256;
}

void DrawTransitionSoftWipe(int remaining) {
    int a = HeldRemaining(remaining);
    if (a < 0 || !Device) return;
    int b = Elapsed(a, 512);
    unsigned parameter = static_cast<unsigned>(Transition.Parameter);
    unsigned n = (parameter >> 8) + 1;
    unsigned f = parameter & 0xFF;
    const unsigned corners[4][2] = {{0, 0}, {0, 599}, {799, 0}, {799, 599}};
    CornerAlphas alphas;
    for (int i = 0; i < 4; ++i)
        alphas.Scale[i] = static_cast<BYTE>(
            GetSoftWipeCornerAlpha(static_cast<unsigned>(b), f, n, corners[i][0], corners[i][1]));
    const LayerSet& s = Scene.Layers;
    RECT part = {0, 0, 799, 599};
    DrawStagedBackgroundFaded(s.StagedBackgroundX, s.StagedBackgroundY, &part, White, &alphas);
    if (ImageChoiceUp()) return;
    for (int i = 3; i >= 0; --i) {
        const LayerPlacement& p = s.Placements[i];
        CTexture* texture = StagedLayerTexture(i);
        if (!texture || IsEmptyCharacterLayerName(s.Names[LayerStagedCharacter + i]) ||
            p.Alpha == 0)
            continue;
        Device->DrawSprite(p.X, p.Y, texture, &part, BlendAlpha,
                           AlphaColour(SoftWipeLayerAlpha(p.Alpha, b)), NULL, 0, 0, 0);
    }
}
