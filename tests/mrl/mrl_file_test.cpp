// CMrlImage::Load on real files: a plain file found case-insensitively, a
// member of the folder's pack archive (the body ends at the member's end, not
// the archive's), files of gigabytes that hold a picture at their start, and
// the files it must refuse.
#include "graphics/mrl_encoder.h"
#include "graphics/mrl_image.h"
#include "tests/game_folder/large_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

class MrlFile : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/brivalte-mrl-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_EQ(mkdir((dir + "/BMP").c_str(), 0755), 0);
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    void Write(const std::string& name, const std::vector<BYTE>& bytes) {
        FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (!bytes.empty()) {
            ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        }
        std::fclose(f);
    }

    std::string dir;
};

std::vector<BYTE> Sample(DWORD width, DWORD height, int palette, int alpha) {
    std::vector<BYTE> rgba(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = BYTE(i * 37 / 5 % 7 * 40);
    std::vector<BYTE> file;
    EncodeMrl(rgba.data(), width, height, palette, alpha, file);
    return file;
}

void ExpectSameImage(const CMrlImage& a, const CMrlImage& b) {
    ASSERT_NE(a.Rgb, nullptr);
    ASSERT_NE(b.Rgb, nullptr);
    ASSERT_EQ(std::memcmp(&a.Header, &b.Header, sizeof(MrlHeader)), 0);
    const std::size_t pixels = std::size_t(a.Header.width) * a.Header.height;
    EXPECT_EQ(std::memcmp(a.Rgb, b.Rgb, pixels * 3), 0);
    ASSERT_EQ(a.HasAlpha, b.HasAlpha);
    if (a.HasAlpha) {
        EXPECT_EQ(std::memcmp(a.Alpha, b.Alpha, pixels), 0);
    }
}

TEST_F(MrlFile, LoadsAPlainFileByItsEnginePath) {
    const std::vector<BYTE> bytes = Sample(40, 30, 1, 1);
    Write("BMP/bg01.mrl", bytes);
    CMrlImage fromFile, fromMemory;
    // The engine's path: backslashes, any letter case.
    ASSERT_EQ(fromFile.Load((dir + "\\bmp\\BG01.MRL").c_str()), S_OK);
    ASSERT_EQ(fromMemory.LoadFromMemory(bytes.data(), bytes.size()), S_OK);
    ExpectSameImage(fromFile, fromMemory);
    EXPECT_EQ(fromFile.Work, nullptr);
}

TEST_F(MrlFile, LoadsAnArchiveMemberUpToItsEnd) {
    // A 2 x 1 picture whose body 05 03 leaves the output short: bytes after
    // the member would change the picture if they were read as body.
    std::vector<BYTE> body = {0x05, 0x03};
    std::vector<BYTE> member;
    MrlBuildFile(0, 3, 2, 1, nullptr, body.data(), body.size(), member);
    std::vector<BYTE> archive(4 + 32, 0);
    archive[0] = 1;
    std::memcpy(&archive[4], "Chara01", 7);
    std::memcpy(&archive[4 + 21], "MRL", 3);
    const std::uint32_t offset = std::uint32_t(archive.size()), size = std::uint32_t(member.size());
    std::memcpy(&archive[4 + 24], &offset, 4);
    std::memcpy(&archive[4 + 28], &size, 4);
    archive.insert(archive.end(), member.begin(), member.end());
    for (int i = 0; i < 64; ++i) archive.push_back(BYTE(0x40 + i));
    Write("BMP.pfd", archive);

    CMrlImage image;
    ASSERT_EQ(image.Load((dir + "\\BMP\\chara01.mrl").c_str()), S_OK);
    const BYTE expected[] = {6, 6, 5, 6, 6, 6}; // as the decoder table's short body
    EXPECT_EQ(std::memcmp(image.Rgb, expected, sizeof(expected)), 0);
}

TEST_F(MrlFile, RefusesMissingAndBrokenFiles) {
    std::vector<BYTE> badMagic = Sample(4, 4, 0, 0);
    badMagic[2] = 'X';
    std::vector<BYTE> shortPalette = Sample(4, 4, 1, 0);
    shortPalette.resize(1047);
    std::vector<BYTE> hugeSize = Sample(4, 4, 0, 1);
    hugeSize[19] = 0x40; // width 0x40000004
    Write("BMP/magic.mrl", badMagic);
    Write("BMP/palette.mrl", shortPalette);
    Write("BMP/huge.mrl", hugeSize);
    // 24 bytes claiming 16384 x 16384: refused before the memory is taken.
    std::vector<BYTE> claim = Sample(4, 4, 0, 0);
    claim.resize(24);
    claim[16] = claim[20] = 0x00;
    claim[17] = claim[21] = 0x40;
    Write("BMP/claim.mrl", claim);
    Write("BMP/empty.mrl", {});
    std::vector<BYTE> header = Sample(4, 4, 0, 0);
    header.resize(20);
    Write("BMP/header.mrl", header);
    const char* names[] = {"magic", "palette", "huge", "claim", "empty", "header", "missing"};
    CMrlImage image;
    for (const char* name : names) {
        const std::vector<BYTE> good = Sample(3, 3, 0, 1);
        ASSERT_EQ(image.LoadFromMemory(good.data(), good.size()), S_OK);
        EXPECT_EQ(image.Load((dir + "\\BMP\\" + name + ".mrl").c_str()), E_FAIL) << name;
        EXPECT_EQ(image.Rgb, nullptr) << name;
        EXPECT_EQ(image.Alpha, nullptr) << name;
        EXPECT_EQ(image.HasAlpha, 0) << name;
    }
    EXPECT_EQ(image.Load(nullptr), E_FAIL);
}

// A full-screen picture followed by gigabytes of zeros, as a plain file and
// as the only member of a 4 GiB archive, both holes on disk: the body past
// what the picture can use is not read, so the picture loads as the small
// file does in a process that could not map a tenth of the file. A file
// beyond any 32-bit size is refused as a broken one.
TEST_F(MrlFile, AHugeFileLoadsItsPictureFromItsStart) {
    const std::vector<BYTE> bytes = Sample(800, 600, 0, 1);
    const std::string picture(bytes.begin(), bytes.end());
    const long long huge = 0xF0000000LL; // 3.75 GiB
    WriteSparseFile(dir + "/BMP/title.mrl", picture, huge);
    std::string archive(4 + 32, '\0');
    archive[0] = 1;
    std::memcpy(&archive[4], "Title", 5);
    std::memcpy(&archive[4 + 21], "MRL", 3);
    const std::uint32_t offset = 36, size = std::uint32_t(huge);
    std::memcpy(&archive[4 + 24], &offset, 4);
    std::memcpy(&archive[4 + 28], &size, 4);
    WriteSparseFile(dir + "/PACK.pfd", archive + picture, offset + huge);
    WriteSparseFile(dir + "/BMP/beyond.mrl", picture, (5LL << 30));

    for (const char* request : {"\\BMP\\TITLE.mrl", "\\PACK\\title.mrl"}) {
        const std::string path = dir + request;
        const int result = RunWithAddressLimit(512LL << 20, [&] {
            CMrlImage expected, image;
            if (expected.LoadFromMemory(bytes.data(), bytes.size()) != S_OK) return 3;
            const long long before = ProcessBytesRead();
            if (image.Load(path.c_str()) != S_OK) return 1;
            if (ProcessBytesRead() - before > (64LL << 20)) return 4;
            const std::size_t pixels = 800 * 600;
            return std::memcmp(&image.Header, &expected.Header, sizeof(MrlHeader)) == 0 &&
                           std::memcmp(image.Rgb, expected.Rgb, pixels * 3) == 0 &&
                           std::memcmp(image.Alpha, expected.Alpha, pixels) == 0
                       ? 0
                       : 2;
        });
        EXPECT_EQ(result, 0) << request << " (1: not loaded, 2: another picture, 4: read whole)";
    }
    CMrlImage image;
    EXPECT_EQ(image.Load((dir + "\\BMP\\beyond.mrl").c_str()), E_FAIL);
    EXPECT_EQ(image.Rgb, nullptr);
}

} // namespace
