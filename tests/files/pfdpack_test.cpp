// The pfdpack command packs a folder that CPackFile reads back member for
// member, and the writer behind it packs files of gigabytes a block at a
// time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "files_fixture.h"
#include "shell/pack_file.h"
#include "tests/game_folder/large_files.h"
#include "tools/pfdpack/pfd_writer.h"

namespace {

int RunPfdpack(const std::string& arguments) {
    std::string command = std::string(PFDPACK_COMMAND) + " " + arguments + " 2>/dev/null";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Pfdpack, PacksAFolderThatReadsBackMemberForMember) {
    TempFolder root;
    struct File {
        const char* diskName; // UTF-8, as on disk
        const char* request;  // code page 932, as the engine asks
        std::string content;
    } files[] = {
        {"bg01.mrl", "BG01.MRL", "image bytes"},
        {"SE01.WAV", "se01.wav", std::string("RIFF\x00\x01\x02\x03", 8)},
        {"\xE8\xA1\xA8\xE7\xA4\xBA.txt", "\x95\x5C\x8E\xA6.TXT",
         "kanji name with trail 5C"}, // 表示
        {"a_name_longer_than_21_bytes.txt", "a_name_longer_than_21_bytes.txt", "long name"},
        {"noext", "NOEXT", "no extension"},
        {"empty.dat", "empty.dat", ""},
        {"several.dots.in.name.scr", "several.dots.in.name.scr", "last dot splits"},
    };
    std::string big(100000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    for (const File& f : files)
        ASSERT_TRUE(WriteFileBytes(root.At("src/") + f.diskName, f.content));
    ASSERT_TRUE(WriteFileBytes(root.At("src/big.bin"), big));
    ASSERT_TRUE(MakeFolders(root.At("src/subfolder")));

    ASSERT_EQ(RunPfdpack(root.At("src") + " " + root.At("DATA.pfd")), 0);

    // No DATA folder: every request is answered from DATA.pfd.
    for (const File& f : files) {
        CPackFile file;
        std::string request = root.Path() + "\\DATA\\" + f.request;
        FILE* stream = file.Open(request.c_str());
        ASSERT_NE(stream, nullptr) << f.diskName;
        EXPECT_NE(file.Start(), 0u) << f.diskName;
        ASSERT_EQ(file.Size(), f.content.size()) << f.diskName;
        std::string read(f.content.size() + 8, '#');
        EXPECT_EQ(file.ReadSome(read.data(), static_cast<std::uint32_t>(read.size())),
                  static_cast<int>(f.content.size()))
            << f.diskName;
        read.resize(f.content.size());
        EXPECT_EQ(read, f.content) << f.diskName;
    }
    CPackFile file;
    ASSERT_NE(file.Open((root.Path() + "\\data\\BIG.BIN").c_str()), nullptr);
    std::string read(big.size(), '\0');
    EXPECT_EQ(file.Read(read.data(), 1, static_cast<int>(read.size())),
              static_cast<int>(big.size()));
    EXPECT_EQ(read, big);
    EXPECT_EQ(file.Open((root.Path() + "\\DATA\\subfolder").c_str()), nullptr);

    // The archive beside the folder is the default.
    ASSERT_EQ(RunPfdpack(root.At("src/")), 0);
    EXPECT_NE(file.Open((root.Path() + "\\SRC\\big.bin").c_str()), nullptr);
}

TEST(Pfdpack, RefusesWhatTheReaderCouldNotTellApart) {
    TempFolder root;
    struct Case {
        const char* what;
        std::vector<const char*> names;
        int status;
    } cases[] = {
        {"names differing in case", {"a.txt", "A.TXT"}, 1},
        {"names equal in their first 21 bytes",
         {"abcdefghijklmnopqrstu1.x", "abcdefghijklmnopqrstu2.x"},
         1},
        {"extensions equal in their first 3 bytes", {"a.wav1", "a.wav2"}, 1},
        {"a name without a code page 932 form", {"\xE2\x82\xAC.txt"}, 1}, // €
        {"a name that becomes a path in code page 932",
         {"a\xC2\xA5"
          "b.txt"},
         1}, // a¥b
        {"distinct names", {"a.txt", "b.txt"}, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string folder = root.At("case" + std::to_string(n++));
        for (const char* name : c.names) ASSERT_TRUE(WriteFileBytes(folder + "/" + name, name));
        EXPECT_EQ(RunPfdpack(folder), c.status) << c.what;
    }
    EXPECT_EQ(RunPfdpack(root.At("missing")), 1);
    EXPECT_EQ(RunPfdpack(""), 2);
}

// A folder holding a 1 GiB file (a picture's bytes, then a hole) packs in a
// process that could not hold a tenth of it, into an archive that stays a
// hole where the file is one, and reads back; a folder whose files would
// pass 4 GiB is refused before any is read.
TEST(Pfdpack, PacksHugeFilesABlockAtATime) {
    TempFolder root;
    const long long huge = 1LL << 30;
    WriteSparseFile(root.At("src/title.mrl"), "RyMRL head", huge);
    ASSERT_TRUE(WriteFileBytes(root.At("src/small.txt"), "small"));
    WriteSparseFile(root.At("over/a.bin"), "", 3LL << 30);
    WriteSparseFile(root.At("over/b.bin"), "", 2LL << 30);
    const int packed = RunWithAddressLimit(64LL << 20, [&] {
        std::string error;
        return PackFolder(root.At("src"), root.At("DATA.pfd"), &error) ? 0 : 1;
    });
    ASSERT_EQ(packed, 0) << "1: refused, -1: ran out of memory";
    struct stat st;
    ASSERT_EQ(stat(root.At("DATA.pfd").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 4 + 2 * 32 + huge + 5);
    EXPECT_LT(st.st_blocks * 512LL, 64LL << 20);
    CPackFile file;
    FILE* stream = file.Open((root.Path() + "\\DATA\\Title.mrl").c_str());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(file.Size(), static_cast<std::uint32_t>(huge));
    EXPECT_EQ(ReadStream(stream, 10), "RyMRL head");
    ASSERT_EQ(file.Seek(-4, SEEK_END), 0);
    EXPECT_EQ(ReadStream(stream, 4), std::string(4, '\0'));
    stream = file.Open((root.Path() + "\\DATA\\small.txt").c_str());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ReadStream(stream, file.Size()), "small");

    const int refused = RunWithAddressLimit(64LL << 20, [&] {
        std::string error;
        if (PackFolder(root.At("over"), root.At("OVER.pfd"), &error)) return 1;
        return error.find("4 GiB") != std::string::npos ? 0 : 2;
    });
    EXPECT_EQ(refused, 0) << "1: packed, 2: another error, -1: ran out of memory";
    EXPECT_NE(stat(root.At("OVER.pfd").c_str(), &st), 0);
}

} // namespace
