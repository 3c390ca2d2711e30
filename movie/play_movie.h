// The play-movie opcode.
#pragma once

// PlayMovie(pstr name): plays AVI\name full screen and waits for its end.
void OpPlayMovie();
