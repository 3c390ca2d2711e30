// The menu and accelerator commands. Every command ends auto mode; all but
// the skip commands end skip mode too.
#include "input/menu_command.h"

#include "input/click.h"
#include "input/text_input.h"
#include "movie/movie_mode.h"
#include "screens/frame_composer.h"
#include "screens/screen_records.h"
#include "screens/screen_stack.h"
#include "script/choice_state.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "script/script_state.h"
#include "shell/main_window.h"
#include "shell/startup.h"

namespace {

int TextInputActive() {
    return StringInput.Active != 0 || CommentInput.Active != 0;
}

// A screen may be requested: nothing is pending and no confirmation shows.
int MayAsk() {
    // Steadiness alone is not enough: a confirmation already on show would otherwise get a second
    // screen pushed over it.
    return ScreenStackSteady() && ShownScreenKind() != ScreenConfirm;
}

constexpr WORD KeyLeft = 0x25, KeyRight = 0x27;

// FVIRTKEY makes the letters match keys, not typed characters, and the modifiers must match
// exactly, so Enter and Alt+Enter stay separate commands. Ids 40058, 40059 and 40052 have no case
// in OnMenuCommand; they only end auto and skip mode.
const ACCEL MainAcceleratorTable[] = {
    {FVIRTKEY | FNOINVERT | FALT, 'I', CmdSystemInfoKey},
    {FVIRTKEY | FNOINVERT | FALT, 'T', CmdReturnToTitleKey},
    {FVIRTKEY | FNOINVERT | FALT, VK_F4, CmdQuitKey},
    {FVIRTKEY | FNOINVERT | FSHIFT, KeyLeft, 40058},
    {FVIRTKEY | FNOINVERT, VK_RETURN, CmdAdvance},
    {FVIRTKEY | FNOINVERT | FALT, VK_RETURN, CmdToggleScreenMode},
    {FVIRTKEY | FNOINVERT | FSHIFT, KeyRight, 40059},
    {FVIRTKEY | FNOINVERT | FSHIFT, VK_SHIFT, CmdHideWindowKey},
    {FVIRTKEY | FNOINVERT | FCONTROL, VK_SPACE, 40052},
    {FVIRTKEY | FNOINVERT, VK_TAB, CmdSkipKey},
};

} // namespace

HACCEL LoadMainAccelerators() {
    return CreateAcceleratorTableA(MainAcceleratorTable,
                                   sizeof MainAcceleratorTable / sizeof MainAcceleratorTable[0]);
}

void OnMenuCommand(HWND window, WPARAM wParam, LPARAM) {
    AutoMode = 0;
    switch (LOWORD(wParam)) {
    case CmdSystemInfo:
    case CmdSystemInfoKey:
        // System information opens only while the script waits for a click, and never on top of
        // itself. A refused request still ends skip mode.
        if (MayAsk() && ShownScreenKind() != ScreenSystemInfo && Script.WaitState == WaitClick)
            PushScreen(ScreenSystemInfo);
        break;
    case CmdQuit:
    case CmdQuitKey:
        // Posted, not handled here: the window procedure's WM_CLOSE path may ask the quit question
        // first.
        PostMessageA(window, WM_CLOSE, 0, 0);
        break;
    case CmdHideWindow:
    case CmdHideWindowKey:
        if (Script.ClickWait != 1 || TextInputActive()) break;
        // A toggle: a shown window is hidden, and a hidden one comes back only if there is message
        // text to show in it.
        if (Scene.Display.MessageWindowShown)
            Scene.Display.MessageWindowShown = 0;
        else if (Scene.Display.MessageTextShown)
            Scene.Display.MessageWindowShown = 1;
        AnimationPhases.ChoiceInput = 0;
        ButtonsShown = 0;
        break;
    case CmdToggleScreenMode:
        if (!ScreenModeLocked) SetScreenMode(Settings.ScreenMode ? 0 : 1);
        break;
    case CmdAdvance:
        // During a screen change the command does nothing, not even end skipping.
        if (!ScreenStackSteady()) return;
        // Unlike a left release, which is spent on stopping skip or auto mode, this clicks and
        // ends skipping as well.
        if (MovieMode == 1 || Script.ClickWait == 1) ProcessClick(1);
        break;
    case CmdReturnToTitle:
    case CmdReturnToTitleKey:
        if (MayAsk()) {
            ConfirmTable.Selected = ConfirmActionTitle;
            PushScreen(ScreenConfirm);
        }
        break;
    case CmdSkipKey:
    case CmdNextChoice:
        // Any running skip, including the 1 set by the Ctrl key, is switched off; otherwise
        // skipping starts as -1.
        if (ScreenStackSteady() && SkipAllowed == 1 && !TextInputActive() &&
            ShownScreenKind() == ScreenGame)
            SkipMode = SkipMode ? 0 : -1;
        // A break would reach the shared reset below and undo the toggle at once.
        return;
    default:
        break;
    }
    SkipMode = 0;
}
