// The data folders every file of the game is read from, built from the
// installation folder, and the names of the system files.
#pragma once

constexpr int DataFolderScript = 0; // scripts and glossary pages
constexpr int DataFolderBmp = 1;    // scene and gallery images
constexpr int DataFolderSound = 2;  // sound effects
constexpr int DataFolderSystem = 3; // the layout file and the system images
constexpr int DataFolderBgm = 4;    // music
constexpr int DataFolderAvi = 5;    // movies
constexpr int DataFolderSave = 6;   // save files
constexpr int DataFolderVoice = 7;  // voices
constexpr int DataFolderCount = 8;
constexpr int DataFolderSize = 260; // 259 characters and a terminator

extern char DataFolders[DataFolderCount][DataFolderSize];

// Builds the folders by appending "\SCRIPT", "\BMP"... to root as it stands
// (a root ending in a backslash gives a doubled separator). Returns 0 and
// leaves the folders empty when a folder would not fit its buffer.
int BuildDataFolders(const char* root);

constexpr int SystemNameSize = 16;
extern char SystemFileName[SystemNameSize]; // "System": layout file and system sprite sheet
extern char FrameImageName[SystemNameSize]; // "Frame": the window frame images
