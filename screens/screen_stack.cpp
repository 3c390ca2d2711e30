// The screen stack and the change protocol: the leave, enter and settle
// actions of every screen kind.
#include "screens/screen_stack.h"

#include "graphics/texture.h"
#include "input/hover.h"
#include "platform/shared_int.h"
#include "save/save_slots.h"
#include "save/scene_snapshot.h"
#include "scene/scene_layers.h"
#include "scene/thumbnails.h"
#include "screens/buttons.h"
#include "screens/cg_gallery.h"
#include "screens/frame_composer.h"
#include "screens/screen_records.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "script/script_state.h"
#include "shell/frame_driver.h"
#include "shell/startup.h"
#include "shell/system_textures.h"
#include "sound/bgm.h"

#include <cstring>

ScreenStackState ScreenStack;

int ShownScreenKind() {
    if (ScreenStack.ShownIndex >= ScreenStackSize) return -1;
    return ScreenStack.Modes[ScreenStack.ShownIndex];
}

int TopScreenKind() {
    if (ScreenStack.TopIndex >= ScreenStackSize) return -1;
    return ScreenStack.Modes[ScreenStack.TopIndex];
}

int ScreenStackSteady() {
    return ScreenStack.ShownIndex == ScreenStack.TopIndex;
}

int PushScreen(int kind) {
    if (ScreenStack.TopIndex + 1 >= ScreenStackSize) return 0;
    ++ScreenStack.TopIndex;
    ScreenStack.Modes[ScreenStack.TopIndex] = kind;
    return 1;
}

int PopScreen() {
    if (ScreenStack.TopIndex == 0) return 0;
    --ScreenStack.TopIndex;
    return 1;
}

int SwitchSaveLoad(int toKind) {
    if (!ScreenStackSteady() || ScreenStack.TopIndex + 1 >= ScreenStackSize) return 0;
    int from = toKind == ScreenLoad ? ScreenSave : ScreenLoad;
    if (toKind != ScreenLoad && toKind != ScreenSave) return 0;
    if (toKind == ScreenSave && !SaveAllowed) return 0;
    int top = ScreenStack.TopIndex;
    ScreenStack.Modes[top] = toKind;
    ScreenStack.ShownIndex = static_cast<std::uint16_t>(top + 1);
    ScreenStack.Modes[top + 1] = from;
    return 1;
}

void ResetScreenStack(int commit) {
    int shown = ShownScreenKind();
    ScreenStack.Modes[1] = shown < 0 ? ScreenGame : shown;
    ScreenStack.Modes[0] = ScreenGame;
    ScreenStack.TopIndex = 0;
    ScreenStack.ShownIndex = 1;
    if (commit) CommitScreenChange();
}

void ApplySaveGuard() {
    if (TopScreenKind() != ScreenSave || SaveAllowed) return;
    if (ShownScreenKind() == ScreenLoad) {
        ScreenStack.Modes[ScreenStack.TopIndex] = ScreenLoad;
        ScreenStack.ShownIndex = ScreenStack.TopIndex;
    } else {
        ScreenStack.TopIndex = ScreenStack.ShownIndex;
    }
}

namespace {

// Leaving the replay list empties every layer texture of the scene.
void ClearLayerTextures() {
    const int slots[] = {SlotShownBackground, SlotStagedBackground};
    for (int slot : slots)
        if (TextureSlots[slot]) TextureSlots[slot]->Fill(0);
    for (int i = 0; i < 4; ++i) {
        if (TextureSlots[SlotShownLayerTextures + i])
            TextureSlots[SlotShownLayerTextures + i]->Fill(0);
        if (TextureSlots[SlotStagedLayerTextures + i])
            TextureSlots[SlotStagedLayerTextures + i]->Fill(0);
    }
}

// Leaving the configuration screen keeps the settings it changed.
void WriteScreenSettings() {
    OpenUserSettingsRoot("Kesto\\");
    WriteDwordSetting("Brivalte", "TextSpeed", Settings.TextSpeed);
    WriteDwordSetting("Brivalte", "AutoSpeed", Settings.AutoSpeed);
    WriteDwordSetting("Brivalte", "BGMVol", Settings.BGMVol);
    WriteDwordSetting("Brivalte", "SEVol", Settings.SEVol);
    WriteDwordSetting("Brivalte", "MovieVol", Settings.MovieVol);
    WriteDwordSetting("Brivalte", "VoiceVol", Settings.VoiceVol);
    WriteSaveFile(0);
}

void LeaveScreen(int shown) {
    switch (shown) {
    case ScreenGame:
    case ScreenGlossary:
        GlossaryPage.Open = 0;
        break;
    case ScreenReplay:
        ClearLayerTextures();
        break;
    case ScreenConfig:
        WriteScreenSettings();
        break;
    default:
        break;
    }
}

void EnterScreen(int top, int shown) {
    switch (top) {
    case ScreenGame:
        // Back from the save or load screen the game's scene returns from the
        // snapshot taken on the way there, and is rebuilt.
        if (shown == ScreenSave || shown == ScreenLoad) {
            RestoreSceneSnapshot();
            ReloadSceneImages();
            RenderShownScene();
            RenderStagedScene();
        }
        ButtonsShown = 0;
        AnimationPhases.GlossaryPage = 0;
        AnimationPhases.ChoiceInput = SharedLoad(Scene.Choice.TextChoiceShown) ? 1 : 0;
        Scene.Display.MessageWindowShown = Scene.Display.MessageTextShown;
        break;
    case ScreenBacklog:
        Scene.Display.MessageWindowShown = 0;
        break;
    case ScreenCgGallery:
        // Back from the viewer the scene's places are still kept.
        if (shown != ScreenCgViewer) KeepSceneForGallery();
        LoadCgGalleryPage();
        CgViewerState.SelectedCell = -1;
        break;
    case ScreenSave:
    case ScreenLoad:
        // Over the game the scene is kept aside: a game saved here records
        // the scene from before the screen opened; the page's thumbnails are
        // rebuilt into the shown half meanwhile.
        if (shown == ScreenGame) TakeSceneSnapshot();
        ScanSaveSlots();
        BeginThumbnailRebuild();
        break;
    case ScreenCgViewer:
        LoadCgViewerImage();
        break;
    case ScreenConfirm:
        if (ConfirmTable.Selected >= 0 && ConfirmTable.Selected < ConfirmPromptCount &&
            ConfirmTable.Prompts[ConfirmTable.Selected].Action == ConfirmActionQuit)
            QuitConfirm = 0;
        break;
    default:
        break;
    }
    Scene.Choice.Selection = -1;
    ListView.SelectedRow = -1;
    if (shown != ScreenCgGallery) CgViewerState.SelectedCell = -1;
    CgViewerState.PictureCounter = 0;
    ScreenStack.ShownIndex = ScreenStack.TopIndex;
    BuildButtonTable();
}

void SettleScreen(int kind) {
    switch (kind) {
    case ScreenGame:
    case ScreenSave:
    case ScreenLoad:
        ScreenStack.ShownIndex = ScreenStack.TopIndex;
        BacklogView.Opened = 0;
        break;
    case ScreenBacklog:
        std::memset(BacklogView.VoiceButtons, 0, sizeof(BacklogView.VoiceButtons));
        break;
    case ScreenReplay:
        SkipAllowed = 1;
        EnableNextChoiceItem(1);
        Scene.Display.SystemButtons = 1;
        break;
    case ScreenMusicRoom:
        BgmState.beatPeriod = 0;
        break;
    case ScreenConfig:
    case ScreenCgViewer:
    case ScreenConfirm:
        break;
    default:
        BacklogView.Opened = 0;
        break;
    }
}

} // namespace

void WriteConfigSettingsAtExit() {
    if (ShownScreenKind() == ScreenConfig) WriteScreenSettings();
}

void CommitScreenChange() {
    // Both indices stay inside the stack whatever the requesters did.
    if (ScreenStack.TopIndex >= ScreenStackSize) ScreenStack.TopIndex = ScreenStackSize - 1;
    if (ScreenStack.ShownIndex >= ScreenStackSize) ScreenStack.ShownIndex = ScreenStack.TopIndex;
    int* top = &ScreenStack.Modes[ScreenStack.TopIndex];
    for (;;) {
        int shown = ShownScreenKind();
        // The viewer opens only over the gallery; opened from elsewhere it
        // becomes the gallery. Over the gallery the scene images are rebuilt
        // and the shown half's placements cleared, so that the picture draws
        // alone.
        if (*top == ScreenCgViewer) {
            if (shown != ScreenCgGallery) {
                *top = ScreenCgGallery;
            } else {
                ReloadSceneImages();
                Scene.Layers.ShownBackgroundX = 0;
                Scene.Layers.ShownBackgroundY = 0;
                for (int i = 4; i < 8; ++i) Scene.Layers.Placements[i] = LayerPlacement{0, 0, 0};
            }
        }
        if (shown == *top) break;
        ButtonTable.Hovered = ButtonNone;
        // The backlog with the message text hidden is the game screen again.
        if (*top == ScreenBacklog && !Scene.Display.MessageTextShown) {
            *top = ScreenGame;
            continue;
        }
        LeaveScreen(shown);
        if (*top != ScreenGame) {
            SharedStore(AnimationTimers.ButtonBar, 0);
            SharedStore(AnimationTimers.Screen, 0);
        }
        if (shown != ScreenConfirm && shown != ScreenCgViewer && shown != ScreenCgGallery)
            ListView.Page = 0;
        EnterScreen(*top, shown);
        break;
    }
    SettleScreen(ShownScreenKind());
    UpdateHover();
    SharedStore(AnimationTimers.Overlay, 0);
    SharedStore(AnimationTimers.ButtonBar, 0);
    SharedStore(AnimationTimers.GlossaryPanel, 0);
    TextLayerDirty = 1;
}
