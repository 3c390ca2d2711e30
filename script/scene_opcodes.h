// The scene opcodes: the staged background and character layers, and the
// transitions from the shown to the staged half of the LayerSet.
#pragma once

// Operands: u8 kind, u16 duration in ticks.
void OpTransition();
// Operands: i16 x, i16 y, pstr name.
void OpSetBackground();
// Operands: u8 slot (character layer 0-3), i16 x, i16 y, pstr name.
void OpSetCg();
// Operands: u8 kind, u16 duration in ticks, u16 parameter.
void OpTransitionParam();
// Operands: u8 slot, u8 alpha.
void OpSetCgAlpha();

// The texts of the boxes of an image that cannot be loaded (code page 932:
// "BG:%s\nが読み込めませんでした" and the CG twin) and their details.
extern const char BackgroundErrorText[];
extern const char CgErrorText[];
extern const char BackgroundErrorDetail[];
extern const char CgErrorDetail[];
