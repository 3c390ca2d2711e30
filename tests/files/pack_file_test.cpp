// CPackFile over real plain files and archives built by the pack writer.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstring>

#include "files_fixture.h"
#include "shell/pack_file.h"
#include "tests/game_folder/large_files.h"
#include "tools/pfdpack/pfd_writer.h"

namespace {

std::string Archive(const std::vector<PackMember>& members) {
    std::string bytes, error;
    EXPECT_TRUE(BuildPackArchive(members, &bytes, &error)) << error;
    return bytes;
}

void PutU32At(std::string* bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The archives of one game folder, made once for the whole table.
class PackFixture : public testing::Test {
protected:
    TempFolder root;

    void SetUp() override {
        // A plain file beside a member of the same name.
        ASSERT_TRUE(WriteFileBytes(root.At("BMP/plain.txt"), "plain file"));
        ASSERT_TRUE(WriteFileBytes(root.At("BMP.pfd"),
                                   Archive({{"plain", "txt", "member of BMP"},
                                            {"bg01", "mrl", "bg01 lower"},
                                            {"BG02", "MRL", "bg02 upper"},
                                            {"abcdefghijklmnopqrstu", "txt", "21 bytes, no NUL"},
                                            {"voice", "wav", "voice wav"},
                                            {"\x95\x5C", "mrl", "kanji with trail 5C"},
                                            {"dup", "dat", "first dup"},
                                            {"dup", "dat", "second dup"}})));
        ASSERT_TRUE(WriteFileBytes(root.At("BMP1.pfd"), Archive({{"second", "dat", "from BMP1"}})));
        // BMP2.pfd is missing: BMP3.pfd is never read.
        ASSERT_TRUE(WriteFileBytes(root.At("BMP3.pfd"), Archive({{"third", "dat", "from BMP3"}})));

        // SOUND.pfd is missing: SOUND1.pfd is never read.
        ASSERT_TRUE(WriteFileBytes(root.At("SOUND1.pfd"), Archive({{"se01", "wav", "se01"}})));

        // An entry pointing past the end of its archive, then a good one in
        // the next archive.
        std::string bad = Archive({{"past", "bin", "0123456789"}});
        PutU32At(&bad, 4 + 24, 4 + 32 + 5); // offset: the data would end 5 bytes beyond
        ASSERT_TRUE(WriteFileBytes(root.At("BAD.pfd"), bad));
        std::string oversize = Archive({{"big", "bin", "0123456789"}});
        PutU32At(&oversize, 4 + 28, 0xFFFFFFF0u); // size
        ASSERT_TRUE(WriteFileBytes(root.At("BAD1.pfd"), oversize));
        ASSERT_TRUE(WriteFileBytes(root.At("BAD2.pfd"), Archive({{"past", "bin", "good past"}})));

        // An absurd entry count over one real entry (a damaged archive); a
        // count that cannot be read; an empty archive; then the member.
        std::string huge = Archive({{"one", "txt", "only entry"}});
        PutU32At(&huge, 0, 0xFFFFFFFFu);
        ASSERT_TRUE(WriteFileBytes(root.At("HUGE.pfd"), huge));
        ASSERT_TRUE(WriteFileBytes(root.At("HUGE1.pfd"), std::string("\x02\x00", 2)));
        ASSERT_TRUE(WriteFileBytes(root.At("HUGE2.pfd"), Archive({})));
        ASSERT_TRUE(
            WriteFileBytes(root.At("HUGE3.pfd"), Archive({{"later", "txt", "after them"}})));
    }

    std::string Request(const char* relative) { return root.Path() + "\\" + relative; }
};

struct OpenCase {
    const char* what;
    const char* request;
    const char* content; // nullptr: not found
};

TEST_F(PackFixture, OpenTable) {
    const OpenCase cases[] = {
        {"a plain file wins over a member", "BMP\\plain.txt", "plain file"},
        {"upper-case request finds a lower-case entry", "BMP\\BG01.MRL", "bg01 lower"},
        {"lower-case request finds an upper-case entry", "bmp\\bg02.mrl", "bg02 upper"},
        {"a 21-byte name without NUL matches", "BMP\\abcdefghijklmnopqrstu.txt",
         "21 bytes, no NUL"},
        {"a longer name matches its 21-byte start", "BMP\\ABCDEFGHIJKLMNOPQRSTUVWXY.TXT",
         "21 bytes, no NUL"},
        {"a 20-byte request is no match for a 21-byte name", "BMP\\abcdefghijklmnopqrst.txt",
         nullptr},
        {"\"wa\" does not match \"wav\"", "BMP\\voice.wa", nullptr},
        {"an extension matches on its first three bytes", "BMP\\voice.wave", "voice wav"},
        {"a name with trail byte 0x5C", "BMP\\\x95\x5C.mrl", "kanji with trail 5C"},
        {"the first of two equal entries wins", "BMP\\dup.dat", "first dup"},
        {"the second archive is searched", "BMP\\second.dat", "from BMP1"},
        {"a missing archive ends the search", "BMP\\third.dat", nullptr},
        {"no SOUND.pfd: SOUND1.pfd is not tried", "SOUND\\se01.wav", nullptr},
        {"entries past the archive's end are no match", "BAD\\big.bin", nullptr},
        {"a later archive holds the good entry", "BAD\\past.bin", "good past"},
        {"a count whose directory cannot fit in the file: the archive is damaged", "HUGE\\one.txt",
         nullptr},
        {"an absurd count, a short count and an empty archive are passed", "HUGE\\later.txt",
         "after them"},
        {"not anywhere", "HUGE\\nothing.txt", nullptr},
        {"a path without a folder has no archives", "", nullptr},
    };
    for (const OpenCase& c : cases) {
        CPackFile file;
        std::string request = c.request[0] ? Request(c.request) : std::string("bg01.mrl");
        FILE* stream = file.Open(request.c_str());
        if (!c.content) {
            EXPECT_EQ(stream, nullptr) << c.what;
            EXPECT_EQ(file.AtEnd(), -1) << c.what;
            continue;
        }
        ASSERT_NE(stream, nullptr) << c.what;
        EXPECT_EQ(file.Position(), 0u) << c.what;
        EXPECT_EQ(file.Size(), std::strlen(c.content)) << c.what;
        // Whole-file readers read Size() bytes straight from the stream.
        EXPECT_EQ(ReadStream(stream, file.Size()), c.content) << c.what;
    }
}

// A member in the middle of an archive, so reads that ran past it would show
// the neighbours' bytes.
class ReadFixture : public testing::Test {
protected:
    TempFolder root;
    CPackFile file;
    std::string data148;

    void SetUp() override {
        for (int i = 0; i < 148; ++i) data148 += static_cast<char>('A' + i % 26);
        ASSERT_TRUE(WriteFileBytes(root.At("DATA.pfd"),
                                   Archive({{"before", "bin", "BEFORE"},
                                            {"m26", "bin", "abcdefghijklmnopqrstuvwxyz"},
                                            {"m148", "bin", data148},
                                            {"after", "bin", "AFTER"}})));
    }
    void OpenMember(const char* name) {
        ASSERT_NE(file.Open((root.Path() + "\\DATA\\" + name).c_str()), nullptr);
    }
};

TEST_F(ReadFixture, ARecordCutByTheEndCountsAndEndsTheMember) {
    OpenMember("m26.bin");
    ASSERT_EQ(file.Seek(16, SEEK_SET), 0);
    char record[16];
    std::memset(record, '#', sizeof record);
    EXPECT_EQ(file.Read(record, 16, 1), 1);
    EXPECT_EQ(std::string(record, 16), std::string("qrstuvwxyz######"));
    EXPECT_EQ(file.Position(), file.Size());
    EXPECT_EQ(file.AtEnd(), -1);
    EXPECT_EQ(file.Read(record, 16, 1), 0);
}

TEST_F(ReadFixture, ReadCountsWholeAndCutItems) {
    struct Case {
        std::uint32_t from, itemSize;
        int count, items;
        const char* bytes;
    } cases[] = {
        {0, 4, 2, 2, "abcdefgh"},
        {20, 4, 10, 2, "uvwxyz"}, // one whole item, one cut item
        {24, 4, 10, 1, "yz"},     // only a cut item
        {0, 26, 1, 1, "abcdefghijklmnopqrstuvwxyz"},
        {0, 1, 0, 0, ""},
        {0, 1, -3, 0, ""},
        {0, 0, 5, 0, ""},
    };
    OpenMember("m26.bin");
    for (const Case& c : cases) {
        ASSERT_EQ(file.Seek(static_cast<long>(c.from), SEEK_SET), 0);
        char buffer[64];
        std::memset(buffer, 0, sizeof buffer);
        EXPECT_EQ(file.Read(buffer, c.itemSize, c.count), c.items) << c.from << "/" << c.itemSize;
        EXPECT_STREQ(buffer, c.bytes) << c.from << "/" << c.itemSize;
        EXPECT_EQ(file.Position(), c.from + std::strlen(c.bytes));
    }
}

TEST_F(ReadFixture, ReadSomeReturnsExactlyWhatIsLeft) {
    OpenMember("m148.bin");
    char buffer[100];
    EXPECT_EQ(file.ReadSome(buffer, 100), 100);
    EXPECT_EQ(std::string(buffer, 100), data148.substr(0, 100));
    EXPECT_EQ(file.AtEnd(), 0);
    EXPECT_EQ(file.ReadSome(buffer, 100), 48);
    EXPECT_EQ(std::string(buffer, 48), data148.substr(100));
    EXPECT_EQ(file.AtEnd(), -1);
    EXPECT_EQ(file.ReadSome(buffer, 100), 0);

    // 6, 5 and 3 bytes left: all of them, no rounding.
    for (long left : {6L, 5L, 3L}) {
        ASSERT_EQ(file.Seek(-left, SEEK_END), 0);
        EXPECT_EQ(file.ReadSome(buffer, 100), left);
        EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(left)), data148.substr(148 - left));
    }
}

TEST_F(ReadFixture, SeeksOutsideTheMemberReadNothing) {
    OpenMember("m26.bin");
    struct Case {
        const char* what;
        long offset;
        int origin;
    } cases[] = {
        {"past the end", 40, SEEK_SET},
        {"past the end from the end", 3, SEEK_END},
        {"before the start, inside the archive", -4, SEEK_SET},
        {"far beyond 4 GiB", 0x100000010L, SEEK_SET},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(file.Seek(c.offset, c.origin), 0) << c.what;
        char buffer[16] = {};
        EXPECT_EQ(file.Read(buffer, 1, 8), 0) << c.what;
        EXPECT_EQ(file.Read(buffer, 8, 1), 0) << c.what;
        EXPECT_EQ(file.ReadSome(buffer, 8), 0) << c.what;
        EXPECT_EQ(buffer[0], 0) << c.what;
        EXPECT_EQ(file.AtEnd(), -1) << c.what;
    }
    // Back inside, reads work again; a seek before the file's start fails.
    ASSERT_EQ(file.Seek(-2, SEEK_END), 0);
    char tail[2];
    EXPECT_EQ(file.ReadSome(tail, 8), 2);
    EXPECT_EQ(std::string(tail, 2), "yz");
    EXPECT_EQ(file.Seek(-1000, SEEK_SET), -1);
    EXPECT_EQ(file.Seek(0, SEEK_CUR), -1);
}

TEST_F(ReadFixture, CloseOnceAndReopenWithoutLeaking) {
    CPackFile empty;
    EXPECT_EQ(empty.Close(), 1);
    EXPECT_EQ(empty.Seek(0, SEEK_SET), -1);
    char b[4];
    EXPECT_EQ(empty.Read(b, 1, 4), 0);
    EXPECT_EQ(empty.ReadSome(b, 4), 0);
    MMCKINFO chunk = {};
    EXPECT_EQ(empty.FindChunk(&chunk, nullptr, 0), MMIOERR_CANNOTOPEN);

    OpenMember("m26.bin");
    EXPECT_EQ(file.Close(), 0);
    EXPECT_EQ(file.Close(), 1);
    EXPECT_EQ(file.Stream(), nullptr);

    // Opening again closes what was open: more opens than the process may
    // hold descriptors.
    struct rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    rlim_t opens = limit.rlim_cur < 4096 ? limit.rlim_cur + 16 : 4096;
    for (rlim_t i = 0; i < opens; ++i)
        ASSERT_NE(file.Open((root.Path() + "\\data\\M148.BIN").c_str()), nullptr) << i;
}

// The entry of one member in a directory of its own making.
std::string Entry(const char* name, const char* extension, std::uint32_t offset,
                  std::uint32_t size) {
    std::string entry(PackEntrySize, '\0');
    std::memcpy(entry.data(), name, std::strlen(name));
    std::memcpy(entry.data() + PackNameSize, extension, std::strlen(extension));
    PutU32At(&entry, 24, offset);
    PutU32At(&entry, 28, size);
    return entry;
}

// What a member's content reads as, or "" when it is not found.
std::string Content(const std::string& request) {
    CPackFile file;
    FILE* stream = file.Open(request.c_str());
    return stream ? ReadStream(stream, file.Size()) : std::string();
}

// The bytes one open reads, of a request that finds nothing.
long long BytesReadByMiss(const std::string& request) {
    long long before = ProcessBytesRead();
    CPackFile file;
    EXPECT_EQ(file.Open(request.c_str()), nullptr) << request;
    return ProcessBytesRead() - before;
}

// A 4 GiB archive, nearly all a hole, whose entry count (every entry there
// could be) would need 128 GiB: the archive is damaged and no lookup reads
// its directory; the next archive is searched as after an unreadable count.
TEST(PackSizes, ACountTheFileCannotHoldMakesADamagedArchive) {
    TempFolder root;
    std::string head = std::string("\xFF\xFF\xFF\xFF", 4) + Entry("title", "mrl", 36, 6) + "broken";
    WriteSparseFile(root.At("BMP.pfd"), head, 4LL << 30);
    ASSERT_TRUE(WriteFileBytes(root.At("BMP1.pfd"), Archive({{"title", "mrl", "whole"}})));
    ASSERT_GE(ProcessBytesRead(), 0);
    EXPECT_EQ(Content(root.Path() + "\\BMP\\Title.mrl"), "whole");
    EXPECT_LT(BytesReadByMiss(root.Path() + "\\BMP\\missing.mrl"), 1 << 20);
}

// A directory that fits its file is read once: 8 MiB of entries, all but
// the first zeros, are read by the first lookup only, however many follow;
// 64 MiB of entries that lie in a hole of the file are not read even once;
// an archive that changes is read again.
TEST(PackSizes, ALargeDirectoryIsReadOnce) {
    TempFolder root;
    auto directory = [](long long size) {
        const std::uint32_t count = static_cast<std::uint32_t>((size - 4 - 8) / PackEntrySize);
        std::string head(4, '\0');
        PutU32At(&head, 0, count);
        head += Entry("bg01", "MRL", static_cast<std::uint32_t>(size - 8), 8);
        return head;
    };
    const long long dense = 8LL << 20, sparse = 64LL << 20;
    std::string written = directory(dense);
    written.resize(static_cast<std::size_t>(dense), '\0');
    ASSERT_TRUE(WriteFileBytes(root.At("BMP.pfd"), written));
    WriteSparseFile(root.At("CG.pfd"), directory(sparse), sparse);
    ASSERT_GE(ProcessBytesRead(), 0);

    const std::string missing = root.Path() + "\\BMP\\missing.mrl";
    EXPECT_GT(BytesReadByMiss(missing), dense / 2);
    const std::string hole = root.Path() + "\\CG\\missing.mrl";
    for (int lookup = 0; lookup < 3; ++lookup) {
        EXPECT_LT(BytesReadByMiss(missing), 1 << 20) << lookup;
        EXPECT_LT(BytesReadByMiss(hole), 1 << 20) << lookup;
    }
    // The data of the one real entry is the file's last 8 bytes: zeros.
    EXPECT_EQ(Content(root.Path() + "\\BMP\\BG01.mrl"), std::string(8, '\0'));
    EXPECT_EQ(Content(root.Path() + "\\cg\\bg01.mrl"), std::string(8, '\0'));

    ASSERT_TRUE(WriteFileBytes(root.At("BMP.pfd"), Archive({{"missing", "mrl", "now here"}})));
    EXPECT_EQ(Content(missing), "now here");
    EXPECT_EQ(Content(root.Path() + "\\BMP\\bg01.mrl"), "");
}

// A directory of more names than one archive's index holds (2^18) is still
// searched whole, in file order: every name is found, the first of two
// equal entries wins on either side of where the index ends, and an entry
// past its file's end is still no match there.
TEST(PackSizes, MoreNamesThanTheIndexHoldsAreAllFound) {
    TempFolder root;
    const int names = (1 << 18) + 1000;
    // Member names as printf writes them (and not "n" + a string, over which
    // GCC 12 warns at -O3 in error).
    auto name = [](const char* format, int i) {
        char text[32];
        std::snprintf(text, sizeof text, format, i);
        return std::string(text);
    };
    std::vector<PackMember> members;
    members.reserve(names + 4);
    for (int i = 0; i < names; ++i) {
        members.push_back({name("n%d", i), "dat", std::to_string(i)});
        if (i == 10) members.push_back({"N10", "DAT", "second 10"});
    }
    members.push_back({name("n%d", names - 1), "dat", "second last"});
    members.push_back({"past", "dat", "x"});
    members.push_back({"past", "dat", "good past"});
    std::string bytes = Archive(members);
    // The first "past" points beyond the archive's end.
    PutU32At(&bytes, 4 + (members.size() - 2) * PackEntrySize + 24, 0xFFFFFFF0u);
    ASSERT_TRUE(WriteFileBytes(root.At("DATA.pfd"), bytes));
    const std::string folder = root.Path() + "\\DATA\\";
    auto request = [&](const std::string& file) { return folder + file; };
    for (int i : {0, 10, 1 << 17, (1 << 18) - 2, (1 << 18) + 1, names - 2})
        EXPECT_EQ(Content(request(name("n%d.dat", i))), std::to_string(i)) << i;
    EXPECT_EQ(Content(request(name("N%d.DAT", names - 1))), std::to_string(names - 1));
    EXPECT_EQ(Content(request("past.dat")), "good past");
    EXPECT_EQ(Content(request("absent.dat")), "");
}

// A standard wave file: RIFF header, "fmt " chunk, a LIST chunk, "data".
std::string WaveBytes(const std::string& samples) {
    std::string fmt =
        std::string("\x01\x00\x01\x00\x44\xAC\x00\x00\x88\x58\x01\x00\x02\x00\x10\x00", 16);
    std::string list("INFOISFT\x04\x00\x00\x00test", 16);
    std::string body = "WAVE";
    auto chunk = [&](const char* id, const std::string& data) {
        body += id;
        std::string size(4, '\0');
        PutU32At(&size, 0, static_cast<std::uint32_t>(data.size()));
        body += size + data;
    };
    chunk("fmt ", fmt);
    chunk("LIST", list);
    chunk("data", samples);
    std::string size(4, '\0');
    PutU32At(&size, 0, static_cast<std::uint32_t>(body.size()));
    return "RIFF" + size + body;
}

TEST(PackChunks, FindChunkWalksAWaveMember) {
    TempFolder root;
    std::string wave = WaveBytes("SAMPLES!");
    ASSERT_TRUE(WriteFileBytes(root.At("SOUND.pfd"),
                               Archive({{"pad", "bin", "RIFFdata"}, {"se01", "wav", wave}})));
    ASSERT_TRUE(WriteFileBytes(root.At("PLAIN/se02.wav"), wave));
    for (const char* request : {"SOUND\\SE01.WAV", "PLAIN\\se02.wav"}) {
        CPackFile file;
        ASSERT_NE(file.Open((root.Path() + "\\" + request).c_str()), nullptr) << request;
        MMCKINFO riff;
        std::memset(&riff, 0x55, sizeof riff);
        ASSERT_EQ(file.FindChunk(&riff, nullptr, 0), 0u) << request;
        EXPECT_EQ(riff.ckid, MakeFourCC('R', 'I', 'F', 'F'));
        EXPECT_EQ(riff.cksize, wave.size() - 8);
        EXPECT_EQ(riff.fccType, MakeFourCC('W', 'A', 'V', 'E'));
        EXPECT_EQ(riff.dwDataOffset, 0u);
        EXPECT_EQ(riff.dwFlags, 0u);

        MMCKINFO chunk = {};
        chunk.ckid = MakeFourCC('f', 'm', 't', ' ');
        ASSERT_EQ(file.FindChunk(&chunk, &riff, MMIO_FINDCHUNK), 0u);
        EXPECT_EQ(chunk.cksize, 16u);
        EXPECT_EQ(chunk.dwDataOffset, 12u); // the chunk's id, not its data

        chunk.ckid = MakeFourCC('d', 'a', 't', 'a');
        ASSERT_EQ(file.FindChunk(&chunk, &riff, MMIO_FINDCHUNK), 0u);
        EXPECT_EQ(chunk.cksize, 8u);
        EXPECT_EQ(chunk.dwDataOffset, wave.size() - 16);
        char samples[32];
        EXPECT_EQ(file.ReadSome(samples, sizeof samples), 8);
        EXPECT_EQ(std::string(samples, 8), "SAMPLES!");

        chunk.ckid = MakeFourCC('c', 'u', 'e', ' ');
        EXPECT_EQ(file.FindChunk(&chunk, &riff, MMIO_FINDCHUNK), MMIOERR_CHUNKNOTFOUND);
    }
}

TEST(PackChunks, ShortMembersHaveNoChunks) {
    TempFolder root;
    ASSERT_TRUE(WriteFileBytes(root.At("SOUND.pfd"),
                               Archive({{"short", "wav", "RIFF\x04"}, {"next", "wav", "RIFF"}})));
    CPackFile file;
    ASSERT_NE(file.Open((root.Path() + "\\SOUND\\short.wav").c_str()), nullptr);
    MMCKINFO riff = {};
    EXPECT_EQ(file.FindChunk(&riff, nullptr, 0), MMIOERR_CHUNKNOTFOUND);
    MMCKINFO chunk = {};
    chunk.ckid = MakeFourCC('R', 'I', 'F', 'F');
    // The neighbour's "RIFF" lies past the member's end and is not found.
    riff.dwDataOffset = 1;
    EXPECT_EQ(file.FindChunk(&chunk, &riff, MMIO_FINDCHUNK), MMIOERR_CHUNKNOTFOUND);
}

// The chunk search finds what a scan byte by byte finds: an id at the first
// offset where it stands with at least one byte of the member after it,
// wherever it falls against the blocks the search reads.
TEST(PackChunks, FindChunkFindsTheFirstIdWhereverItLies) {
    TempFolder root;
    std::string member(200000, '\0');
    for (std::size_t i = 0; i < member.size(); ++i)
        member[i] = static_cast<char>('A' + (i * 7 + i / 91) % 23);
    const std::size_t n = member.size();
    std::vector<std::size_t> places = {12,     65531,  65532, 65533, 65535, 65536,
                                       131067, 131069, n - 9, n - 8, n - 5, n - 4};
    for (std::size_t place : places) {
        std::string bytes = member;
        bytes.replace(place, 4, "data");
        ASSERT_TRUE(WriteFileBytes(root.At("SOUND.pfd"), Archive({{"w", "wav", bytes}})));
        CPackFile file;
        ASSERT_NE(file.Open((root.Path() + "\\SOUND\\w.wav").c_str()), nullptr);
        MMCKINFO chunk = {};
        chunk.ckid = MakeFourCC('d', 'a', 't', 'a');
        const UINT found = file.FindChunk(&chunk, nullptr, MMIO_FINDCHUNK);
        if (place + 8 <= n) {
            ASSERT_EQ(found, 0u) << place;
            EXPECT_EQ(chunk.dwDataOffset, place) << place;
            EXPECT_EQ(file.Position(), place + 8) << place;
        } else {
            // The id needs a byte after it, and its size four.
            EXPECT_EQ(found, MMIOERR_CHUNKNOTFOUND) << place;
        }
    }
}

// A wave member of 3 GiB whose "data" chunk follows a hole of 1 GiB: the
// search finds it, and fails for an id that is nowhere, without reading the
// hole.
TEST(PackChunks, FindChunkPassesOverHoles) {
    TempFolder root;
    const long long huge = 3LL << 30, data = 1LL << 30;
    std::string wave = WaveBytes("");
    wave.resize(wave.size() - 8); // no "data" chunk at the start
    std::string archive = Archive({{"big", "wav", wave}});
    PutU32At(&archive, 4 + 28, static_cast<std::uint32_t>(huge));
    const long long start = static_cast<long long>(archive.size() - wave.size());
    WriteSparseFile(root.At("SOUND.pfd"), archive, start + huge);
    {
        FILE* f = std::fopen(root.At("SOUND.pfd").c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fseeko(f, static_cast<off_t>(start + data), SEEK_SET), 0);
        std::fwrite("data\x04\x00\x00\x00"
                    "abcd",
                    1, 12, f);
        std::fclose(f);
    }
    CPackFile file;
    ASSERT_NE(file.Open((root.Path() + "\\SOUND\\big.wav").c_str()), nullptr);
    MMCKINFO riff = {};
    ASSERT_EQ(file.FindChunk(&riff, nullptr, 0), 0u);
    ASSERT_GE(ProcessBytesRead(), 0);
    long long before = ProcessBytesRead();
    MMCKINFO chunk = {};
    chunk.ckid = MakeFourCC('d', 'a', 't', 'a');
    ASSERT_EQ(file.FindChunk(&chunk, &riff, MMIO_FINDCHUNK), 0u);
    EXPECT_EQ(chunk.dwDataOffset, static_cast<DWORD>(data));
    EXPECT_EQ(chunk.cksize, 4u);
    char samples[4];
    EXPECT_EQ(file.ReadSome(samples, 4), 4);
    EXPECT_EQ(std::string(samples, 4), "abcd");
    chunk.ckid = MakeFourCC('c', 'u', 'e', ' ');
    EXPECT_EQ(file.FindChunk(&chunk, &riff, MMIO_FINDCHUNK), MMIOERR_CHUNKNOTFOUND);
    EXPECT_LT(ProcessBytesRead() - before, 4 << 20);
}

TEST(PackKeys, LowerAsciiLowersOnlyCapitals) {
    char text[] = "BG01.MRL\x82\x60Z";
    LowerAscii(text, 100);
    EXPECT_STREQ(text, "bg01.mrl\x82\x60z");
    char partial[] = "ABCD";
    LowerAscii(partial, 2);
    EXPECT_STREQ(partial, "abCD");
    // A trail byte in A-Z is lowered too, as the archive names were made.
    char trail[] = "\x83\x41";
    LowerAscii(trail, 2);
    EXPECT_STREQ(trail, "\x83\x61");
}

} // namespace
