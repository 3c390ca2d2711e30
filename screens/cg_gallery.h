// The picture gallery (4 x 4 cells a page, six pages with a tab each) and the
// full-screen viewer that shows a cell's unlocked pictures one after another,
// panned with the mouse.
#pragma once

constexpr int CgGalleryPages = 6;

// The opening or steady screen while the gallery or the viewer is shown and
// on top; their closings while another screen is on top.
void DrawCgGalleryScreen();
void DrawCgGalleryClose();
void DrawCgViewerScreen();
void DrawCgViewerClose();
// Cell 0-15 of the shown page at (x, y): its thumbnail when unlocked, else
// the locked placeholder.
void DrawCgGalleryCell(int cell, int x, int y);
// The cell's thumbnail from the hover sheet (hovered 1) or the normal one.
void DrawCgThumbnail(int x, int y, int cell, int hovered);
// Loads the shown page's thumbnail sheets and rebuilds CgCellUnlocks.
void LoadCgGalleryPage();
// Loads the picture CgViewerState selects into the background textures and
// sets the pan range and the picture's position.
void LoadCgViewerImage();
// The CgTable entry of the n-th (from 0) unlocked picture of a cell; -1 for
// none.
int CgCellPicture(int cell, int n);
// The viewer moves the shown and staged backgrounds and clears the shown
// layers' placements: the scene's are kept when the gallery opens and put
// back when it closes for any screen but the viewer.
void KeepSceneForGallery();
void RestoreSceneAfterGallery();
// A click in the viewer: the cell's next unlocked picture, or back to the
// gallery after the last one.
void ClickCgViewer();
