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
