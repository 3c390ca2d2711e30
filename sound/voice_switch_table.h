// The per-character voice switches: for character c (0-9) the number of the
// variable whose non-zero value silences that character's voice. Set by the
// script's voice-switch definitions, read by the voice opcode and the
// configuration screen. Not saved.
#pragma once

#include <cstdint>

constexpr int VoiceSwitchCount = 10;
extern std::uint16_t VoiceSwitchTable[VoiceSwitchCount];

// 1 when the character's voice is switched off (its variable is non-zero).
// Characters without a switch (10 and above) and switches naming a variable
// outside the table are never off.
int VoiceSwitchedOff(int character);
