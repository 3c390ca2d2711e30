// The click that advances or confirms and the right click that cancels.
//
// A click first honours what is in front of the game: a pending screen
// change swallows it, an open glossary page closes, a hovered button takes
// it; then the shown screen decides. On the game screen it withdraws the
// button bar, opens a hovered link, cuts what skipping may cut, completes a
// running reveal, confirms a choice or a text input, and finally releases
// the script from its click wait.
#include "input/click.h"

#include "graphics/texture.h"
#include "input/button_actions.h"
#include "input/hover.h"
#include "input/mouse_state.h"
#include "input/text_input.h"
#include "movie/movie_mode.h"
#include "platform/imm.h"
#include "platform/shared_int.h"
#include "save/save_slots.h"
#include "scene/scene_layers.h"
#include "scene/thumbnails.h"
#include "scene/transition_state.h"
#include "screens/buttons.h"
#include "screens/cg_gallery.h"
#include "screens/choice_plates.h"
#include "screens/frame_composer.h"
#include "screens/glossary_page.h"
#include "screens/list_screens.h"
#include "screens/music_room.h"
#include "screens/screen_records.h"
#include "screens/screen_stack.h"
#include "script/choice_state.h"
#include "script/jumps.h"
#include "script/links.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "shell/frame_driver.h"
#include "shell/main_window.h"
#include "sound/sound_system.h"

#include <cstring>

namespace {

int ButtonHovered() {
    return ButtonTable.Hovered != ButtonNone && ButtonTable.Hovered < ButtonTable.Count;
}

// The save or load screen has played its opening to the end (its first
// frame sets the screen flag and starts the countdown; a page tab starts it
// again).
int SlotScreenOpen() {
    return AnimationPhases.Screen == 1 && SharedLoad(AnimationTimers.Screen) == 0;
}

// The empty character layer name: '*' and six bytes of value 1.
void ClearCharacterLayers() {
    for (int layer = 3; layer >= 0; --layer) {
        char* name = Scene.Layers.Names[LayerStagedCharacter + layer];
        std::memset(name, 0, LayerNameSize);
        name[0] = '*';
        std::memset(name + 1, 1, SolidColourNameLength - 1);
        if (CTexture* texture = StagedLayerTexture(layer)) texture->Fill(0);
    }
}

// The image-map choice leaves the staged scene as the shown background alone.
void ResetStagedSceneAfterImageChoice() {
    std::memcpy(Scene.Layers.Names[LayerStagedBackground], Scene.Layers.Names[LayerShownBackground],
                LayerNameSize);
    ClearCharacterLayers();
}

// The page is done: the script runs on and the message window starts empty.
void ReleasePage() {
    Script.WaitState = WaitNone;
    for (auto& line : Scene.Message.MessageLines) line[0] = '\0';
    Scene.Message.LinesInUse = 0;
    // The hovered link belongs to this page: it goes with the page's links.
    PageLinks.Count = 0;
    PageLinks.Hovered = -1;
}

// The composition goes back to its default place and the method closes.
void CloseInputMethod() {
    if (!MainWindow) return;
    HIMC context = ImmGetContext(MainWindow);
    COMPOSITIONFORM form{};
    form.dwStyle = CFS_DEFAULT;
    ImmSetCompositionWindow(context, &form);
    ImmSetOpenStatus(context, FALSE);
    ImmReleaseContext(MainWindow, context);
}

int HoveredLinkValid() {
    return PageLinks.Hovered >= 0 && PageLinks.Count > 0 &&
           static_cast<std::uint32_t>(PageLinks.Hovered) < PageLinks.Count &&
           PageLinks.Hovered < PageLinkCount;
}

// Cuts the running transition (and so a plain timed wait) and the wave
// effect's fade by as much.
void CutEffects() {
    int transitionLeft = SharedLoad(Transition.Remaining);
    if (transitionLeft < 0) transitionLeft = 0;
    int waveLeft = SharedLoad(Scene.Wave.Remaining);
    if (Scene.Wave.Active && waveLeft > transitionLeft) {
        SharedStore(Scene.Wave.Remaining, static_cast<std::uint16_t>(waveLeft - transitionLeft));
    } else {
        Scene.Wave.Active = 0;
        SharedStore(Scene.Wave.Remaining, static_cast<std::uint16_t>(0));
    }
    SharedStore(Transition.Remaining, 0);
}

void ClickGameScreen(int click) {
    int commentActive = CommentInput.Active != 0;
    if (!commentActive) {
        // G1: the first click only withdraws the button bar; a click on a
        // link of this page opens its glossary page.
        if (AutoMode == 0 && SkipMode == 0) {
            if (ButtonsShown == 1) {
                ButtonsShown = 0;
                return;
            }
            // The hover is set where a frame draws it; the pointer may have
            // reached the link since, in the pass of this very click. The
            // links of a hidden window take no click.
            if (click == 1 && SharedLoad(MessageRun.RevealRemaining) == 0)
                PageLinks.Hovered =
                    Scene.Display.MessageWindowShown && Scene.Display.MessageTextShown
                        ? PageLinkAt(MouseState.X, MouseState.Y)
                        : -1;
            if (click == 1 && HoveredLinkValid()) {
                GlossaryPage.Open = 1;
                LoadLinkPage(PageLinks.Records[PageLinks.Hovered]);
                return;
            }
        }
    }
    // G2: skipping may cut the running effects.
    if (SkipAllowed == 1) CutEffects();
    // G3: a movie takes the click.
    if (MovieMode == 1) {
        if (SkipAllowed == 1) StopMovie();
        return;
    }
    // G4: the message window is hidden by the player: the click does not
    // advance; on a replay it leaves the screen above the game, and with it
    // the replay, which ends as at its own end: the list comes back with its
    // buttons and the script it was started from.
    if (Scene.Display.MessageTextShown && !Scene.Display.MessageWindowShown &&
        !SharedLoad(Scene.Choice.ImageChoiceShown) && !commentActive) {
        if (ScreenStack.TopIndex > 0) {
            if (ReplayState.Active)
                LeaveReplay();
            else
                PopScreen();
        }
        return;
    }
    // G5: the button under the mouse swallows an Enter or Ctrl advance.
    if (AutoMode != 1 && ButtonHovered() && ButtonsActive && SkipMode == 0) return;
    // G6: a running reveal is completed first.
    if (SharedLoad(MessageRun.RevealRemaining) > 0) {
        if (SkipAllowed == 1) {
            SharedStore(MessageRun.RevealRemaining, 0);
            Script.ClickSkip = 1;
        }
        return;
    }
    // G7.
    if (click == 1) Script.ClickSkip = 0;
    // G8: choices and text input want a real click and something to confirm.
    if (!commentActive) {
        if (StringInput.Active && (StringInput.Buffer[0] == '\0' || click != 1)) return;
        int imageChoice = SharedLoad(Scene.Choice.ImageChoiceShown) == 1;
        int textChoice = SharedLoad(Scene.Choice.TextChoiceShown) == 1;
        if ((imageChoice || textChoice) && (Scene.Choice.Selection == 0 || click != 1)) return;
        if (SkipAllowed == 1 && SoundObjects.voice) DestroySound(&SoundObjects.voice);
        if (imageChoice) {
            int selection = Scene.Choice.Selection;
            if (selection >= 1 && selection <= HotspotTableSize)
                Scene.Choice.Selection = Scene.HotspotTable[selection - 1].Number;
            ResetStagedSceneAfterImageChoice();
        }
    }
    // G9: the input method is closed and the typed text goes where it
    // belongs.
    if (StringInput.Active || commentActive) {
        CloseInputMethod();
        if (!commentActive) {
            if (StringInput.Target >= 0 && StringInput.Target < StringVariableCount)
                StoreStringVariable(
                    StringInput.Target, StringInput.Buffer,
                    static_cast<int>(strnlen(StringInput.Buffer, sizeof StringInput.Buffer)));
            SetImeEnabled(0);
        } else {
            CommentInput.Active = 0;
            if (ShownScreenKind() == ScreenSave) {
                WriteSaveFile(CommentInput.Slot);
                BeginThumbnailRebuild();
            }
            return;
        }
    }
    // G10: the script goes on; the selection stays for the choice jump.
    StringInput.Active = 0;
    CommentInput.Active = 0;
    SharedStore(Scene.Choice.ImageChoiceShown, 0);
    SharedStore(Scene.Choice.TextChoiceShown, 0);
    Script.ClickWait = 0;
    if (Script.WaitState == WaitClick || Script.WaitState == WaitAutoDelay) ReleasePage();
}

} // namespace

void ProcessClick(int click) {
    TextLayerDirty = 1;
    if (!ScreenStackSteady()) return;
    if (GlossaryPage.Open) {
        GlossaryPage.Open = 0;
        if (ShownScreenKind() != ScreenGlossary) return;
    }
    if (CommentInput.Active) {
        ClickGameScreen(click);
        return;
    }
    if (MouseState.LeftDown && ButtonHovered()) {
        DoButtonAction();
        return;
    }
    int hovered = Scene.Choice.Selection;
    switch (ShownScreenKind()) {
    case ScreenSystemInfo:
        PopScreen();
        return;
    case ScreenMusicRoom:
        ClickMusicList();
        return;
    case ScreenGlossary:
        if (hovered <= 0 || hovered > GlossaryTableSize) {
            ListView.SelectedRow = ListViewNone;
            return;
        }
        GlossaryPage.Open = 0;
        ListView.SelectedRow = hovered - 1;
        if (GlossaryTable[hovered - 1].Label[0] == 0) return;
        LoadLinkPage(GlossaryTable[hovered - 1]);
        GlossaryPage.Open = 1;
        return;
    case ScreenReplay:
        ClickReplayList();
        return;
    case ScreenCgViewer:
        ClickCgViewer();
        return;
    case ScreenCgGallery:
        if (hovered >= 0 && hovered < 16 && PushScreen(ScreenCgViewer)) {
            CgViewerState.PictureCounter = 0;
            CgViewerState.SelectedCell = ListView.Page * 16 + hovered;
        }
        return;
    case ScreenSave:
    case ScreenLoad:
        // A slot takes a click only on the fully open screen and only under
        // the pointer as it is now: clicks during the opening (the pointer
        // still where the page was clicked) save or load nothing.
        if (!SlotScreenOpen()) return;
        if (ShownScreenKind() == ScreenSave)
            HitTestSaveSlots();
        else
            HitTestLoadSlots();
        ActivateSaveSlot();
        return;
    case ScreenGame:
        ClickGameScreen(click);
        return;
    default:
        // The backlog, the configuration and the confirmation take no click.
        return;
    }
}

void ProcessCancel() {
    int shown = ShownScreenKind();
    if (shown != ScreenGame && shown != ScreenConfirm) {
        if (CommentInput.Active) {
            CommentInput.Active = 0; // dropped, nothing is saved
            return;
        }
        if (ScreenStackSteady() && ScreenStack.TopIndex > 0) PopScreen();
        return;
    }
    int imageChoice = SharedLoad(Scene.Choice.ImageChoiceShown) == 1;
    int textChoice = SharedLoad(Scene.Choice.TextChoiceShown) == 1;
    if (Scene.Display.MessageTextShown && !Scene.Display.MessageWindowShown && !imageChoice) {
        Scene.Display.MessageWindowShown = 1;
        return;
    }
    if (!imageChoice && !textChoice) return;
    if (SharedLoad(MessageRun.RevealRemaining) > 0) return;
    Script.ClickSkip = 0;
    if (imageChoice) ResetStagedSceneAfterImageChoice();
    SharedStore(Scene.Choice.ImageChoiceShown, 0);
    SharedStore(Scene.Choice.TextChoiceShown, 0);
    Script.ClickWait = 0;
    Scene.Choice.Selection = 0;
    if (Script.WaitState == WaitClick) ReleasePage();
}
