// Code page 932 backslash paths resolved against real folders, on a root the
// host spells without code page 932, and the kinds of file that open.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

#include "files_fixture.h"
#include "platform/files.h"
#include "platform/win32.h"

namespace {

struct ResolveCase {
    const char* what;
    const char* request;  // code page 932, relative to the temporary folder
    const char* expected; // host path relative to it; nullptr: not resolved
};

TEST(Paths, ResolveTable) {
    TempFolder root;
    ASSERT_TRUE(WriteFileBytes(root.At("system/SYSTEM.DAT"), "layout"));
    ASSERT_TRUE(WriteFileBytes(root.At("Data/a.txt"), "lower"));
    ASSERT_TRUE(WriteFileBytes(root.At("Data/A.TXT"), "upper"));
    ASSERT_TRUE(WriteFileBytes(root.At("\xE8\xA1\xA8/x.txt"), "kanji folder")); // 表/
    ASSERT_TRUE(WriteFileBytes(root.At("\xE3\x82\xBD.Bin"), "kanji file"));     // ソ.Bin
    const ResolveCase cases[] = {
        {"case differs in every component", "SYSTEM\\System.Dat", "system/SYSTEM.DAT"},
        {"forward slashes too", "System/system.dat", "system/SYSTEM.DAT"},
        {"an exact match wins over a case twin", "Data\\a.txt", "Data/a.txt"},
        {"the other exact match", "Data\\A.TXT", "Data/A.TXT"},
        {"a case clash takes the first in byte order", "DATA\\a.Txt", "Data/A.TXT"},
        {"trail byte 0x5C does not split a folder", "\x95\x5C\\X.TXT", "\xE8\xA1\xA8/x.txt"},
        {"trail byte 0x5C does not split a file", "\x83\x5C.bin", "\xE3\x82\xBD.Bin"},
        {"a missing file keeps its name", "system\\New.Sav", "system/New.Sav"},
        {"a missing folder fails", "nothing\\SYSTEM.DAT", nullptr},
        {"a file is no folder", "system\\system.dat\\x", nullptr},
        {"bytes without a character fail", "system\\\x85\x40", nullptr},
    };
    for (const ResolveCase& c : cases) {
        std::string request = root.Path() + "\\" + c.request;
        std::string host;
        int ok = ResolvePath(request.c_str(), &host);
        if (!c.expected) {
            EXPECT_EQ(ok, 0) << c.what << " -> " << host;
            continue;
        }
        EXPECT_EQ(ok, 1) << c.what;
        EXPECT_EQ(host, root.At(c.expected)) << c.what;
    }
}

TEST(Paths, OpenReadsWritesAndRefusesFolders) {
    TempFolder root;
    ASSERT_TRUE(WriteFileBytes(root.At("Save/Save00.dat"), "system data"));
    std::string base = root.Path();

    FILE* f = FileOpen((base + "\\SAVE\\SAVE00.DAT").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ReadStream(f, 100), "system data");
    std::fclose(f);

    // A folder does not open as a file, as on Windows.
    EXPECT_EQ(FileOpen((base + "\\save").c_str(), "rb"), nullptr);
    EXPECT_EQ(FileOpen((base + "\\none\\x.dat").c_str(), "wb"), nullptr);

    // A new file goes into the existing folder under the name given, and is
    // found at once in another letter case, though the folder was listed
    // before it was made.
    f = FileOpen((base + "\\save\\Save01.dat").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("slot 1", f);
    std::fclose(f);
    f = FileOpen((base + "\\SAVE\\save01.DAT").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ReadStream(f, 100), "slot 1");
    std::fclose(f);
    std::string host;
    ASSERT_TRUE(ResolvePath((base + "\\save\\SAVE01.DAT").c_str(), &host));
    EXPECT_EQ(host, root.At("Save/Save01.dat"));
}

TEST(Paths, ACaseClashIsReportedOnce) {
    TempFolder root;
    ASSERT_TRUE(WriteFileBytes(root.At("bmp/BG01.mrl"), "1"));
    ASSERT_TRUE(WriteFileBytes(root.At("bmp/bg01.MRL"), "2"));
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        std::string host;
        ASSERT_TRUE(ResolvePath((root.Path() + "\\BMP\\Bg01.Mrl").c_str(), &host));
        EXPECT_EQ(host, root.At("bmp/BG01.mrl"));
    }
    std::string err = testing::internal::GetCapturedStderr();
    std::size_t first = err.find("BG01.mrl");
    ASSERT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "reported more than once:\n" << err;
}

// An installation folder with characters code page 932 lacks, as the
// registry hands it to the engine (its UTF-8 bytes): the engine's paths on it
// reach the file system with that beginning unchanged, and the components
// the engine adds are still code page 932 and still matched in any case.
TEST(Paths, ARootWithoutACodePage932FormStaysAsTheHostSpellsIt) {
    TempFolder root;
    const std::string game = root.At("jos\xC3\xA9/games");                   // josé
    ASSERT_TRUE(WriteFileBytes(game + "/SYSTEM/\xE8\xA1\xA8.dat", "table")); // 表.dat
    ASSERT_TRUE(WriteFileBytes(root.At("registry.reg"),
                               "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Kesto\\Brivalte\\Install]\n"
                               "\"Root\"=\"" +
                                   game + "\"\n"));
    setenv("BRIVALTE_REGISTRY", root.At("registry.reg").c_str(), 1);
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Kesto\\Brivalte\\Install",
                                           0, KEY_READ, &key));
    char value[512] = {};
    DWORD size = sizeof value;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Root", nullptr, nullptr,
                                              reinterpret_cast<BYTE*>(value), &size));
    RegCloseKey(key);
    unsetenv("BRIVALTE_REGISTRY");

    FILE* f = FileOpen((std::string(value) + "\\system\\\x95\x5C.DAT").c_str(), "rb");
    ASSERT_NE(f, nullptr) << value;
    EXPECT_EQ(ReadStream(f, 100), "table");
    std::fclose(f);
    std::string host;
    ASSERT_TRUE(ResolvePath((std::string(value) + "\\SYSTEM\\New.sav").c_str(), &host));
    EXPECT_EQ(host, game + "/SYSTEM/New.sav");
}

// Only regular files open: a FIFO would block the open until a writer came,
// and a device is no data file.
TEST(Paths, OnlyRegularFilesOpen) {
    TempFolder root;
    ASSERT_EQ(0, mkfifo(root.At("music.ogg").c_str(), 0600));
    for (const char* mode : {"rb", "wb", "r+b", "ab"}) {
        errno = 0;
        EXPECT_EQ(FileOpen((root.Path() + "\\MUSIC.OGG").c_str(), mode), nullptr) << mode;
        EXPECT_NE(errno, 0) << mode;
    }
    EXPECT_EQ(FileOpen("/dev/null", "rb"), nullptr);
    EXPECT_EQ(FileOpen("/dev/zero", "wb"), nullptr);

    // "wb" truncates a regular file, "ab" appends to it.
    ASSERT_TRUE(WriteFileBytes(root.At("save.dat"), "old content"));
    FILE* f = FileOpen((root.Path() + "\\SAVE.DAT").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("new", f);
    std::fclose(f);
    f = FileOpen((root.Path() + "\\save.dat").c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fputs("+", f);
    std::fclose(f);
    f = FileOpen((root.Path() + "\\save.dat").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ReadStream(f, 100), "new+");
    std::fclose(f);
}

} // namespace
