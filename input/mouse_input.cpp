// The client mouse messages: the position, the buttons, the left release
// that clicks and the right release that withdraws, stops or cancels.
#include "input/mouse_input.h"

#include "input/click.h"
#include "input/hover.h"
#include "input/mouse_state.h"
#include "input/text_input.h"
#include "platform/shared_int.h"
#include "save/scene_snapshot.h"
#include "screens/buttons.h"
#include "screens/screen_stack.h"
#include "script/choice_state.h"
#include "script/jumps.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "script/script_state.h"
#include "shell/system_layout.h"

#include <cstdint>
#include <cstring>

namespace {

int InsideMessageWindow(int x, int y) {
    return x >= MessageWindowRect.left && x <= MessageWindowRect.right &&
           y >= MessageWindowRect.top && y <= MessageWindowRect.bottom;
}

int ButtonHovered() {
    return ButtonTable.Hovered != ButtonNone && ButtonTable.Hovered < ButtonTable.Count;
}

void LeftRelease() {
    if (!MouseState.LeftDown) return;
    if (SkipMode || AutoMode) {
        // The click only stops auto or skip mode.
        SkipMode = 0;
        AutoMode = 0;
    } else if (ScreenStackSteady()) {
        if (ShownScreenKind() != ScreenGame)
            ProcessClick(1);
        else if (ButtonHovered() || (!CommentInput.Active && !StringInput.Active) ||
                 InsideMessageWindow(MouseState.X, MouseState.Y))
            ProcessClick(1);
    }
    ButtonTable.Hovered = ButtonNone;
    MouseState.LeftDown = 0;
    MouseState.SliderDrag = 0;
    // The pointer may still rest on a button: it is hovered again at once,
    // so that the next click on it acts without the mouse being moved
    // first. (With the buttons inactive there is nothing to hover; the
    // button-bar corner stays a matter of moves.)
    if (ButtonsActive) UpdateHover();
}

void RightRelease() {
    if (!MouseState.RightDown) return;
    MouseState.RightDown = 0;
    if (!ScreenStackSteady()) return;
    int shown = ShownScreenKind();
    if (ButtonsShown == 1 && shown == ScreenGame) {
        ButtonsShown = 0;
        return;
    }
    if (SkipMode || AutoMode) {
        SkipMode = 0;
        AutoMode = 0;
        return;
    }
    if (CommentInput.Active || StringInput.Active || !Scene.Display.SystemButtons ||
        (shown != ScreenGame && shown != ScreenCgViewer)) {
        ProcessCancel();
        return;
    }
    // The held snapshot also keeps a second event call from starting while
    // one runs.
    if ((Script.WaitState != WaitClick && Script.WaitState != WaitMovie) || Script.LabelSearch ||
        SceneSnapshot.Held)
        return;
    if (EventScriptTable[0].Present) {
        char script[EventScriptNameSize];
        char label[EventLabelSize];
        std::memcpy(script, EventScriptTable[0].ScriptName, sizeof script);
        std::memcpy(label, EventScriptTable[0].Label, sizeof label);
        script[sizeof script - 1] = 0;
        label[sizeof label - 1] = 0;
        CallRightClickScript(script, label);
        return;
    }
    if (Scene.Display.MessageWindowShown)
        Scene.Display.MessageWindowShown = 0;
    else if (Scene.Display.MessageTextShown)
        Scene.Display.MessageWindowShown = 1;
}

} // namespace

void CallRightClickScript(const char* script, const char* label) {
    // The push comes first: a full stack (the overflow box) calls nothing
    // and leaves no snapshot held.
    if (!BeginEventCall()) return;
    TakeSceneSnapshot();
    SharedStore(Scene.Choice.TextChoiceShown, 0);
    if (SharedLoad(Scene.Choice.ImageChoiceShown)) {
        Scene.Layers.Names[LayerStagedCharacter][0] = 0;
        Scene.Layers.Names[LayerStagedCharacter + 1][0] = 0;
        SharedStore(Scene.Choice.ImageChoiceShown, 0);
    }
    // Back from the event: the scene as it was, then the return.
    static const std::uint8_t FollowUp[] = {0xF7, 0x54};
    LoadScriptByStub(script, static_cast<int>(std::strlen(script)), label, FollowUp,
                     sizeof FollowUp);
}

int OnMouseMessage(UINT message, LPARAM lParam) {
    switch (message) {
    case WM_MOUSEMOVE:
        MouseState.X = GET_X_LPARAM(lParam);
        MouseState.Y = GET_Y_LPARAM(lParam);
        UpdateHover();
        return 1;
    case WM_LBUTTONDOWN:
        if (!MouseState.LeftDown) MouseState.LeftDown = 1;
        return 0;
    case WM_LBUTTONUP:
        LeftRelease();
        return 0;
    case WM_RBUTTONDOWN:
        if (!MouseState.RightDown) MouseState.RightDown = 1;
        return 1;
    case WM_RBUTTONUP:
        RightRelease();
        return 1;
    default:
        return 1;
    }
}
