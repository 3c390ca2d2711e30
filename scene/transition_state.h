// The transition between the shown and the staged scene, counted down by the
// timer thread (its remaining ticks also serve the plain waits).
#pragma once

// The kinds of transition.
constexpr int TransitionNone = 0; // plain waits; the end of every transition
constexpr int TransitionRandomLines = 1;
constexpr int TransitionConvergeH = 2;
constexpr int TransitionCrossfade = 3;
constexpr int TransitionCrossfadeAlt = 4; // drawn as a crossfade
constexpr int TransitionJaggedWipe = 5;
constexpr int TransitionConvergeV = 6;
constexpr int TransitionBlinds = 7;
constexpr int TransitionMove = 8;
constexpr int TransitionQuake = 129;
constexpr int TransitionPush = 130;
constexpr int TransitionSoftWipe = 131;

// Remaining is shared with the timer thread: access it through
// platform/shared_int.h where the timer can race.
struct TransitionState {
    int Kind;      // one of the Transition* kinds
    int Remaining; // ticks left
    int Total;     // ticks the transition was started with
    int Parameter; // read by the kinds 129-131
};

extern TransitionState Transition;

constexpr int TransitionRowCount = 599;
constexpr int TransitionColumnCount = 799;
// Row order (kinds 1 and 5: a shuffled permutation of 0-598; kind 6: the
// offsets i * i / 599) and column offsets (kind 2: i * i / 799).
extern int TransitionRowTable[TransitionRowCount];
extern int TransitionColumnTable[TransitionColumnCount];

// Row table of kinds 1 and 5: 0-598 in order, then each entry from 1 on
// exchanged, with probability 21844 / 32768, with a random one.
void ShuffleTransitionRows();
// Row table of kind 6: entry i is i * i / 599.
void FillConvergeRows();
// Column table of kind 2: entry i is i * i / 799.
void FillConvergeColumns();
