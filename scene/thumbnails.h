// The save thumbnails: each slot's scene rebuilt from its saved layer names
// and placements, one small step per frame, into the thumbnail atlas (a
// 1024 x 1024 render target of 80 x 60 cells, cells 0-4 for the five slots
// of the shown page).
#pragma once

constexpr int ThumbnailCellWidth = 80;
constexpr int ThumbnailCellHeight = 60;
constexpr int ThumbnailWidth = 79; // the picture inside its cell
constexpr int ThumbnailHeight = 59;
constexpr int ThumbnailStepsPerSlot = 8;
constexpr int ThumbnailSlotsPerPage = 5;

struct ThumbnailAtlasState {
    int Rebuilding; // 1 while a rebuild runs
    int Step;       // 0-39: cell Step / 8, sub-step Step % 8
};

// Main thread only.
extern ThumbnailAtlasState ThumbnailAtlas;

// Clears the atlas and starts the rebuild of the shown page's cells.
void BeginThumbnailRebuild();
// One step of the rebuild, before the frame's scene begins.
void StepThumbnailRebuild();
// Draws the scene render target scaled into cell of the atlas.
void CaptureThumbnail(int cell);
