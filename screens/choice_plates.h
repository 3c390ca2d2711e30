// The prompts over the game screen: a one-item text choice as a dialog panel
// with two answer images, two or three items as plates that slide in one
// after the other, the input box with its line and blinking caret, the
// input-method mode indicator, and switching the main window's input method.
#pragma once

// The state last given to the main window's input method; 1 at program
// start, so the window creation's SetImeEnabled(0) really turns it off.
extern int ImeEnabled;

// 1 opens the main window's input method for typing, 0 closes it.
void SetImeEnabled(int on);
// Places the input method's composition at (x, y) of the picture, in the
// 32-pixel UI font (nothing is asked of the input method again while the
// point stays the same).
void PlaceImeComposition(int x, int y);

// The game screen's steady draw of a text choice, every frame.
void DrawTextChoice();
void DrawSingleChoice();
// a = 0..75: the plates' slide, 25 ticks each.
void DrawChoicePlates(int a);
// o = 0..50: the dialog panel's slide, 0 = in place.
void DrawDialogPanel(int o);
// A one-item choice just answered: its panel slides out.
void DrawSingleChoiceClose();
// The plates of a choice whose window was hidden slide out.
void DrawChoicePlatesClose();

// The input box of the name input (game screen) or of the save comment.
void DrawInputBox();
void DrawInputBoxClose();
// The input box's downward offset: 150 for a comment in the upper rows of
// the save screen, else 0.
int InputBoxOffset();

// The conversion mode indicator at the bottom right while the input method
// is open. Its text is written into the text layer when the layer is
// refreshed (RenderImeModeText, while an input is active); a change of the
// mode or of the open status asks for that refresh.
void DrawImeMode();
void RenderImeModeText();
// The indicator's text for a conversion mode (its low byte counts), code
// page 932: "直接", or "全"/"半", "あ"/"ア"/"Ａ" and "R"/" ".
void ImeModeText(unsigned conversion, char* text, int size);
