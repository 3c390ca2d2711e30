// Whole-file replacement on real files: the old file taken out of its place
// rather than written into, what a failed replacement leaves, and the stamps
// of a folder's files matched as paths are resolved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files_fixture.h"
#include "platform/files.h"

namespace {

// A file that cannot be opened gives "<missing>", which keeps it apart from an empty file in the
// comparisons.
std::string ReadAll(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return "<missing>";
    std::string bytes = ReadStream(file, 1 << 20);
    std::fclose(file);
    return bytes;
}

// The names in folder holding ".tmp", sorted.
std::vector<std::string> Temporaries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.find(".tmp") != std::string::npos) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FileReplace, TheNewFileTakesTheOldOnesPlaceWithoutWritingIntoIt) {
    TempFolder root;
    const std::string target = root.At("Save00.dat");
    ASSERT_TRUE(WriteFileBytes(target, "old"));
    // A second name for the old file: it must keep the old bytes, so the old
    // file is never written over in place.
    ASSERT_EQ(link(target.c_str(), root.At("kept").c_str()), 0);
    // Writing into the old file would change "kept" as well, since both names share one inode.
    // Reading "old" there afterwards proves that the target name now leads to another file.
    ASSERT_EQ(ReplaceFileWhole(target.c_str(), "new bytes", 9), 1);
    EXPECT_EQ(ReadAll(target), "new bytes");
    EXPECT_EQ(ReadAll(root.At("kept")), "old");
    EXPECT_TRUE(Temporaries(root.Path()).empty()) << "the old file went with its temporary name";
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // A count of 1 shows that the new file has no second name left over from the replacement.
    EXPECT_EQ(st.st_nlink, 1u);
}

// Each case gets a fresh folder, prepares what stands at the target, and then checks the result,
// errno on failure, leftover temporaries and whatever stood there before.
TEST(FileReplace, WhatCannotBeReplacedFailsAndLeavesItAsItWas) {
    struct Case {
        const char* What;
        const char* Make; // "none", "folder" (holding a file), "link" or "blocker"
        int Error;        // 0: replaced
    };
    const Case cases[] = {
        {"no file yet", "none", 0},
        {"a folder in its place", "folder", EISDIR},
        {"a symbolic link in its place is replaced, its target kept", "link", 0},
        {"a folder on the way is a file", "blocker", ENOTDIR},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        std::string target = folder.At("Save00.dat");
        std::string make = c.Make;
        if (make == "folder") {
            // The file inside keeps the folder from being empty and lets the test see later that
            // the folder's contents survived.
            ASSERT_TRUE(WriteFileBytes(folder.At("Save00.dat/inside"), "x"));
        } else if (make == "link") {
            ASSERT_TRUE(WriteFileBytes(folder.At("elsewhere"), "linked"));
            ASSERT_EQ(symlink("elsewhere", target.c_str()), 0);
        } else if (make == "blocker") {
            ASSERT_TRUE(WriteFileBytes(folder.At("SAVE"), "a file"));
            // SAVE is a plain file here, so a path going through it fails with ENOTDIR.
            target = folder.At("SAVE/Save00.dat");
        }
        // Cleared so that an error left by the preparation cannot pass for the one expected.
        errno = 0;
        EXPECT_EQ(ReplaceFileWhole(target.c_str(), "data", 4), c.Error ? 0 : 1) << c.What;
        if (c.Error) {
            EXPECT_EQ(errno, c.Error) << c.What;
        } else {
            EXPECT_EQ(ReadAll(target), "data") << c.What;
        }
        EXPECT_TRUE(Temporaries(folder.Path()).empty()) << c.What;
        if (make == "folder") {
            EXPECT_EQ(ReadAll(folder.At("Save00.dat/inside")), "x") << c.What;
        } else if (make == "link") {
            // Reading the target follows links, so "data" there would also appear if the write had
            // gone through the link. Only the untouched "linked" shows that the link itself was
            // replaced.
            EXPECT_EQ(ReadAll(folder.At("elsewhere")), "linked") << c.What;
        }
    }
}

// Needs a file system that tells case apart, since save03.dat and SAVE03.DAT must exist side by
// side. The test does not name the twin that wins; it demands that the stamps and ResolvePath pick
// the same one.
TEST(FileReplace, FolderStampsMatchNamesAsPathsResolve) {
    TempFolder root;
    ASSERT_TRUE(WriteFileBytes(root.At("SAVE/Save01.dat"), "exact"));
    ASSERT_TRUE(WriteFileBytes(root.At("SAVE/SAVE02.DAT"), "other case"));
    ASSERT_TRUE(WriteFileBytes(root.At("SAVE/save03.dat"), "lower"));
    ASSERT_TRUE(WriteFileBytes(root.At("SAVE/SAVE03.DAT"), "upper, first in byte order"));
    ASSERT_TRUE(WriteFileBytes(root.At("SAVE/Save04.dat"), "exact wins"));
    ASSERT_TRUE(WriteFileBytes(root.At("SAVE/SAVE04.DAT"), "twin"));
    ASSERT_TRUE(MakeFolders(root.At("SAVE/Save05.dat")));
    // The link is expected to be found, with the stamp of the file it leads to: stat below follows
    // links, so the inode compared is that of Save01.dat.
    ASSERT_EQ(symlink("Save01.dat", root.At("SAVE/Save07.dat").c_str()), 0);
    const char* names[] = {"Save01.dat", "Save02.dat", "Save03.dat", "Save04.dat",
                           "Save05.dat", "Save06.dat", "Save07.dat"};
    const int count = 7;
    FileStamp stamps[count];
    int found[count];
    const std::string folder = root.Path() + "\\save"; // the folder's case differs too
    ASSERT_EQ(GetFolderFileStamps(folder.c_str(), names, count, stamps, found), 1);
    // One flag per name, in the order of names; Save05.dat and Save06.dat are the two that must
    // not be found.
    const int expected[count] = {1, 1, 1, 1, 0, 0, 1};
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(found[i], expected[i]) << names[i];
        if (!found[i]) continue;
        // The file ResolvePath gives for the same path is the one stamped.
        std::string host;
        ASSERT_EQ(ResolvePath((folder + "\\" + names[i]).c_str(), &host), 1) << names[i];
        struct stat st;
        ASSERT_EQ(stat(host.c_str(), &st), 0) << host;
        EXPECT_EQ(stamps[i].Inode, st.st_ino) << names[i];
        // The twins were given contents of different lengths, so a wrong choice shows in the size
        // as well as in the inode.
        EXPECT_EQ(stamps[i].Size, st.st_size) << names[i];
    }

    std::string missing = root.Path() + "\\none";
    // A value the call would not produce, so the 0 checked below proves that found is written even
    // when the folder is missing.
    found[0] = 7;
    errno = 0;
    EXPECT_EQ(GetFolderFileStamps(missing.c_str(), names, 1, stamps, found), 0);
    EXPECT_NE(errno, 0);
    EXPECT_EQ(found[0], 0);
}

TEST(FileReplace, EveryChangeOfAFileMovesItsStamp) {
    TempFolder root;
    const std::string path = root.At("Save01.dat");
    ASSERT_TRUE(WriteFileBytes(path, "first"));
    const char* names[] = {"Save01.dat"};
    // Uses EXPECT because gtest's ASSERT macros return without a value, which a lambda returning a
    // FileStamp does not allow.
    auto stamp = [&] {
        FileStamp s{};
        int found = 0;
        EXPECT_EQ(GetFolderFileStamps(root.Path().c_str(), names, 1, &s, &found), 1);
        EXPECT_EQ(found, 1);
        return s;
    };
    // All five fields count: a change that leaves size and modification time alone can still show
    // in the inode or the change time.
    auto same = [](const FileStamp& a, const FileStamp& b) {
        return a.Device == b.Device && a.Inode == b.Inode && a.Size == b.Size &&
               a.ModifiedNs == b.ModifiedNs && a.ChangedNs == b.ChangedNs;
    };
    FileStamp before = stamp();
    EXPECT_TRUE(same(before, stamp())) << "nothing changed";

    // Written in place with the same size, and the modification time put
    // back as it was: the change time still moves on.
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // File times can advance in coarse steps, so without the 20 ms wait the rewrite might get the
    // same change time as the first write.
    usleep(20000);
    ASSERT_TRUE(WriteFileBytes(path, "other"));
    // Access time first, then modification time, as utimensat expects; both were read before the
    // rewrite. "other" has 5 bytes like "first", so the size gives nothing away either.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    FileStamp rewritten = stamp();
    EXPECT_EQ(rewritten.ModifiedNs, before.ModifiedNs);
    EXPECT_FALSE(same(before, rewritten));

    ASSERT_EQ(ReplaceFileWhole(path.c_str(), "third", 5), 1);
    FileStamp replaced = stamp();
    // "third" is again 5 bytes long, but a replacement is a different file, so the inode must
    // move.
    EXPECT_NE(replaced.Inode, rewritten.Inode);
}

} // namespace
