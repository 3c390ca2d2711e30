// CWaveReader on real files: plain files through the multimedia I/O and the
// same bytes as pack archive members.
#include "sound/wave_reader.h"

#include "sound_fixtures.h"
#include "tests/game_folder/large_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using fixtures::Chunk;
using fixtures::PcmFormat;
using fixtures::Riff;

std::vector<std::uint8_t> Bytes(int n, int seed) {
    std::vector<std::uint8_t> out;
    // Seven is odd, so the pattern runs through 256 different values before it repeats, and a byte
    // dropped or shifted shows up in a comparison. Bytes(40, 3) starts 3, 10, 17.
    for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>((i * 7 + seed) & 0xFF));
    return out;
}

class WaveReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fixtures::MakeTempDir();
        ASSERT_FALSE(dir.empty());
        std::filesystem::create_directory(dir + "/SOUND");
    }
    void TearDown() override { fixtures::RemoveTree(dir); }
    // Puts the file as SOUND/<name>.wav, or as the member of SOUND.pfd.
    std::string Place(const std::string& name, const std::vector<std::uint8_t>& file, bool packed) {
        if (packed)
            fixtures::WritePack(dir + "/SOUND.pfd", {{name, "wav", file}});
        else
            fixtures::WriteFile(dir + "/SOUND/" + name + ".wav", file);
        return dir + "\\SOUND\\" + name + ".wav";
    }
    // Everything the reader delivers, read in small odd blocks.
    static std::vector<std::uint8_t> ReadAll(CWaveReader& r) {
        std::vector<std::uint8_t> out;
        for (;;) {
            BYTE block[7];
            DWORD got = 99;
            EXPECT_EQ(r.Read(block, sizeof block, &got), S_OK);
            // The end of the data is S_OK with a count of 0, not an error. With 7-byte blocks, 40
            // bytes arrive as five full blocks, one of 5 bytes and then the empty one.
            if (got == 0) break;
            out.insert(out.end(), block, block + got);
        }
        return out;
    }
    std::string dir;
};

TEST_F(WaveReaderTest, HeadersAreParsedOrRejectedTheSameWayPlainAndPacked) {
    const auto samples = Bytes(40, 3);
    auto fmt = PcmFormat(2, 22050, 16);
    auto fmt18 = fmt;
    // Two zero bytes extend the 16-byte PCM format to 18: the cbSize field of WAVEFORMATEX,
    // holding 0.
    fmt18.push_back(0);
    fmt18.push_back(0);
    auto nonPcm = fmt;
    // Byte 0 is the low byte of the format tag, where 1 means PCM. The bytes appended below are a
    // cbSize of 2 and two bytes of extra data.
    nonPcm[0] = 2;
    nonPcm.insert(nonPcm.end(), {2, 0, 0xAA, 0xBB});
    auto align0 = fmt;
    // Bytes 12 and 13 are the block align, 4 for 16-bit stereo, so clearing the low byte makes it
    // 0.
    align0[12] = 0;
    auto threeChannels = PcmFormat(3, 22050, 16);
    auto bits24 = PcmFormat(2, 22050, 24);
    auto rate0 = PcmFormat(2, 0, 16);
    auto mono8 = PcmFormat(1, 11025, 8);
    std::vector<std::uint8_t> fourteen(fmt.begin(), fmt.begin() + 14);
    std::vector<std::uint8_t> longData = fixtures::Riff("WAVE", {{"fmt ", fmt}});
    {
        // A "data" chunk that claims 1000 bytes where the file holds 40.
        Chunk data{"data", samples, 1000};
        longData = Riff("WAVE", {{"fmt ", fmt}, data});
    }
    // One wave with the result Open must give and the size GetSize must report after it, 0 where
    // Open fails. The chunk name goes with the form type: "fmt " in "WAVE" and "FMT " in "PCMW"
    // open, the crossed pairs do not. The 3-byte "LIST" chunk needs a pad byte, since RIFF chunks
    // start at even offsets, and "data" is missed if the pad is not skipped.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        HRESULT result;
        DWORD size;
    } cases[] = {
        {"plain wav", Riff("WAVE", {{"fmt ", fmt}, {"data", samples}}), S_OK, 40},
        {"ryw", Riff("PCMW", {{"FMT ", fmt}, {"data", samples}}), S_OK, 40},
        {"8-bit mono", Riff("WAVE", {{"fmt ", mono8}, {"data", samples}}), S_OK, 40},
        {"WAVE with FMT", Riff("WAVE", {{"FMT ", fmt}, {"data", samples}}), E_FAIL, 0},
        {"PCMW with fmt", Riff("PCMW", {{"fmt ", fmt}, {"data", samples}}), E_FAIL, 0},
        {"14-byte format", Riff("WAVE", {{"fmt ", fourteen}, {"data", samples}}), E_FAIL, 0},
        {"18-byte PCM format", Riff("WAVE", {{"fmt ", fmt18}, {"data", samples}}), S_OK, 40},
        {"non-PCM with extra", Riff("WAVE", {{"fmt ", nonPcm}, {"data", samples}}), E_FAIL, 0},
        {"block align 0", Riff("WAVE", {{"fmt ", align0}, {"data", samples}}), E_FAIL, 0},
        {"3 channels", Riff("WAVE", {{"fmt ", threeChannels}, {"data", samples}}), E_FAIL, 0},
        {"24 bits", Riff("WAVE", {{"fmt ", bits24}, {"data", samples}}), E_FAIL, 0},
        {"rate 0", Riff("WAVE", {{"fmt ", rate0}, {"data", samples}}), E_FAIL, 0},
        {"odd chunk before data",
         Riff("WAVE", {{"fmt ", fmt}, {"LIST", {1, 2, 3}}, {"data", samples}}), S_OK, 40},
        {"no data chunk", Riff("WAVE", {{"fmt ", fmt}}), E_FAIL, 0},
        {"empty data chunk", Riff("WAVE", {{"fmt ", fmt}, {"data", {}}}), S_OK, 0},
        {"data beyond the file", longData, S_OK, 40},
        {"RIFX",
         [&] {
             auto f = Riff("WAVE", {{"fmt ", fmt}, {"data", samples}});
             f[3] = 'X';
             return f;
         }(),
         E_FAIL, 0},
        {"header only", {'R', 'I', 'F', 'F', 4, 0, 0, 0}, E_FAIL, 0},
        // 20 bytes: a chunk claiming 0xFFFF1000 bytes, whose end lies past
        // any 32-bit offset.
        {"a chunk past every offset",
         {'R', 'I', 'F', 'F', 28,  0,   0,    0,    'W',  'A',
          'V', 'E', 'j', 'u', 'n', 'k', 0x00, 0x10, 0xFF, 0xFF},
         E_FAIL,
         0},
        {"empty file", {}, E_FAIL, 0},
    };
    for (const Case& c : cases) {
        for (bool packed : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (packed ? " (packed)" : " (plain)"));
            // Both forms are cleared first because a plain file wins over a pack member: w.wav
            // left from the plain pass would be read in the packed one. Removing a file that is
            // not there is no error.
            std::filesystem::remove(dir + "/SOUND.pfd");
            std::filesystem::remove(dir + "/SOUND/w.wav");
            std::string path = Place("w", c.file, packed);
            CWaveReader r;
            EXPECT_EQ(r.Open(path.c_str()), c.result);
            EXPECT_EQ(r.GetSize(), c.size);
            if (c.result == S_OK) {
                ASSERT_NE(r.format, nullptr);
                // The 16-byte format has no cbSize field, so the reader itself must leave 0 there.
                EXPECT_EQ(r.format->cbSize, 0);
                std::vector<std::uint8_t> expected(samples.begin(), samples.begin() + c.size);
                EXPECT_EQ(ReadAll(r), expected);
            } else {
                // After a failed Open the reader is as good as unopened: no format, and Read and
                // Rewind answer CO_E_NOTINITIALIZED.
                EXPECT_EQ(r.format, nullptr);
                BYTE b[4];
                DWORD got;
                EXPECT_EQ(r.Read(b, 4, &got), CO_E_NOTINITIALIZED);
                EXPECT_EQ(r.Rewind(), CO_E_NOTINITIALIZED);
            }
        }
    }
}

TEST_F(WaveReaderTest, ReadsStopAtTheDataChunkRewindAndCloseKeepTheFormat) {
    const auto samples = Bytes(10000, 11); // more than one I/O buffer
    // The chunks after the first "data" are bait: a reader that ran past its 10000 bytes, or took
    // the second "data", would deliver something other than samples.
    auto file = Riff("WAVE", {{"fmt ", PcmFormat(1, 8000, 8)},
                              {"data", samples},
                              {"cue ", Bytes(64, 1)},
                              {"data", Bytes(32, 2)}});
    for (bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "packed" : "plain");
        std::filesystem::remove(dir + "/SOUND.pfd");
        std::filesystem::remove(dir + "/SOUND/w.wav");
        std::string path = Place("w", file, packed);
        CWaveReader r;
        ASSERT_EQ(r.Open(path.c_str()), S_OK);
        EXPECT_EQ(ReadAll(r), samples);
        BYTE b[4];
        DWORD got = 99;
        EXPECT_EQ(r.Read(b, 4, &got), S_OK);
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(r.Read(nullptr, 4, &got), E_INVALIDARG);
        EXPECT_EQ(r.Read(b, 4, nullptr), E_INVALIDARG);
        ASSERT_EQ(r.Rewind(), S_OK);
        EXPECT_EQ(ReadAll(r), samples);
        // Close gives up the data but not the description: size and format still answer, while
        // Read reports CO_E_NOTINITIALIZED.
        EXPECT_EQ(r.Close(), S_OK);
        EXPECT_EQ(r.GetSize(), 10000u);
        ASSERT_NE(r.format, nullptr);
        EXPECT_EQ(r.format->nSamplesPerSec, 8000u);
        EXPECT_EQ(r.Read(b, 4, &got), CO_E_NOTINITIALIZED);
    }
}

// A wave whose RIFF chunk claims nearly 4 GiB, its "fmt " chunk first and
// its "data" chunk a gigabyte further on, past zeros: a hole of a 3 GiB
// file, or 32 MiB written out. Plain and packed it opens as a small one
// does, the zeros passed over, not walked eight bytes at a time (nor, in an
// archive, tried at every offset), and without reading the hole.
TEST_F(WaveReaderTest, ChunksFarPastZerosAreFound) {
    auto head = Riff("WAVE", {{"fmt ", PcmFormat(1, 22050, 8)}});
    // Bytes 4 to 7 are the RIFF size, low byte first, so this writes 0xFFFFFFF0.
    for (int i = 0; i < 4; ++i) head[4 + i] = i == 0 ? 0xF0 : 0xFF;
    const std::vector<std::uint8_t> data = {'d', 'a', 't', 'a', 4, 0, 0, 0, 'a', 'b', 'c', 'd'};
    struct Case {
        const char* what;
        long long at;   // where the "data" chunk lies in the wave
        long long size; // of the wave
        bool dense;     // the zeros written out instead of a hole
    } cases[] = {
        // The zero chunks from the end of "fmt " (36) on are eight bytes each:
        // "data" lies where one of them would begin.
        {"a hole", (1LL << 30) + 4, 3LL << 30, false},
        {"zeros", (32LL << 20) + 4, 40LL << 20, true},
    };
    for (const Case& c : cases)
        for (bool packed : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (packed ? " (packed)" : " (plain)"));
            std::filesystem::remove(dir + "/SOUND.pfd");
            std::filesystem::remove(dir + "/SOUND/w.wav");
            std::string file = packed ? dir + "/SOUND.pfd" : dir + "/SOUND/w.wav";
            std::string start;
            if (packed) {
                // The pack is laid out by hand in front of the wave: 36 bytes with a leading 1,
                // the name at 4, the extension at 25, the wave's offset at 28 and its size at 32.
                // The offset is 36 because the wave follows directly. 3 GiB fits the size field
                // only as an unsigned 32-bit number.
                start.assign(36, '\0');
                start[0] = 1;
                start.replace(4, 1, "w");
                start.replace(25, 3, "wav");
                const std::uint32_t offset = 36, size = static_cast<std::uint32_t>(c.size);
                std::memcpy(&start[28], &offset, 4);
                std::memcpy(&start[32], &size, 4);
            }
            const long long base = static_cast<long long>(start.size());
            start.append(head.begin(), head.end());
            // For the dense case the zeros up to "data" become part of the content passed on;
            // otherwise WriteSparseFile gets just the headers and the full length.
            if (c.dense) start.resize(static_cast<std::size_t>(base + c.at), '\0');
            WriteSparseFile(file, start, base + c.size);
            // Opened with r+b, which keeps the contents; a mode with w would truncate the file
            // just made.
            FILE* f = std::fopen(file.c_str(), "r+b");
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(fseeko(f, static_cast<off_t>(base + c.at), SEEK_SET), 0);
            std::fwrite(data.data(), 1, data.size(), f);
            std::fclose(f);

            // Taken after the file is built, so that the difference below counts what Open and
            // ReadAll read. The limit is 4 MiB, against a hole of about 1 GiB before "data"; the
            // written-out zeros have no limit.
            const long long before = ProcessBytesRead();
            CWaveReader r;
            ASSERT_EQ(r.Open((dir + "\\SOUND\\W.WAV").c_str()), S_OK);
            EXPECT_EQ(r.GetSize(), 4u);
            EXPECT_EQ(ReadAll(r), (std::vector<std::uint8_t>{'a', 'b', 'c', 'd'}));
            if (!c.dense) {
                EXPECT_LT(ProcessBytesRead() - before, 4 << 20);
            }
        }
}

TEST_F(WaveReaderTest, PlainFileWinsOverPackMemberAndNamesResolveWithoutCase) {
    // The sizes tell the sources apart: 20 bytes can only come from the plain se01, 30 from the
    // pack. The pack's own se01 must stay hidden.
    auto plain = Riff("WAVE", {{"fmt ", PcmFormat(1, 8000, 8)}, {"data", Bytes(20, 1)}});
    auto packed = Riff("WAVE", {{"fmt ", PcmFormat(1, 8000, 8)}, {"data", Bytes(30, 2)}});
    fixtures::WriteFile(dir + "/SOUND/se01.wav", plain);
    fixtures::WritePack(dir + "/SOUND.pfd", {{"se01", "wav", packed}, {"SE02", "WAV", packed}});
    struct Case {
        std::string name;
        DWORD size;
    } cases[] = {
        {"se01.wav", 20}, {"SE01.WAV", 20}, {"se02.wav", 30}, {"Se02.Wav", 30}, {"se03.wav", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CWaveReader r;
        std::string path = dir + "\\SOUND\\" + c.name;
        // Size 0 marks the name that exists in neither place, so there Open must fail.
        EXPECT_EQ(SUCCEEDED(r.Open(path.c_str())), c.size != 0);
        EXPECT_EQ(r.GetSize(), c.size);
    }
    // A reader opened again frees the old format and takes the new file's.
    CWaveReader r;
    ASSERT_EQ(r.Open((dir + "\\SOUND\\se01.wav").c_str()), S_OK);
    // There is no Close in between: the second Open has to replace the first file by itself.
    ASSERT_EQ(r.Open((dir + "\\SOUND\\se02.wav").c_str()), S_OK);
    EXPECT_EQ(r.GetSize(), 30u);
}

} // namespace
