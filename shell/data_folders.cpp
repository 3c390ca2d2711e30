// The data folders and the system file names.
#include "shell/data_folders.h"

#include <cstdio>
#include <cstring>

// Joins the root with eight fixed folder names, whose order must match the DataFolder indices.
char DataFolders[DataFolderCount][DataFolderSize];
char SystemFileName[SystemNameSize];
char FrameImageName[SystemNameSize];

int BuildDataFolders(const char* root) {
    static const char* const names[DataFolderCount] = {"SCRIPT", "BMP", "SOUND", "SYSTEM",
                                                       "BGM",    "AVI", "SAVE",  "VOICE"};
    for (int i = 0; i < DataFolderCount; ++i) {
        int length = std::snprintf(DataFolders[i], DataFolderSize, "%s\\%s", root, names[i]);
        // The longest name adds seven characters, so a root of 252 fits and one of 253 fails,
        // wiping folders already built.
        if (length < 0 || length >= DataFolderSize) {
            std::memset(DataFolders, 0, sizeof DataFolders);
            return 0;
        }
    }
    return 1;
}
