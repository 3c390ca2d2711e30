// ScriptErrorBox and WarningBox.
#include "shell/error_boxes.h"

#include <cstdint>

#include "platform/files.h"
#include "platform/win32.h"
#include "script/interpreter.h"
#include "script/script_state.h"
#include "shell/main_window.h"

namespace {

// "システムエラー"
const char SystemErrorCaption[] = "\x83\x56\x83\x58\x83\x65\x83\x80\x83\x47\x83\x89\x81\x5B";

// The stop program: OpWaitClick, then OpReturnToTitle.
const std::uint8_t StopProgram[] = {0x10, 0xFF};

} // namespace

// A null part is formatted as empty text. The detail comes last, so an overlong message costs the
// detail first.
int ComposeScriptErrorText(char* text, const char* message, const char* detail) {
    // "%s\n開発者に問い合わせてください。\n[%s]"
    return FormatCp932(
        text, ErrorBoxTextSize,
        "%s\n\x8A\x4A\x94\xAD\x8E\xD2\x82\xC9\x96\xE2\x82\xA2\x8D\x87\x82\xED\x82\xB9"
        "\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81\x42\n[%s]",
        message ? message : "", detail ? detail : "");
}

// The line break stays even when line2 is null.
int ComposeWarningText(char* text, const char* line1, const char* line2) {
    return FormatCp932(text, ErrorBoxTextSize, "%s\n%s", line1 ? line1 : "", line2 ? line2 : "");
}

// MessageBoxA returns only once the player has closed the box, so the script is replaced after
// that; with reset zero it is left as it was.
void ScriptErrorBox(const char* message, const char* detail, int reset) {
    char text[ErrorBoxTextSize];
    ComposeScriptErrorText(text, message, detail);
    MessageBoxA(MainWindow, text, SystemErrorCaption, MB_OK | MB_ICONWARNING);
    if (!reset) return;
    InstallScriptBuffer(StopProgram, sizeof StopProgram);
    // These would end the stop program's click wait without the player: auto mode turns it into a
    // timed one, skip mode clicks once per pass, and a label search drops it.
    SkipAllowed = 0;
    Script.ClickSkip = 0;
    AutoMode = 0;
    SkipMode = 0;
    Script.LabelSearch = 0;
    QuitConfirm = 0;
}

// Changes no script state.
void WarningBox(const char* caption, const char* line1, const char* line2) {
    char text[ErrorBoxTextSize];
    ComposeWarningText(text, line1, line2);
    MessageBoxA(MainWindow, text, caption, MB_OK | MB_ICONWARNING);
}
