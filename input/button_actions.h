// What a button does, decided by its definition id alone: screens open and
// close, pages turn, auto and skip mode start, sliders step, voice switches
// toggle, the confirmation is answered, a scene replay starts, the defaults
// come back. Also the slider arithmetic, the history scroll shared with the
// mouse wheel and the slot activation of the save and load screens.
#pragma once

#include <cstdint>

// Wheel units not yet turned into whole history lines (64 units a line).
extern std::int16_t WheelRemainder;

// The list screens' rows: back one row when the list is not at its first,
// on one row for the glossary, replay or music list (kind) while a further
// row exists.
void ListPageBack();
void ListPageOn(int kind);

// Runs the action of the hovered button; nothing during a screen change.
void DoButtonAction();
// The step a click adds to a slider's value: 4 points toward the mouse
// (less at the ends), 0 within 4 points of the value.
int StepSlider(int id, int value);
// The slider's value while the left button is held: the mouse position in
// percent, clamped to 0-100, once the knob is grabbed (within 4 points of the
// value, or already grabbed); else the old value.
int DragSlider(int id, int value);
// Scrolls the history by a wheel delta (64 units a line; positive toward
// older entries) and opens the history screen when it is not on top.
void ScrollBacklog(int delta);
// A click on the save or load screen's hovered slot: the load screen loads
// it, the save screen opens the comment input for it. 1 when the click was
// used.
int ActivateSaveSlot();
