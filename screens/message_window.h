// The game screen's message window: the message text, speaker name, choice
// rows and input line rendered into the text layer; the window with its
// opening, steady and closing forms and the line-by-line reveal; the in-text
// links' highlight; the script's free text objects.
#pragma once

// The link markup states of the text walk: outside a link, in its shown
// word, in its target file, in its label.
enum class LinkWalk { LinkOutside, LinkWord, LinkFile, LinkLabel };

// Link colours: the word of a link, and its highlight's base colour.
constexpr unsigned LinkWordColour = 0xFF3FFFFFu;

// Renders the message lines (rebuilding PageLinks), the speaker name, the
// choice rows and the input line into the cleared text layer.
void RenderMessageText();
// The window of the shown game screen, every frame.
void DrawMessageWindow();
// The window's closing; commits the screen change once it has run out.
void DrawMessageWindowClose();
// The highlight of the link under the mouse while the reveal has ended.
void DrawLinkHover();
// The same at a given mouse position.
void DrawLinkHoverAt(int x, int y);
// The free-text layer of the text objects.
void RenderTextObjects();
void DrawTextObjects();
