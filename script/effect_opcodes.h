// The effect opcodes: solid-colour layers, the quake and push transitions,
// the wave effect's parameters and the two screen overlays.
#pragma once

// Operands: u8 layer mask, u8 blue, u8 green, u8 red.
void OpFillLayers();
// Operands: u8 layer mask, u16 amplitudes, u16 duration in ticks.
void OpQuake();
// Operands: u8 direction 0-7, u16 duration in ticks.
void OpPushTransition();
// Operands: u8 parameter 0, u16 parameters 1-3, u16 fade duration in ticks.
void OpWaveEffect();
// Operand: u8 on (0 = off).
void OpSetScanBand();
void OpSetFlicker();
