// The frame composer.
#include "screens/frame_composer.h"

#include <cstring>
#include <vector>

#include "graphics/graphics_device.h"
#include "graphics/texture.h"
#include "input/hover.h"
#include "input/mouse_state.h"
#include "input/text_input.h"
#include "movie/movie_mode.h"
#include "movie/movie_player.h"
#include "movie/texture_renderer.h"
#include "platform/shared_int.h"
#include "scene/scene_layers.h"
#include "scene/thumbnails.h"
#include "scene/transition_state.h"
#include "screens/backlog_screen.h"
#include "screens/buttons.h"
#include "screens/cg_gallery.h"
#include "screens/choice_plates.h"
#include "screens/config_screen.h"
#include "screens/confirm_dialog.h"
#include "screens/glossary_page.h"
#include "screens/list_screens.h"
#include "screens/message_window.h"
#include "screens/music_room.h"
#include "screens/save_load_screen.h"
#include "screens/screen_records.h"
#include "screens/screen_stack.h"
#include "screens/system_info.h"
#include "script/choice_state.h"
#include "script/links.h"
#include "script/message.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "shell/frame_driver.h"
#include "shell/main_window.h"
#include "shell/system_layout.h"
#include "shell/system_textures.h"

AnimationPhaseFlags AnimationPhases;

void SetRect16(Rect16* rect, int left, int top, int right, int bottom) {
    rect->Left = static_cast<short>(left);
    rect->Top = static_cast<short>(top);
    rect->Right = static_cast<short>(right);
    rect->Bottom = static_cast<short>(bottom);
}

void SetPoint16(Point16* point, int x, int y) {
    point->X = static_cast<short>(x);
    point->Y = static_cast<short>(y);
}

// The alpha byte is the value taken modulo 256, as (alpha x 2^24) + 0xFFFFFF
// gives it: the overlay's 5p + 5 is negative while a 100- or 125-tick
// opening is in its first half, and wraps round to a visible alpha.
DWORD WhiteWithAlpha(int alpha) {
    return (static_cast<DWORD>(alpha) << 24) | 0x00FFFFFFu;
}

namespace {

CTexture* PanelHighlightTexture(const PanelDef& panel) {
    if (panel.Texture >= FrameImageCount) return nullptr;
    return TextureSlots[SlotFramesLit + panel.Texture];
}

void DrawPanelPiece(CTexture* texture, int panel, int x, int y, DWORD blend, DWORD colour,
                    float pitch) {
    if (!Device || !texture || panel < 0 || panel >= PanelCount) return;
    Device->DrawSpriteRect16(x, y, texture, &PanelTable[panel].Source, blend, colour, nullptr, 0,
                             pitch, 0);
}

int TextChoiceShown() {
    return SharedLoad(Scene.Choice.TextChoiceShown) != 0;
}

// The text-layer renderer of a screen kind. The kinds whose own draws do
// not exist yet show the game screen's window and close at once.
void RenderScreenText(int kind) {
    switch (kind) {
    case ScreenGame:
        RenderTextObjects();
        RenderMessageText();
        if (GlossaryPage.Open) RenderGlossaryPageText();
        break;
    case ScreenBacklog:
        RenderBacklogText();
        break;
    case ScreenGlossary:
        RenderGlossaryListText();
        break;
    case ScreenReplay:
        RenderReplayListText();
        break;
    case ScreenSystemInfo:
        RenderSystemInfoText();
        break;
    case ScreenMusicRoom:
        RenderMusicListText();
        break;
    case ScreenConfirm:
        RenderConfirmText();
        break;
    case ScreenSave:
    case ScreenLoad:
        RenderSaveSlotText();
        break;
    default:
        RenderMessageText();
        if (GlossaryPage.Open) RenderGlossaryPageText();
        break;
    }
}

// The closing draw of a screen kind while a change is pending.
void DrawScreenClose(int kind) {
    switch (kind) {
    case ScreenGame:
        DrawInputBoxClose();
        DrawMessageWindowClose();
        if (GlossaryPage.Open) DrawGlossaryPageClose();
        break;
    case ScreenBacklog:
        DrawBacklogClose();
        break;
    case ScreenGlossary:
        DrawGlossaryClose();
        break;
    case ScreenReplay:
        DrawReplayClose();
        break;
    case ScreenCgGallery:
        DrawCgGalleryClose();
        break;
    case ScreenCgViewer:
        DrawCgViewerClose();
        break;
    case ScreenConfirm:
        DrawConfirmClose();
        break;
    case ScreenSave:
    case ScreenLoad:
        DrawSaveLoadClose();
        if (CommentInput.Active) DrawInputBoxClose();
        break;
    case ScreenSystemInfo:
        DrawSystemInfoClose();
        break;
    case ScreenMusicRoom:
        DrawMusicRoomClose();
        break;
    case ScreenConfig:
        DrawConfigClose();
        break;
    default:
        CommitScreenChange();
        break;
    }
}

// The steady draw of a system screen that has its own; 0 for the game
// screen and the kinds drawn as it.
int DrawScreenSteady(int kind) {
    switch (kind) {
    case ScreenBacklog:
        DrawBacklogScreen();
        return 1;
    case ScreenGlossary:
        DrawGlossaryScreen();
        return 1;
    case ScreenReplay:
        DrawReplayScreen();
        return 1;
    case ScreenCgGallery:
        DrawCgGalleryScreen();
        return 1;
    case ScreenCgViewer:
        DrawCgViewerScreen();
        return 1;
    case ScreenSystemInfo:
        DrawSystemInfoScreen();
        return 1;
    case ScreenMusicRoom:
        DrawMusicRoomScreen();
        return 1;
    case ScreenConfig:
        DrawConfigScreen();
        return 1;
    case ScreenConfirm:
        DrawConfirmScreen();
        return 1;
    case ScreenSave:
    case ScreenLoad:
        DrawSaveLoadScreen();
        if (CommentInput.Active) DrawInputBox();
        return 1;
    default:
        return 0;
    }
}

// The game screen's text layer and free-text layer as their last rendering
// left them, with everything that rendering read and what it wrote besides
// the layers: a rendering from the same inputs draws the same text, so while
// nothing differs (the hidden window asks for a rendering every frame, a
// hovered choice does too) it is not done again.
struct GameTextRendering {
    int Valid = 0;
    std::vector<unsigned char> Inputs;
    unsigned long long Layer = 0, FreeLayer = 0;     // the layers' Identity
    unsigned LayerVersion = 0, FreeLayerVersion = 0; // and ContentVersion after it
    PageLinkSet Links = {};
    int LinesShown = 0;
};
GameTextRendering GameText;

template <class T> void AppendBytes(std::vector<unsigned char>& out, const T& value) {
    const size_t at = out.size();
    out.resize(at + sizeof value);
    std::memcpy(out.data() + at, &value, sizeof value);
}

// The inputs of the game screen's text renderers: the text objects and the
// string variables they show, the message lines, the speaker, the choice
// rows, the input line, the layout and the renderers.
void GameTextInputs(std::vector<unsigned char>& out) {
    out.clear();
    AppendBytes(out, TextObjectTable);
    for (const TextObject& object : TextObjectTable)
        if (object.StringVariable >= 0 && object.StringVariable < StringVariableCount)
            AppendBytes(out, StringVariableTable[object.StringVariable]);
    AppendBytes(out, Scene.Message.SpeakerName);
    AppendBytes(out, Scene.Message.MessageLines);
    const int choice = TextChoiceShown();
    AppendBytes(out, choice);
    if (choice) {
        AppendBytes(out, Scene.Choice.ItemCount);
        AppendBytes(out, Scene.Choice.Selection);
        AppendBytes(out, ChoiceLines);
    }
    AppendBytes(out, StringInput.Active);
    AppendBytes(out, StringInput.Buffer);
    const int offset = InputBoxOffset();
    AppendBytes(out, offset);
    AppendBytes(out, PanelTable);
    AppendBytes(out, TextRenderers);
}

int SameLinks(const PageLinkSet& a, const PageLinkSet& b) {
    return a.Count == b.Count && std::memcmp(a.Records, b.Records, sizeof a.Records) == 0;
}

// 1 when the game screen's text would render as the layers hold it already.
int GameTextUnchanged(CTexture* layer, CTexture* freeLayer) {
    static std::vector<unsigned char> inputs;
    GameTextInputs(inputs);
    const GameTextRendering& g = GameText;
    return g.Valid && layer && freeLayer && g.Layer == layer->Identity &&
           g.LayerVersion == layer->ContentVersion && g.FreeLayer == freeLayer->Identity &&
           g.FreeLayerVersion == freeLayer->ContentVersion && SameLinks(g.Links, PageLinks) &&
           g.LinesShown == MessageRun.LinesShown && g.Inputs == inputs;
}

void KeepGameTextRendering(CTexture* layer, CTexture* freeLayer) {
    GameTextRendering& g = GameText;
    g.Valid = layer && freeLayer;
    if (!g.Valid) return;
    GameTextInputs(g.Inputs);
    g.Layer = layer->Identity;
    g.LayerVersion = layer->ContentVersion;
    g.FreeLayer = freeLayer->Identity;
    g.FreeLayerVersion = freeLayer->ContentVersion;
    g.Links = PageLinks;
    g.LinesShown = MessageRun.LinesShown;
}

void RefreshTextLayer(int shownKind) {
    CTexture* layer = TextureSlots[SlotTextLayer];
    CTexture* freeLayer = TextureSlots[SlotFreeTextLayer];
    // The game screen's own text, without a glossary page or a text input
    // (whose input-method text has inputs of its own).
    const int gameText = ScreenStackSteady() && shownKind == ScreenGame && !GlossaryPage.Open &&
                         !StringInput.Active && !CommentInput.Active;
    if (gameText && GameTextUnchanged(layer, freeLayer)) {
        TextLayerDirty = 0;
        return;
    }
    GameText.Valid = 0;
    if (layer) layer->Fill(0);
    if (ScreenStackSteady()) {
        if (shownKind != ScreenGame) ButtonsShown = 1;
        RenderScreenText(shownKind);
        if (StringInput.Active || CommentInput.Active) RenderImeModeText();
        // The glossary page's text joins here with the glossary page panel.
    } else {
        ButtonsShown = 0;
    }
    if (gameText) KeepGameTextRendering(layer, freeLayer);
    TextLayerDirty = 0;
}

void DrawScanBandAndFlicker() {
    if (!Scene.Display.ScanBand && !Scene.Display.Flicker) return;
    int t = TickForDrawing();
    if (Scene.Display.ScanBand) {
        RECT band = {0, 600, 799, 616};
        CTexture* background = TextureSlots[SlotShownBackground];
        if (background) {
            int y = t % 600;
            Device->DrawSprite(0, y - 16, background, &band, BlendAddColour, 0xFFFFFFFFu, nullptr,
                               0, 0, 0);
            Device->DrawSprite(0, y + 584, background, &band, BlendAddColour, 0xFFFFFFFFu, nullptr,
                               0, 0, 0);
        }
    }
    if (Scene.Display.Flicker)
        Device->DrawSprite(0, 0, nullptr, nullptr, BlendAlpha, static_cast<DWORD>(t & 0x18) << 25,
                           nullptr, 0, 0, 0);
}

int ClickWaitMarkShown() {
    return ShownScreenKind() == ScreenGame && Scene.Display.MessageWindowShown == 1 &&
           SharedLoad(AnimationTimers.Screen) == 0 && !SharedLoad(Scene.Choice.ImageChoiceShown) &&
           !TextChoiceShown() && Script.ClickWait == 1 && Scene.Display.MessageTextShown &&
           SkipMode == 0 && SharedLoad(MessageRun.RevealRemaining) == 0;
}

void DrawClickWaitMark() {
    if (PageLinks.Count > 0) DrawLinkHover();
    if (StringInput.Active && StringInput.Buffer[0] == 0) return;
    int t = TickForDrawing();
    const WaitMarkFrame& frame = WaitMarkTable[(t / 8) & 31];
    Device->DrawSpriteRect16(MessageWindowRect.left + 672 + frame.Dx,
                             MessageWindowRect.top + 28 + frame.Dy, TextureSlots[SlotSystemSheet],
                             &frame.Source, BlendAlpha, 0xFFFFFFFFu, nullptr,
                             WaitMarkAngles[t & 63], 0, 0);
}

// A new frame every 16 ticks; the pressed or hover shape over a text choice.
void DrawSoftwareCursor(int shown) {
    int i = (TickForDrawing() >> 4) & 3;
    int shape = 0;
    if (TextChoiceShown() && Scene.Choice.Selection > 0 && shown == ScreenGame)
        shape = MouseState.LeftDown ? 8 : 4;
    Device->DrawSpriteQuad(MouseState.X, MouseState.Y, CursorQuads[shape + i], BlendAlpha, 0, 0, 0);
}

// The screen countdown as the last steady frame of a system screen left it
// (main thread).
int LastOpeningLeft;

// While a system screen opens, its slot and cell hovers keep what the screen
// change found there; the pointer may have moved on meanwhile and rest now.
// Once the opening has run out the hover is tested again, so that the
// screen shows what lies under the pointer and the first click takes it.
void TestHoverAgainAfterOpening() {
    int left = SharedLoad(AnimationTimers.Screen);
    if (left == 0 && LastOpeningLeft > 0 && AnimationPhases.Screen == 1) UpdateHover();
    LastOpeningLeft = left;
}

} // namespace

DWORD OpeningColour(int c) {
    return WhiteWithAlpha(250 - 5 * c);
}

DWORD ClosingColour(int c) {
    return WhiteWithAlpha(5 * c);
}

int BeginOpening(int* flag, int* countdown, int full) {
    if (*flag == 0) {
        *flag = 1;
        return SharedReverse(*countdown, full);
    }
    return SharedLoad(*countdown);
}

int BeginClosing(int* flag, int* countdown, int full) {
    if (*flag == 1) {
        *flag = 0;
        return SharedReverse(*countdown, full);
    }
    return SharedLoad(*countdown);
}

int RestartOpening(int* flag, int* countdown, int full) {
    if (*flag == 0) {
        *flag = 1;
        SharedStore(*countdown, full);
    }
    return SharedLoad(*countdown);
}

int RestartClosing(int* flag, int* countdown, int full) {
    if (*flag == 1) {
        *flag = 0;
        SharedStore(*countdown, full);
    }
    return SharedLoad(*countdown);
}

void DrawPanelFrame(int panel, int x, int y, DWORD colour, float pitch) {
    if (panel < 0 || panel >= PanelCount) return;
    DrawPanelPiece(PanelFrameTexture(PanelTable[panel]), panel, x, y, BlendAlpha, colour, pitch);
}

void DrawPanelHighlight(int panel, int x, int y, DWORD colour, float pitch) {
    if (panel < 0 || panel >= PanelCount) return;
    DrawPanelPiece(PanelHighlightTexture(PanelTable[panel]), panel, x, y, BlendAddAlpha, colour,
                   pitch);
}

void DrawPanelImage(int panel, int lit, int x, int y, DWORD blend, DWORD colour, float pitch) {
    if (!Device || panel < 0 || panel >= PanelCount) return;
    const PanelDef& def = PanelTable[panel];
    CTexture* texture = lit ? PanelHighlightTexture(def) : PanelFrameTexture(def);
    if (!texture) return;
    Device->DrawSpriteRect16(x, y, texture, &def.Source, blend, colour, nullptr, 0, pitch, 0);
}

void DrawVeil(int alpha) {
    if (!Device) return;
    Device->DrawSprite(0, 0, nullptr, nullptr, BlendAlpha, static_cast<DWORD>(alpha & 0xFF) << 24,
                       nullptr, 0, 0, 0);
}

void DrawFrameOverlay(int progress) {
    if (TopScreenKind() == ScreenGame && Scene.Display.SystemBars != 1) return;
    const PanelDef& p0 = PanelTable[0];
    const PanelDef& p1 = PanelTable[1];
    unsigned h = static_cast<unsigned>(p1.Source.Bottom - p0.Source.Top + p0.Source.Bottom);
    int offset = static_cast<int>(h * static_cast<unsigned>(50 - progress) / 50u);
    DWORD colour = WhiteWithAlpha(5 * progress + 5);
    DrawPanelFrame(0, p0.X, p0.Y - offset, colour);
    DrawPanelFrame(1, p1.X, p1.Y - offset, colour);
    DrawPanelHighlight(0, p0.X, p0.Y - offset, colour);
    DrawPanelHighlight(1, p1.X, p1.Y - offset, colour);
}

int DrawFrame() {
    if (!Device) return 0;
    // 1. A save request while saving is not allowed never shows the save screen.
    ApplySaveGuard();
    int shown = ShownScreenKind();
    int top = TopScreenKind();
    int steady = ScreenStackSteady();
    int confirm = shown == ScreenConfirm || top == ScreenConfirm;
    int transitionLeft = SharedLoad(Transition.Remaining);

    // 2. The text layer, only when something asks for it.
    if ((!MovieMode || confirm) && (transitionLeft == 0 || steady) &&
        (TextLayerDirty || Scene.Choice.Selection != 0))
        RefreshTextLayer(shown);

    // 3. Camera and clear.
    SetCamera();
    Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 10.0f, 0);

    // 4. The save thumbnails' rebuild, one step a frame outside the scene.
    if ((shown == ScreenSave || shown == ScreenLoad) && ThumbnailAtlas.Rebuilding)
        StepThumbnailRebuild();

    // 5. Nothing is drawn or presented when the scene cannot begin.
    if (Device->BeginScene() < 0) return 0;

    // 6. Background: the scene behind the game screen and the message
    // history, black behind the viewer, the tiles behind the other screens.
    // A movie is drawn over the whole view instead; the frame is written by
    // the graph's streaming thread, so it is drawn under MovieFrameLock (its
    // pixels reach GL within the draw). A movie without video leaves the
    // view black.
    if (MovieMode) {
        if (MovieTexture && MovieQuadBuffer) {
            EnterCriticalSection(&MovieFrameLock);
            D3DXVECTOR3 centre = {0.0f, 0.0f, 0.0f};
            Device->DrawQuad(&centre, MovieTexture, MovieQuadBuffer,
                             BlendNoAlpha | BlendLinearFilter, 0.0f, 0.0f, 0.0f);
            LeaveCriticalSection(&MovieFrameLock);
        }
    } else if (ScreenStack.ShownIndex == 0 || shown == ScreenGame || shown == ScreenBacklog)
        DrawScene(transitionLeft);
    else if (shown != ScreenCgViewer)
        DrawTiledBackground();

    // 7-9. The shown screen; over a movie only a confirmation is drawn.
    if (!MovieMode || confirm) {
        if (!steady) {
            DrawScreenClose(shown);
        } else if (DrawScreenSteady(shown)) {
            DrawButtons();
            TestHoverAgainAfterOpening();
        } else {
            if (shown == ScreenGame) {
                DrawInputBox();
                DrawTextChoice();
                DrawGlossaryPagePanel();
                DrawTextObjects();
            }
            DrawMessageWindow();
            DrawScanBandAndFlicker();
            DrawButtons();
        }
    }

    // 10. The input-method indicator. The input method follows whether an
    // input is active, so one dropped by a cancel or a rebuild of the buttons
    // never leaves it open.
    int typing = StringInput.Active || CommentInput.Active;
    SetImeEnabled(typing);
    if (typing) DrawImeMode();

    // 11. The click-wait mark.
    if (ClickWaitMarkShown()) DrawClickWaitMark();

    // 12. The software cursor while the system one is hidden.
    if (MouseState.CursorHidden == 1) DrawSoftwareCursor(shown);

    // 13.
    Device->SetTexture(0, nullptr);
    Device->EndScene();
    HRESULT hr = Device->Present();
    if (hr == S_FALSE) return FrameUnchanged;
    return hr < 0 ? static_cast<int>(hr) : 0;
}
