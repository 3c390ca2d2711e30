// The mouse as the window procedure last saw it.
#pragma once

struct MouseStateRecord {
    int X;            // picture x of the last mouse message (sign-extended)
    int Y;            // picture y
    int LeftDown;     // 1 from a left press until its release or a system command
    int RightDown;    // 1 from a right press until its release
    int SliderDrag;   // 1 while a slider knob follows the mouse
    int CursorHidden; // 1 while the system cursor is hidden over the picture
};

// Main thread only.
extern MouseStateRecord MouseState;
