// The click that advances or confirms, and the right click that goes back or
// cancels. Both only change state; the frame driver and the interpreter act
// on it on the next idle pass.
#pragma once

// click 1: a left-button release, the Enter command or skip mode; click 0:
// the Ctrl key's advance and auto mode, which open no link, keep ClickSkip
// and confirm no choice or text input.
void ProcessClick(int click);
// A right-button release.
void ProcessCancel();
