// The main window's procedure and the handlers of the window's own messages:
// activation, the Ctrl key's fast skip, key releases, the wheel, the system
// cursor, closing and the display change.
#include "input/window_proc.h"

#include "graphics/graphics_device.h"
#include "input/button_actions.h"
#include "input/click.h"
#include "input/menu_command.h"
#include "input/mouse_input.h"
#include "input/mouse_state.h"
#include "input/text_input.h"
#include "movie/movie_mode.h"
#include "movie/movie_player.h"
#include "platform/shared_int.h"
#include "save/save_writer.h"
#include "scene/transition_state.h"
#include "screens/screen_records.h"
#include "screens/screen_stack.h"
#include "script/choice_state.h"
#include "script/links.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "script/script_state.h"
#include "shell/frame_driver.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "shell/system_textures.h"
#include "sound/sound_system.h"

#include <cstdio>

MouseStateRecord MouseState;

// "このゲームは%d色モードでは起動できません\n\n16bit(HighColor)以上の色数が使える
// 画面モードに変更して\n起動してください"
const char ColourModeText[] =
    "\x82\xB1\x82\xCC\x83Q\x81[\x83\x80\x82\xCD%d\x90"
    "F\x83\x82\x81[\x83h\x82\xC5\x82\xCD\x8BN\x93\xAE\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\n\n"
    "16bit(HighColor)\x88\xC8\x8F\xE3\x82\xCC\x90"
    "F\x90\x94\x82\xAA\x8Eg\x82\xA6\x82\xE9\x89\xE6\x96\xCA\x83\x82\x81[\x83h\x82\xC9\x95\xCF\x8D"
    "X\x82\xB5\x82\xC4\n\x8BN\x93\xAE\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2";

namespace {

int TextInputActive() {
    return StringInput.Active != 0 || CommentInput.Active != 0;
}

int ChoiceShown() {
    return SharedLoad(Scene.Choice.TextChoiceShown) == 1 ||
           SharedLoad(Scene.Choice.ImageChoiceShown) == 1;
}

// A countdown that has run more than 2 ticks, or has no length.
int RanLongEnough(int total, int remaining) {
    return total == 0 || total - remaining > 2;
}

void OnActivateApp(WPARAM active) {
    if (!active) {
        SharedStore(AppActive, 0);
        // A playing movie stops with the application; the frame driver's
        // next pass then ends movie mode.
        if (MovieMode && MoviePlayer) MoviePlayer->Stop();
        return;
    }
    if (Settings.ScreenMode) {
        PlaceMainWindow(Settings.ScreenMode);
    } else if (!SharedLoad(AppActive)) {
        // The full-screen display is built again on the way back.
        InitDisplay(0);
        LoadSystemTextures();
    }
    if (Device) Device->UpdateViewRect();
    SharedStore(AppActive, 1);
    // A movie stopped by the deactivation runs again.
    if (MovieMode && MoviePlayer && MoviePlayer->Control) {
        MoviePlayer->Control->Run();
        MoviePlayer->Playing = 1;
    }
    TextLayerDirty = 1;
}

int IsSizeOrPowerCommand(WPARAM command) {
    return command == SC_SIZE || command == SC_MOVE || command == SC_SCREENSAVE ||
           command == SC_MONITORPOWER;
}

} // namespace

void ShowSystemCursor() {
    if (MouseState.CursorHidden != 1) return;
    MouseState.CursorHidden = 0;
    ShowCursor(TRUE);
}

void HideSystemCursor() {
    if (MouseState.CursorHidden != 0) return;
    MouseState.CursorHidden = 1;
    ShowCursor(FALSE);
}

void OnControlKeyDown() {
    AutoMode = 0;
    SkipMode = 0;
    if (!ScreenStackSteady() || SkipAllowed != 1 || ShownScreenKind() != ScreenGame) return;
    if (!RanLongEnough(Transition.Total, SharedLoad(Transition.Remaining))) return;
    if (!RanLongEnough(MessageRun.RevealTotal, SharedLoad(MessageRun.RevealRemaining))) return;
    ProcessClick(0);
    SkipMode = 1;
}

int OnKeyUp(int virtualKey) {
    switch (virtualKey) {
    case VK_CONTROL:
        SkipMode = 0;
        return 1;
    case VK_UP:
        if (ChoiceShown() && Scene.Choice.Selection > 1) --Scene.Choice.Selection;
        SkipMode = 0;
        return 1;
    case VK_DOWN:
        if (ChoiceShown() && Scene.Choice.Selection < Scene.Choice.ItemCount)
            ++Scene.Choice.Selection;
        SkipMode = 0;
        return 1;
    default:
        return 0;
    }
}

void OnMouseWheel(int delta) {
    int top = TopScreenKind();
    if ((top == ScreenGame || top == ScreenBacklog) && Scene.Display.MessageTextShown &&
        ScreenStackSteady())
        ScrollBacklog(delta);
    top = TopScreenKind();
    if (top != ScreenGame) {
        int n = delta / 60;
        // One row per message, whatever the size of the delta.
        if (top == ScreenGlossary || top == ScreenReplay || top == ScreenMusicRoom) {
            if (n > 0)
                ListPageBack();
            else
                ListPageOn(top);
        }
    }
    TextLayerDirty = 1;
}

int OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY:
        // The tick timer is stopped once and its thread joined; a timer that
        // never started is left alone.
        StopTickTimer();
        if (SoundObjects.bgmThread) SharedStore(SoundObjects.bgmThreadRunning, 0);
        PostQuitMessage(0);
        return 1;
    case WM_MOVE:
        if (Device) Device->UpdateViewRect();
        RememberWindowPlace();
        return 1;
    case WM_CLOSE:
        // The quit question first; on a full screen stack it cannot be asked,
        // and the window closes rather than swallow the request.
        if (QuitConfirm == 1 && ScreenStackSteady() && ShownScreenKind() != ScreenConfirm &&
            PushScreen(ScreenConfirm)) {
            ConfirmTable.Selected = ConfirmActionQuit;
            return 0;
        }
        StopMovie();
        return 1;
    case WM_GETMINMAXINFO:
        OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam));
        return 1;
    case WM_DISPLAYCHANGE:
        if (wParam < 16) {
            char text[256];
            std::snprintf(text, sizeof text, ColourModeText, 1 << (wParam & 15));
            MessageBoxA(MainWindow, text, nullptr, MB_ICONERROR);
            PostQuitMessage(0);
        }
        return 1;
    default:
        return 1;
    }
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY:
    case WM_MOVE:
    case WM_CLOSE:
    case WM_GETMINMAXINFO:
    case WM_DISPLAYCHANGE: {
        TextLayerDirty = 1;
        // The tick and the countdowns stand still while the handler runs.
        int active = SharedLoad(AppActive);
        SharedStore(AppActive, 0);
        int result = OnWindowMessage(message, wParam, lParam);
        SharedStore(AppActive, active);
        if (result == 0) return 0;
        ButtonsShown = 0;
        break;
    }
    case WM_ACTIVATEAPP:
        OnActivateApp(wParam);
        break;
    case WM_NCPAINT:
        if (Settings.ScreenMode == 0) return 0;
        break;
    case WM_NCMOUSEMOVE:
        ShowSystemCursor();
        break;
    case WM_KEYDOWN:
        if (wParam == static_cast<WPARAM>(VK_CONTROL)) {
            OnControlKeyDown();
            return 0;
        }
        break;
    case WM_KEYUP:
        if (TextInputActive()) break;
        TextLayerDirty = 1;
        if (OnKeyUp(static_cast<int>(wParam)) == 1) return 0;
        break;
    case WM_CHAR:
        if (!TextInputActive()) break;
        TextLayerDirty = 1;
        if (OnCharInput(static_cast<int>(wParam)) == 1) return 0;
        break;
    case WM_COMMAND:
        OnMenuCommand(window, wParam, lParam);
        TextLayerDirty = 1;
        return 0;
    case WM_SYSCOMMAND:
        MouseState.LeftDown = 0;
        if (wParam == SC_MINIMIZE) SharedStore(AppActive, 0);
        if (IsSizeOrPowerCommand(wParam) && Settings.ScreenMode == 0) return 0;
        // The desktop put the window into its full-screen state (a window
        // manager's key, a task bar's command) or took it out: the engine
        // switches as Alt+Enter does, so that the picture fills the screen
        // rather than lying at its window size in a corner.
        if ((wParam == SC_MAXIMIZE && Settings.ScreenMode != 0) ||
            (wParam == SC_RESTORE && Settings.ScreenMode == 0)) {
            OnMenuCommand(window, CmdToggleScreenMode, 0);
            TextLayerDirty = 1;
            return 0;
        }
        break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        HideSystemCursor();
        if (OnMouseMessage(message, lParam) == 0) return 0;
        break;
    case WM_MOUSEWHEEL:
        OnMouseWheel(GET_WHEEL_DELTA_WPARAM(wParam));
        return 0;
    case WM_ENDSESSION:
        // The desktop went away under the program (a logout, the display's
        // end), which ends as soon as this returns: the settings the player
        // just set on the configuration screen are written and what waits to
        // be saved lands first.
        if (wParam) {
            WriteConfigSettingsAtExit();
            FlushSaveWrites();
        }
        return 0;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
