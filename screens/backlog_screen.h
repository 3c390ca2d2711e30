// The message history screen: the speaker names and lines of the history
// ring from its view index upwards over the darkened scene, with a
// voice-replay button beside each place where a voice was played.
#pragma once

// The opening (once per visit) or the steady screen, while the history is
// shown and on top.
void DrawBacklogScreen();
// The closing while another screen is on top; commits the change at its end.
void DrawBacklogClose();
// Renders the visible rows into the (cleared) text layer and puts the voice
// buttons of those rows at the end of the button table.
void RenderBacklogText();
