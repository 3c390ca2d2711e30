// The scene snapshot: one held copy of the whole scene state block, taken
// when the save or load screen opens over the game (and by the script), so
// that a game saved from that screen records the scene from before it
// opened.
#pragma once

#include "script/scene_state.h"

struct SceneSnapshotState {
    SceneState State;
    int Held; // 1 while State holds a snapshot
};

// Main thread only.
extern SceneSnapshotState SceneSnapshot;

// Copies the scene into the snapshot and holds it (a held one is replaced).
void TakeSceneSnapshot();
// With a snapshot held: copies it back into the scene, reloads the layer
// images to match the restored names and drops the snapshot. Else nothing.
void RestoreSceneSnapshot();
// With a snapshot held: exchanges the scene and the snapshot in place (no
// copy is allocated). Else nothing.
void SwapSnapshotState();
