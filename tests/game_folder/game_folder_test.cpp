// The copies of a game folder the end-to-end tests play: a folder that a
// player's runs left saves in is copied as the build made it.
#include "tests/game_folder/game_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

std::set<std::string> FilesUnder(const std::string& root) {
    std::set<std::string> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files.insert(fs::relative(e.path(), root).string());
    return files;
}

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The game's own files, in folders and pack archives as the build installs
// them, and what the player's runs add: the system data, save slots and a
// damaged system data kept aside, in a save folder of any letter case.
TEST(CopyGameWithoutSaves, LeavesOutThePlayersSavesAndTheBuildStamp) {
    for (const char* saves : {"SAVE", "Save", "save"}) {
        SCOPED_TRACE(saves);
        CGameFolder played("played", {"Script", "System", "Bmp/Deeper", saves});
        played.Write("Script/Env.bin", {0x10, 0xFF});
        played.Write("System/System.Dat", {'R', 'y', 'S', 'D'});
        played.Write("Bmp/Deeper/Title.mrl", {1, 2, 3});
        played.Write("SCRIPT.pfd", {4, 5, 6, 7});
        played.Write(".stamp", {});
        for (const char* slot : {"Save00.dat", "Save01.dat", "Save65.dat", "Save00.dat.bad"})
            played.Write(std::string(saves) + "/" + slot, {9, 9, 9});

        CGameFolder into("copy", {});
        std::string error;
        ASSERT_EQ(CopyGameWithoutSaves(played.Root, into.Root + "/game", &error), 1) << error;
        const std::string copy = into.Root + "/game";
        EXPECT_EQ(FilesUnder(copy), (std::set<std::string>{"Script/Env.bin", "System/System.Dat",
                                                           "Bmp/Deeper/Title.mrl", "SCRIPT.pfd"}));
        for (const std::string& f : FilesUnder(copy))
            EXPECT_EQ(Contents(copy + "/" + f), Contents(played.Root + "/" + f)) << f;
        // The engine finds its SAVE folder there, empty, to write into.
        EXPECT_TRUE(fs::is_directory(copy + "/SAVE"));
        EXPECT_TRUE(fs::is_empty(copy + "/SAVE"));

        // A copy is made into a new folder only: an existing one is refused,
        // and so is a game folder that is not there.
        EXPECT_EQ(CopyGameWithoutSaves(played.Root, copy, &error), 0);
        EXPECT_NE(error.find(copy), std::string::npos) << error;
        EXPECT_EQ(CopyGameWithoutSaves(played.Root + "/none", into.Root + "/other", &error), 0);
        EXPECT_FALSE(fs::exists(into.Root + "/other"));
    }
}

// The sample game of the build: everything but the saves, whatever the
// build's SAVE folder holds.
TEST(CopySampleGame, CopiesTheBuiltGameWithAnEmptySaveFolder) {
    CGameFolder into("copy", {});
    std::string error;
    ASSERT_EQ(CopySampleGame(into.Root + "/game", &error), 1) << error;
    std::set<std::string> built;
    for (const std::string& f : FilesUnder(BRIVALTE_BINARY_DIR "/game"))
        if (f.rfind("SAVE/", 0) != 0 && f != ".stamp") built.insert(f);
    EXPECT_EQ(FilesUnder(into.Root + "/game"), built);
    EXPECT_TRUE(built.count("Script/Env.bin")) << "the sample game is installed";
    EXPECT_TRUE(fs::is_empty(into.Root + "/game/SAVE"));
}

} // namespace
