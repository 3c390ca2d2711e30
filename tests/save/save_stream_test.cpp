// The save byte stream against an encoder written in the test from the
// format's own words: sizes, bytes, check bytes, reading without a file.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "save/save_stream.h"
#include "tests/save/save_fixture.h"

namespace {

// Checks CSaveStream in both directions against the separate encoder EncodeStreamFile, using
// repeatable bytes from Pattern. The memory tests write through StreamWrite, compare the bytes,
// then read them back or damage them and look at Error. The file tests show that a write replaces
// the target only through Commit, and that a stream with no file behind it reads zeros.
std::vector<std::uint8_t> Pattern(std::size_t n) {
    std::vector<std::uint8_t> data(n);
    std::uint32_t x = 12345;
    for (auto& b : data) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return data;
}

std::vector<std::uint8_t> StreamWrite(const std::vector<std::uint8_t>& data) {
    CSaveStream stream;
    stream.OpenMemory();
    stream.Write(data.data(), data.size());
    return std::vector<std::uint8_t>(stream.Bytes(), stream.Bytes() + stream.Size());
}

TEST(SaveStreamTest, FileSizesAndBytesFollowTheFormat) {
    // A check byte follows the first 16 data bytes and then each further 256. So 15 bytes get
    // none, 16 get one, 272 get two, and 7256 get 1 + 7240 / 256 = 29, which makes 7285.
    const std::size_t sizes[][2] = {{0, 0},     {15, 15},   {16, 17},     {17, 18},
                                    {272, 274}, {273, 275}, {7256, 7285}, {161920, 162553}};
    for (const auto& c : sizes) {
        std::vector<std::uint8_t> data = Pattern(c[0]);
        std::vector<std::uint8_t> file = StreamWrite(data);
        EXPECT_EQ(file.size(), c[1]) << c[0] << " data bytes";
        EXPECT_EQ(file, EncodeStreamFile(data)) << c[0] << " data bytes";

        CSaveStream reader;
        reader.OpenBytes(file.data(), file.size());
        std::vector<std::uint8_t> back(data.size());
        reader.Read(back.data(), back.size());
        EXPECT_EQ(back, data);
        EXPECT_EQ(reader.Error(), 0);
    }
}

TEST(SaveStreamTest, AChangedByteFailsTheNextCheckByteOnly) {
    const std::vector<std::uint8_t> data = Pattern(7256);
    const std::vector<std::uint8_t> file = EncodeStreamFile(data);
    struct Case {
        const char* What;
        std::size_t At; // file offset flipped
        int Error;
    };
    // The last check byte comes after 16 + 28 * 256 = 7184 data bytes, at file offset 7184 + 28 =
    // 7212, which is 7285 - 72 - 1. The 72 data bytes behind it are covered by no check, so a
    // change there leaves Error at 0.
    const Case cases[] = {
        {"first data byte", 0, 1},
        {"the first check byte", 16, 1},
        {"a data byte in the middle", 4000, 1},
        {"the last data byte before the last check", 7285 - 72 - 2, 1},
        {"the last check byte", 7285 - 72 - 1, 1},
        {"a byte after the last check byte", 7285 - 1, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bad = file;
        bad[c.At] ^= 0x40;
        CSaveStream reader;
        reader.OpenBytes(bad.data(), bad.size());
        std::vector<std::uint8_t> back(data.size());
        reader.Read(back.data(), back.size());
        EXPECT_EQ(reader.Error(), c.Error) << c.What;
    }
}

TEST(SaveStreamTest, WithoutAFileNothingIsWrittenAndZeroIsRead) {
    CSaveStream stream;
    // Forty reads go past the sixteenth byte, where a file would have its first check byte;
    // without a file no check may fail there.
    for (int i = 0; i < 40; ++i) EXPECT_EQ(stream.ReadByte(), 0);
    stream.WriteByte(7);
    EXPECT_EQ(stream.Size(), 0u);
    EXPECT_EQ(stream.Error(), 0);
    EXPECT_EQ(stream.Commit(), 0);
    stream.Close();
    stream.Close();
}

TEST(SaveStreamTest, ReadingPastTheEndDecodesTheEndOfFileByte) {
    std::vector<std::uint8_t> file = EncodeStreamFile(Pattern(40));
    // The cut falls before the first check byte at offset 16, so that check is decoded from past
    // the end and fails.
    file.resize(10);
    CSaveStream reader;
    reader.OpenBytes(file.data(), file.size());
    std::vector<std::uint8_t> back(40);
    reader.Read(back.data(), back.size());
    EXPECT_EQ(reader.Error(), 1);
}

class SaveStreamFileTest : public SaveFolderTest {};

TEST_F(SaveStreamFileTest, CommittedFilesOfTheSameDataAreIdentical) {
    const std::vector<std::uint8_t> data = Pattern(300);
    std::string a = Folder + "/a.dat";
    std::string b = Folder + "/b.dat";
    for (const std::string& path : {a, b}) {
        CSaveStream stream;
        ASSERT_EQ(stream.Open(path.c_str(), 1), 1);
        stream.Write(data.data(), data.size());
        ASSERT_EQ(stream.Commit(), 1);
    }
    EXPECT_EQ(ReadBytes(a), ReadBytes(b));
    EXPECT_EQ(ReadBytes(a), EncodeStreamFile(data));

    CSaveStream reader;
    ASSERT_EQ(reader.Open(a.c_str(), 0), 1);
    // 300 data bytes carry two check bytes, after 16 and after 272.
    EXPECT_EQ(reader.Size(), 302u);
    // A failed Open leaves the reader without a file, so the next read gives 0.
    EXPECT_EQ(reader.Open((Folder + "/missing.dat").c_str(), 0), 0);
    EXPECT_EQ(reader.ReadByte(), 0);
}

TEST_F(SaveStreamFileTest, AnUncommittedWriteLeavesTheOldFile) {
    std::string path = Folder + "/old.dat";
    WriteBytes(path, {1, 2, 3});
    {
        // The inner block ends the stream's life without a Commit, so its destructor runs before
        // the old file is compared.
        CSaveStream stream;
        ASSERT_EQ(stream.Open(path.c_str(), 1), 1);
        stream.Write(Pattern(100).data(), 100);
    }
    EXPECT_EQ(ReadBytes(path), (std::vector<std::uint8_t>{1, 2, 3}));
}

} // namespace
