// Host texts inside engine paths. A text the engine was handed as the host's
// own bytes (a registry string without a code page 932 form, such as an
// installation folder "/home/josé/games") is noted here; a path that begins
// with it keeps that beginning as it is, and only the rest is read as code
// page 932.
#pragma once

#include <string>

// Notes hostText (UTF-8 or other host bytes, not code page 932) as a possible
// beginning of engine paths. Any thread.
void NoteHostPathPrefix(const std::string& hostText);
