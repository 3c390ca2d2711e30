// The script's sound instructions and the voice player they share with the
// history screen.
#pragma once

void OpPlayBgm();
void OpFadeOutBgm();
void OpStopBgm();
void OpPlaySoundEffect();
void OpStopSoundEffect();
void OpPlayVoice();

// Plays VOICE\<name> (".wav", else ".ryw") once as the voice, replacing the
// voice before it. pan is a DirectSound pan.
void PlayVoiceFile(const char* name, long pan);

// Asks the music manager for a track, as the play opcode does: a running fade
// is cancelled; another track than the playing one stops the music stream at
// once and UpdateBgm starts the new one on its next pass, while the playing
// track plays on without a break. Track 0 stops the music.
void RequestBgm(int track, int kind);

// The sounds as they stand at a moment, to go back to them later (a scene
// replay left before its end): how many sound effects and voices had been
// started, and the music asked for (none while a fade-out runs, as a save
// keeps it).
struct SoundMark {
    unsigned SoundEffects;
    unsigned Voices;
    int BgmTrack;
    int BgmKind;
};
SoundMark MarkSounds();
// Back to the mark: the sound effect and the voice started since are stopped
// and released (one started before, still in its slot, plays on), and the
// music of the mark is asked for again.
void ReturnToSoundMark(const SoundMark& mark);
