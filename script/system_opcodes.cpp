// OpReturnToTitle and OpQuit.
#include "script/system_opcodes.h"

#include "platform/win32.h"
#include "script/interpreter.h"
#include "script/script_state.h"
#include "shell/main_window.h"

void OpReturnToTitle() {
    if (Script.LabelSearch) return;
    ResetInterpreter(0);
}

void OpQuit() {
    if (Script.LabelSearch) return;
    QuitConfirm = 0;
    PostMessageA(MainWindow, WM_CLOSE, 0, 0);
}
