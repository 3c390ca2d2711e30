// The save and load screens: a page of five slots with their thumbnails,
// numbers, dates, times and comments, the title plate and the page tabs.
#pragma once

constexpr int SaveLoadOpeningTicks = 125;
constexpr int SaveSlotRows = 5;

// The spin of each row's thumbnail (radians); only DrawSaveThumbnail reads
// and writes them. Main thread only.
extern float SlotSpinAngles[SaveSlotRows];

// The opening and steady draw (sets the page tabs' states) and the close.
void DrawSaveLoadScreen();
void DrawSaveLoadClose();
// Draws atlas cell cell at (x, y) and steps its spin: a hovered row keeps
// flipping over, a released one settles back flat.
void DrawSaveThumbnail(int x, int y, int cell, int hovered);
// Renders the page's five rows, and the comment being typed, into the text
// layer.
void RenderSaveSlotText();
