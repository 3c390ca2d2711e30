// The transition effects: each draws one frame of its kind from the shown and
// the staged half of the LayerSet, given the remaining ticks (1 to the total
// while it runs; at 0 DrawScene commits instead). Every effect draws nothing
// while the total is 0. The frame has been cleared to opaque black before.
#pragma once

// 1: the shown scene comes up on black row by row in the row table's order.
void DrawTransitionRandomLines(int remaining);
// 2: two copies of the staged scene converge horizontally while fading in.
void DrawTransitionConvergeH(int remaining);
// 3 and 4, over the shown scene: the staged scene fades in.
void DrawTransitionCrossfade(int remaining);
// 5: the staged scene wipes in from the right with staggered row edges.
void DrawTransitionJaggedWipe(int remaining);
// 6: as 2, vertically.
void DrawTransitionConvergeV(int remaining);
// 7: the shown scene comes up from black in bands of 16 rows.
void DrawTransitionBlinds(int remaining);
// 8: background and character layers move from their shown to their staged
// positions and alphas.
void DrawTransitionMove(int remaining);
// 129: the shown scene shakes with a sine of period 24 ticks.
void DrawTransitionQuake(int remaining);
// 130: the staged scene pushes the shown one out in one of eight directions.
void DrawTransitionPush(int remaining);
// 131, over the shown scene: the staged half wipes in with a soft edge.
void DrawTransitionSoftWipe(int remaining);

// 1 when every texture the effect of kind would draw from the halves (and
// the shown half's own rendering) is known to hold black: each of its frames
// is then the black frame, whatever the remaining ticks.
int TransitionDrawsOnlyBlack(int kind);

// The quake's offset at the remaining ticks for a total and the parameter
// (bits 0-7 the up-down amplitude, bits 8-15 the left-right one).
void QuakeOffset(int total, int remaining, int parameter, int* dx, int* dy);

// The soft wipe's alpha at a corner (cx 0-799, cy 0-599) for the wipe
// progress b (0-511), the direction and stripe flags f and the stripe count n.
unsigned GetSoftWipeCornerAlpha(unsigned b, unsigned f, unsigned n, unsigned cx, unsigned cy);
// The soft wipe's alpha of a character layer at progress b.
int SoftWipeLayerAlpha(int placementAlpha, int b);
