// The script's way out: back to the title page, or out of the program.
#pragma once

// Operands: none. Resets the interpreter for the title: the start script runs
// from its label "Logo". The stop program of every fatal script error ends
// here after its click wait.
void OpReturnToTitle();
// Operands: none. Switches the quit question off and posts a close request to
// the main window, which then closes as its close button would, without
// asking.
void OpQuit();
