// What lies under the mouse on the top screen: a save or load slot plate, a
// gallery cell, a button, a choice plate or an image-map hotspot, or the
// game screen's button-bar corner; the picture viewer pans instead. The
// results are the hovered button of the ButtonTable and the ChoiceState
// selection, which clicks act on and the screens highlight. Rectangles
// include their right and bottom edges.
#pragma once

// After every mouse move, every completed screen change and when an
// image-map choice is shown.
void UpdateHover();

// The slot plates of the shown page: the selection becomes the hovered slot
// (1-65, 0 for none). 1 when a slot is hovered; the load screen hovers only
// slots that exist. While the screen opens or closes nothing changes (0).
int HitTestSaveSlots();
int HitTestLoadSlots();
// The 16 cells of the gallery page: the selection becomes the hovered cell
// (0-15, -1 for none). 1 for an unlocked cell; nothing changes (0) while the
// screen opens or closes.
int HitTestGalleryCells();
// The viewer's pan offsets follow the mouse across the middle of the screen.
void PanViewerToMouse();
