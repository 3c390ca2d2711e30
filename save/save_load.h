// Loading a save: the system data (slot 0), read silently at start-up, and
// a saved game (slots 1-65), which fades the running game out inside nested
// passes of the message loop, restores the interpreter and the values, and
// brings the saved scene back in with two crossfades.
#pragma once

// Slot 0: a write of it still on its way lands first (save/save_writer.h).
// A missing Save00.dat changes nothing; a damaged one (wrong size or
// a failed check byte) resets the system values (the system strings keep
// what was read when the size was right), is kept aside as Save00.dat.bad
// and a warning says so. Also removes the temporary files that a write cut
// short by a killed process left in the SAVE folder.
// Slots 1-65: a missing or damaged save is refused with its warning box
// before anything of the running game changes; so is a save whose Gosub
// depth, script name or resume position cannot be right.
// Returns 1 when the slot was loaded, 0 otherwise (slot 0: also 0 for a
// missing file).
int LoadSaveFile(int slot);
