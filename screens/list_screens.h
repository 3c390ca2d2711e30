// The glossary and the scene replay list: a top, a left and a right panel
// that turn in when the screen opens, an 11-row list in the right panel, and
// in the left panel the open glossary page or the selected scene's preview.
#pragma once

constexpr int ListScreenRows = 11;
constexpr int MarqueeField = 18; // bytes of a glossary word shown at once

// The opening or steady screen while the screen is shown and on top.
void DrawGlossaryScreen();
void DrawReplayScreen();
// The closing while another screen is on top; commits the change at its end.
void DrawGlossaryClose();
void DrawReplayClose();
// Render the list (and the glossary's open page) into the cleared text
// layer and set the hovered entry number (the choice selection: entry + 1,
// 0 for none).
void RenderGlossaryListText();
void RenderReplayListText();

// The marquee of the hovered glossary word.
struct GlossaryMarqueeState {
    int Offset;   // characters scrolled into the word
    int NextStep; // the tick of the next step
};
extern GlossaryMarqueeState GlossaryMarquee;

// Copies at most MarqueeField bytes of text into field (MarqueeField + 1
// bytes) without cutting a double-byte character, and terminates it.
void CopyListField(char* field, const char* text, int length);

// A click on the replay list: an unlocked hovered entry is selected and its
// preview loaded; anything else clears the selection and the preview.
void ClickReplayList();
