// Code page 932 backslash paths resolved against real folders.
#include <gtest/gtest.h>

#include <cstdio>

#include "files_fixture.h"
#include "platform/files.h"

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

} // namespace
