// The wait and timing opcodes.
#include "platform/shared_int.h"
#include "scene/transition_state.h"
#include "script/interpreter.h"
#include "script/opcodes.h"
#include "script/script_state.h"
#include "shell/frame_driver.h"
#include "sound/sound_system.h"

namespace {

// Starts the plain wait on the transition countdown (kind 0); skipping
// shrinks it to nothing.
void StartPlainWait(int ticks) {
    if (SkipMode || Script.ClickSkip) ticks = 0;
    Transition.Kind = TransitionNone;
    Transition.Total = ticks;
    SharedStore(Transition.Remaining, ticks);
    Script.WaitState = WaitTimer;
}

} // namespace

void OpWait() {
    int ticks = FetchU16();
    if (Script.LabelSearch) return;
    StartPlainWait(ticks);
}

void OpWaitSoundEffect() {
    if (Script.LabelSearch) return;
    Script.WaitState = WaitSoundEffect;
}

void OpWaitVoice() {
    if (Script.LabelSearch) return;
    Script.WaitState = WaitVoice;
}

void OpResetTicks() {
    if (Script.LabelSearch) return;
    SharedStore(TickCount, 0);
    Script.WaitState = WaitSoundEffect;
}

void OpWaitUntil() {
    int tick = FetchI32();
    if (Script.LabelSearch) return;
    Script.WaitTarget = tick;
    Script.WaitState = WaitTick;
}

void OpWaitIfVoice() {
    int ticks = FetchU16();
    if (Script.LabelSearch) return;
    CSoundBuffer* voice = SoundObjects.voice;
    if (!voice) return; // no voice since the last one was deleted: nothing to wait for
    StartPlainWait(voice->IsPlaying() ? ticks : 0);
}
