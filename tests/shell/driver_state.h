// Puts every record the frame driver reads back to a quiet state: the game
// screen shown and on top, nothing waiting, no countdown running.
#pragma once

#include "movie/movie_mode.h"
#include "scene/transition_state.h"
#include "screens/screen_stack.h"
#include "script/choice_state.h"
#include "script/interpreter.h"
#include "script/scene_state.h"
#include "script/script_state.h"
#include "shell/frame_driver.h"
#include "shell/startup.h"
#include "sound/bgm.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

inline void ResetDriverState() {
    std::free(Script.Buffer);
    std::memset(&Script, 0, sizeof Script);
    std::memset(&Scene, 0, sizeof Scene);
    std::memset(&MessageRun, 0, sizeof MessageRun);
    std::memset(&StringInput, 0, sizeof StringInput);
    Transition = TransitionState{};
    BgmState.fadeRemaining = 0;
    AnimationTimers = AnimationCountdowns{};
    ScreenStack = ScreenStackState{};
    MovieMode = 0;
    AutoMode = 0;
    SkipMode = 0;
    SkipAllowed = 0;
    TickCount = 0;
    AppActive = 1;
    ResetRetryCount = 0;
    NextChoiceItemState = 0;
    Settings = SettingsState{};
    Settings.AutoSpeed = 25;
}

// A script of two harmless instructions (set variable 0 to 1, twice), 7
// bytes each: where its position stands tells how many ran.
inline void InstallTwoInstructions() {
    const std::uint8_t bytes[] = {0x40, 0, 0, 1, 0, 0, 0, 0x40, 0, 0, 1, 0, 0, 0};
    InstallScriptBuffer(bytes, sizeof bytes);
}
constexpr int InstructionSize = 7;
