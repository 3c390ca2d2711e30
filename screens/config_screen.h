// The configuration screen: one panel carrying the sliders, the display
// buttons, the per-character voice pairs and the defaults button (drawn by
// the button table after it).
#pragma once

void DrawConfigScreen();
void DrawConfigClose();
// Gives each voice pair of the button table its on/off state from the
// character's switch variable.
void SetVoicePairStates();
