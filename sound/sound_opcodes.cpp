#include "sound/sound_opcodes.h"

#include "platform/files.h"
#include "platform/shared_int.h"
#include "script/backlog.h"
#include "script/interpreter.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "shell/data_folders.h"
#include "shell/startup.h"
#include "sound/bgm.h"
#include "sound/bgm_stream.h"
#include "sound/sound_system.h"
#include "sound/voice_switch_table.h"

std::uint16_t VoiceSwitchTable[VoiceSwitchCount] = {};

int VoiceSwitchedOff(int character) {
    if (character < 0 || character >= VoiceSwitchCount) return 0;
    int variable = VoiceSwitchTable[character];
    if (variable >= VariableCount) return 0;
    return VariableTable[variable] != 0;
}

namespace {

constexpr int kNameSize = 256; // a text operand holds at most 255 bytes
constexpr int kPathSize = 260;

// Sound effects and voices started so far (the main thread's alone): a mark
// taken earlier tells by them whether its slot has been filled anew since.
unsigned SoundEffectsStarted = 0;
unsigned VoicesStarted = 0;

// Makes folder\name.wav, else folder\name.ryw, into slot. 1 when made.
int CreateNamedSound(CSoundBuffer** slot, int folder, const char* name) {
    if (!SoundObjects.system || !IsSafeFileName(name)) return 0;
    char path[kPathSize];
    FormatCp932(path, sizeof path, "%s\\%s.wav", DataFolders[folder], name);
    if (SUCCEEDED(SoundObjects.system->CreateSound(slot, path, 0, GUID_NULL, 1))) return 1;
    FormatCp932(path, sizeof path, "%s\\%s.ryw", DataFolders[folder], name);
    return SUCCEEDED(SoundObjects.system->CreateSound(slot, path, 0, GUID_NULL, 1));
}

} // namespace

void OpPlayBgm() {
    int track = FetchU8();
    int kind = FetchU8();
    if (Script.LabelSearch) return;
    RequestBgm(track, kind);
}

void RequestBgm(int track, int kind) {
    BgmState.fadeActive = 0;
    SharedStore(BgmState.fadeRemaining, 0);
    BgmState.requestedTrack = static_cast<BYTE>(track);
    BgmState.kind = kind;
    // Another track: the old one stops now; the same track plays on.
    if (BgmState.requestedTrack != BgmState.playingTrack) DestroyBgmStream();
}

void OpFadeOutBgm() {
    int ticks = FetchU16();
    if (Script.LabelSearch) return;
    if (BgmState.fadeActive) return;
    BgmState.fadeTotal = ticks;
    SharedStore(BgmState.fadeRemaining, ticks);
    BgmState.fadeActive = 1;
}

void OpStopBgm() {
    if (Script.LabelSearch) return;
    BgmState.fadeActive = 0;
    BgmState.fadeTotal = 0;
    BgmState.requestedTrack = 0;
    DestroyBgmStream();
}

void OpPlaySoundEffect() {
    int panByte = FetchU8();
    int loop = FetchU8();
    char name[kNameSize];
    FetchString(name, sizeof name);
    if (Script.LabelSearch) return;
    LONG pan = PanFromByte(panByte);
    DestroySound(&SoundObjects.soundEffect);
    ++SoundEffectsStarted;
    if (!CreateNamedSound(&SoundObjects.soundEffect, DataFolderSound, name)) return;
    CSoundBuffer* effect = SoundObjects.soundEffect;
    effect->SetPan(pan);
    effect->SetVolume(SoundEffectVolume(Settings.SEVol));
    if (loop)
        effect->Play(0, DSBPLAY_LOOPING);
    else if (!Script.ClickSkip && !SkipMode)
        effect->Play(0, 0);
    // A one-shot left unplayed while skipping is cleaned up by the frame
    // driver as finished.
}

void OpStopSoundEffect() {
    if (Script.LabelSearch) return;
    if (!SoundObjects.soundEffect) return;
    SoundObjects.soundEffect->Stop();
    SoundObjects.soundEffect->Rewind();
}

void OpPlayVoice() {
    int panByte = FetchU8();
    int character = FetchU16();
    char name[kNameSize];
    FetchString(name, sizeof name);
    if (Script.LabelSearch) return;
    LONG pan = PanFromByte(panByte);
    if (!Script.ClickSkip && !VoiceSwitchedOff(character) && !SkipMode) PlayVoiceFile(name, pan);
    // The history offers the line's voice even when it was not played.
    AddBacklogEntry(BacklogVoice, name, 0);
}

void PlayVoiceFile(const char* name, long pan) {
    DestroySound(&SoundObjects.voice);
    ++VoicesStarted;
    if (!name || !CreateNamedSound(&SoundObjects.voice, DataFolderVoice, name)) return;
    CSoundBuffer* voice = SoundObjects.voice;
    voice->SetPan(static_cast<LONG>(pan));
    voice->SetVolume(VoiceVolume(Settings.VoiceVol));
    voice->Play(0, 0);
}

SoundMark MarkSounds() {
    SoundMark mark;
    mark.SoundEffects = SoundEffectsStarted;
    mark.Voices = VoicesStarted;
    // Music that fades out is on its way to silence.
    mark.BgmTrack = BgmState.fadeActive ? 0 : BgmState.requestedTrack;
    mark.BgmKind = BgmState.fadeActive ? 0 : BgmState.kind;
    return mark;
}

void ReturnToSoundMark(const SoundMark& mark) {
    if (SoundEffectsStarted != mark.SoundEffects) DestroySound(&SoundObjects.soundEffect);
    if (VoicesStarted != mark.Voices) DestroySound(&SoundObjects.voice);
    RequestBgm(mark.BgmTrack, mark.BgmKind);
}
