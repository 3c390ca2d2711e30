// The script's options: what the game screen's buttons offer (the system
// buttons, loading, saving) and whether the player may skip. Every change
// rebuilds the shown screen's buttons.
#pragma once

// Operands: u16 mask, u8 on. For the bits set in the mask: bit 0 the system
// buttons, bit 1 loading, bit 2 saving (the slots are scanned again when it
// changes), bit 3 skipping (skip mode ends); then the buttons are rebuilt.
void OpSetOptions();
// Operands: u8 on. Scans the slots, sets LoadAllowed, rebuilds the buttons.
void OpAllowLoad();
// Operands: u8 on. Sets SaveAllowed, scans the slots, rebuilds the buttons.
void OpAllowSave();
// Operands: u8 on. Sets SkipAllowed (off also ends skip mode) and the
// next-choice menu item.
void OpAllowSkip();
