// The run-time complaints: script and data errors, and save and load warnings,
// in message boxes owned by the main window.
#pragma once

// Room of the boxes' texts: at most 259 bytes and a terminator.
constexpr int ErrorBoxTextSize = 260;

// Shows message and detail (code page 932) asking the player to contact the
// developer, captioned "システムエラー". With reset non-zero, once the box is
// closed, the running script is replaced by the stop program (wait for a
// click, then return to the title) and skipping, auto mode, the label search
// and the quit question are switched off.
void ScriptErrorBox(const char* message, const char* detail, int reset);

// Shows line1 and line2 under caption.
void WarningBox(const char* caption, const char* line1, const char* line2);

// The boxes' texts, composed into text (ErrorBoxTextSize bytes): cut after the
// last whole character that fits, always terminated. 1 when nothing was cut.
int ComposeScriptErrorText(char* text, const char* message, const char* detail);
int ComposeWarningText(char* text, const char* line1, const char* line2);
