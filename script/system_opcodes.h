// The script's system instructions: the system screens, the player's
// options, the gallery, replay and voice-switch definitions, the scene
// snapshot, saving and loading, and the ways out (quit, back to the title).
#pragma once

// Operands: none. Each pushes its screen over the game; the script goes on
// with the next instruction when the screen closes. The save screen also
// moves the instruction start past itself, so that a game saved there
// resumes behind it.
void OpOpenCgGallery();
void OpOpenMusicRoom();
void OpOpenReplayList();
void OpOpenConfig();
void OpOpenSaveScreen();
void OpOpenLoadScreen();

// Operands: u16 mask, u8 on. Bit 0 the system buttons, bit 1 loading, bit 2
// saving (the slots are scanned again when it changes), bit 3 skipping (skip
// mode ends); the buttons are rebuilt in every case.
void OpSetOptions();
// Operands: u8 group, u16 entry, text name.
void OpDefineCg();
// Operands: u16 entry, u16 unlock flag, text title, script, label, preview.
void OpDefineReplayScene();
// Operands: u8 character, u16 variable.
void OpBindVoiceSwitch();

// Operands: none. Take and restore the one held scene snapshot.
void OpSnapshotScene();
void OpRestoreScene();
// Operands: u8 slot. Saves (slot 0: the system data) unless an image-map
// choice is prepared; slots above 65 save nothing.
void OpSaveGame();
// Operands: u8 slot. Loads the slot when the rescan finds it.
void OpLoadGame();
// Operands: u8 on.
void OpAllowLoad();
void OpAllowSave();
void OpAllowSkip();

// Operands: none. Resets the interpreter for the title: the start script runs
// from its label "Logo". The stop program of every fatal script error ends
// here after its click wait.
void OpReturnToTitle();
// Operands: none. Switches the quit question off and posts a close request to
// the main window, which then closes as its close button would, without
// asking.
void OpQuit();
