// Script files: the plain and scrambled forms, the check bytes, the load
// failures, and files of gigabytes.
#include <cstdio>
#include <cstring>
#include <string>

#include "save/save_slots.h"
#include "script/interpreter.h"
#include "script/opcodes.h"
#include "script/scene_state.h"
#include "script/script_file.h"
#include "script/script_scramble.h"
#include "script/script_state.h"
#include "tests/game_folder/large_files.h"
#include "tests/script/script_fixture.h"
#include "tools/bsasm/assembler.h"
#include "tools/pfdpack/pfd_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// n bytes of bytecode text (raw bytes, so any length is possible).
std::string RawText(int n) {
    std::string text = ".bytes";
    for (int i = 0; i < n; ++i) {
        text += ' ';
        text += std::to_string((i * 37 + 11) & 0xFF);
    }
    return text;
}

class ScriptFileTest : public ScriptTest {
protected:
    // Runs LoadScript name label from a one-instruction script; returns what
    // the load printed (the error box goes to standard error).
    std::string Load(const std::string& name, const std::string& label = "") {
        Install("LoadScript \"" + name + "\" \"" + label + "\"");
        testing::internal::CaptureStderr();
        ExecuteInstruction();
        return testing::internal::GetCapturedStderr();
    }
    void ExpectStopProgram(const std::string& context) {
        ASSERT_EQ(Script.Length, 2) << context;
        EXPECT_EQ(Script.Buffer[0], 0x10) << context;
        EXPECT_EQ(Script.Buffer[1], 0xFF) << context;
        EXPECT_EQ(Script.Position, 0) << context;
        EXPECT_EQ(Script.LabelSearch, 0) << context;
    }
};

TEST_F(ScriptFileTest, ScrambledRoundTripThroughTheLoader) {
    for (int n : {15, 16, 17, 33, 1000}) {
        Bytes code = Assemble(RawText(n));
        ASSERT_EQ(static_cast<int>(code.size()), n);
        WriteScript("Round", RawText(n), 1);
        // A check byte after every whole group of 16; none after a shorter tail.
        FILE* f = std::fopen((folder + "/SCRIPT/Round.bin").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::fseek(f, 0, SEEK_END);
        EXPECT_EQ(std::ftell(f), 2 + n + n / 16) << n;
        std::fclose(f);
        std::string printed = Load("Round");
        EXPECT_EQ(printed, "") << n;
        ASSERT_EQ(Script.Length, n) << n;
        EXPECT_EQ(0, std::memcmp(Script.Buffer, code.data(), n)) << n;
        EXPECT_STREQ(Script.ScriptName, "Round");
        EXPECT_EQ(Script.Position, 0);
    }
}

TEST_F(ScriptFileTest, PlainFilesLoadAsTheyStand) {
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"Ry", {'R', 'y'}}, // the magic alone is two bytes of plain bytecode
        {"Single", {0x10}},
        {"Two", {0x10, 0xFF}},
    };
    for (const Case& c : cases) {
        WriteScriptBytes(c.name, c.bytes);
        EXPECT_EQ(Load(c.name), "") << c.name;
        ASSERT_EQ(Script.Length, static_cast<int>(c.bytes.size())) << c.name;
        EXPECT_EQ(0, std::memcmp(Script.Buffer, c.bytes.data(), c.bytes.size())) << c.name;
    }
}

// One flipped data byte fails its group's check and every later one (the sum
// never restarts); the box shows the last pair and the script stops.
TEST_F(ScriptFileTest, DamagedByteGivesTheLastSumError) {
    const int n = 40; // two whole groups and a tail without check byte
    Bytes code = Assemble(RawText(n));
    Bytes file(ScrambledSize(n));
    ScrambleScript(code.data(), n, file.data());
    file[2 + 3] ^= 0x01; // data byte 3
    WriteScriptBytes("Broken", file);
    unsigned stored = 0;
    unsigned sum = 0;
    for (int i = 0; i < 32; ++i) stored += code[i];
    sum = stored - code[3] + (code[3] ^ 0x01);
    char expected[32];
    std::snprintf(expected, sizeof(expected), "[Sum Error %02X %02X]", stored & 0xFF, sum & 0xFF);
    std::string printed = Load("Broken");
    EXPECT_NE(printed.find(expected), std::string::npos) << printed;
    EXPECT_NE(printed.find("Broken"), std::string::npos) << printed;
    ExpectStopProgram("Broken");
}

TEST_F(ScriptFileTest, FailuresStopTheScript) {
    struct Case {
        std::string name;
        const char* detail;
    } cases[] = {
        {"Missing", "[No File]"},
        {"ABCDEFGHIJKLMNOPQRSTUV", "[No File]"}, // 22 bytes: longer than the name field
        {"..\\\\x", "[No File]"},                // leaves the script folder
        {"", "[No File]"},
    };
    WriteScript("ABCDEFGHIJKLMNOPQRSTUV", "WaitClick");
    for (const Case& c : cases) {
        std::string printed = Load(c.name);
        EXPECT_NE(printed.find(c.detail), std::string::npos) << c.name << ": " << printed;
        ExpectStopProgram(c.name);
    }
}

TEST_F(ScriptFileTest, LabelStartsASearchFromTheFirstByte) {
    WriteScript("Main", "SetTextSpeed 9\nfoo:\nbar:\nSetTextSpeed 3\nWaitClick");
    Load("Main", "BAR");
    EXPECT_STREQ(Scene.LabelName, "bar");
    EXPECT_EQ(Script.LabelSearch, 1);
    EXPECT_EQ(Script.Position, 0);
    RunUntilWait();
    EXPECT_EQ(MessageRun.SpeedFactor, 3); // the instruction before the label did nothing
    EXPECT_EQ(Script.WaitState, WaitClick);

    Load("Main", "");
    EXPECT_EQ(Script.LabelSearch, 0);
    ExecuteInstruction();
    EXPECT_EQ(MessageRun.SpeedFactor, 9);
}

// Scripts found in the folder's pack archive; a plain file wins over a member.
TEST_F(ScriptFileTest, ScriptsLoadFromThePackArchive) {
    std::vector<std::uint8_t> packed;
    std::vector<std::uint8_t> code = Assemble("SetTextSpeed 4\nWaitClick");
    std::string error;
    ASSERT_EQ(MakeScriptFile(code, 1, &packed, &error), 1);
    std::vector<PackMember> members = {
        {"Other", "bin", "\x10"},
        {"PACKED", "BIN", std::string(packed.begin(), packed.end())},
        {"Both", "bin", std::string(1, '\x10')},
    };
    std::string archive;
    ASSERT_EQ(BuildPackArchive(members, &archive, &error), 1) << error;
    FILE* out = std::fopen((folder + "/SCRIPT.pfd").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(archive.data(), 1, archive.size(), out);
    std::fclose(out);
    WriteScript("Both", "SetTextSpeed 9");

    EXPECT_EQ(Load("Packed"), "");
    ASSERT_EQ(Script.Length, static_cast<int>(code.size()));
    EXPECT_EQ(0, std::memcmp(Script.Buffer, code.data(), code.size()));
    EXPECT_EQ(Load("Both"), "");
    EXPECT_EQ(Script.Length, 2); // the plain file, not the one-byte member
}

// A stub written at the start of the buffer (another module's way to load a
// script) goes into a fresh buffer of its own size, however small the
// running script was, and the load replaces it before its tail runs.
TEST_F(ScriptFileTest, StubsLoadThroughAFreshBuffer) {
    WriteScript("Main", "SetTextSpeed 7\nhere:\nSetTextSpeed 8\nWaitClick");
    Install("WaitClick");
    std::vector<std::uint8_t> stub = {4, 'M', 'a', 'i', 'n', 4, 'H', 'E', 'R', 'E'};
    stub.insert(stub.end(), 300, 0x10); // follow-up bytes that never run
    ASSERT_EQ(WriteScriptStub(stub.data(), static_cast<int>(stub.size())), 1);
    ASSERT_EQ(Script.Length, static_cast<int>(stub.size()));
    EXPECT_EQ(0, std::memcmp(Script.Buffer, stub.data(), stub.size()));
    Script.Position = 0;
    OpLoadScript();
    EXPECT_STREQ(Script.ScriptName, "Main");
    EXPECT_EQ(Script.LabelSearch, 1);
    RunUntilWait();
    EXPECT_EQ(MessageRun.SpeedFactor, 8);
    EXPECT_EQ(Script.WaitState, WaitClick);
}

// Files read a block of 64 KiB at a time: sizes around one block and over
// several load whole in both forms, and a damage past the first block gives
// the pair the whole file's check gives.
TEST_F(ScriptFileTest, FilesOfManyBlocksLoadWhole) {
    for (int n : {65534, 65535, 65536, 65537, 61679, 61680, 61681, 200000}) {
        Bytes code(n);
        for (int i = 0; i < n; ++i) code[i] = static_cast<std::uint8_t>(i * 131 + i / 256);
        Bytes scrambled(ScrambledSize(n));
        ScrambleScript(code.data(), n, scrambled.data());
        for (const Bytes* file : {&code, &scrambled}) {
            const bool isScrambled = file == &scrambled;
            // A plain file must not start with the magic.
            if (!isScrambled && code[0] == 'R' && code[1] == 'y') continue;
            WriteScriptBytes("Blocks", *file);
            EXPECT_EQ(Load("Blocks"), "") << n << (isScrambled ? " scrambled" : " plain");
            ASSERT_EQ(Script.Length, n) << n;
            EXPECT_EQ(0, std::memcmp(Script.Buffer, code.data(), n)) << n;
        }
        if (n < 100000) continue;
        scrambled[70000] ^= 0x5A;
        scrambled[150001] ^= 0x01;
        WriteScriptBytes("Blocks", scrambled);
        Bytes whole(n);
        int length = 0, check = 0, sum = 0;
        ASSERT_EQ(DescrambleScript(scrambled.data(), static_cast<int>(scrambled.size()),
                                   whole.data(), &length, &check, &sum),
                  0);
        char expected[32];
        std::snprintf(expected, sizeof(expected), "[Sum Error %02X %02X]", check, sum);
        std::string printed = Load("Blocks");
        EXPECT_NE(printed.find(expected), std::string::npos) << printed;
        ExpectStopProgram("damaged past the first block");
    }
}

// Files of gigabytes, holes on disk, each loaded in a process that may map
// far less than the file: a valid scrambled script followed by zeros fails
// its checks (the box shows the last pair) without keeping what follows the
// damage; a plain script takes one buffer of its size, not two, and its hole
// is not read; and a file
// holding more bytecode than a script can run is refused before anything is
// allocated, as a script the memory cannot hold.
TEST_F(ScriptFileTest, HugeFilesFailOrLoadWithinTheirBytecode) {
    Bytes valid;
    std::string error;
    ASSERT_EQ(MakeScriptFile(Assemble("SetTextSpeed 5\nWaitClick"), 1, &valid, &error), 1);
    const std::string head(valid.begin(), valid.end());
    struct Case {
        const char* name;
        std::string head;
        long long size;
        long long headroom;
        const char* printed; // what the box holds; nullptr: it loads, no box
    } cases[] = {
        {"Zeros", head, 256LL << 20, 128LL << 20, "[Sum Error "},
        {"Plain", std::string("\x10"), 96LL << 20, 128LL << 20, nullptr},
        {"TooLong", std::string("\x10"), 3LL << 30, 64LL << 20, "[Too less physical memory]"},
        {"TooLongScrambled", head, 3LL << 30, 64LL << 20, "[Too less physical memory]"},
        {"Beyond", std::string("\x10"), 5LL << 30, 64LL << 20, "[No File]"},
    };
    for (const Case& c : cases) {
        WriteSparseFile(folder + "/SCRIPT/" + c.name + ".bin", c.head, c.size);
        const int result = RunWithAddressLimit(c.headroom, [&] {
            const long long before = ProcessBytesRead();
            std::string printed = Load(c.name);
            // What the plain file's hole holds is not read: it is zeros.
            if (!c.printed && ProcessBytesRead() - before > (1LL << 20)) return 3;
            if (!c.printed)
                return printed.empty() && Script.Length == static_cast<int>(c.size) &&
                               Script.Buffer[0] == 0x10 && Script.Buffer[c.size - 1] == 0
                           ? 0
                           : 1;
            return printed.find(c.printed) != std::string::npos && Script.Length == 2 ? 0 : 2;
        });
        EXPECT_EQ(result, 0) << c.name << " (1: not loaded, 2: another failure, 3: hole read)";
        std::remove((folder + "/SCRIPT/" + c.name + ".bin").c_str());
    }
}

// A damaged scrambled file over megabytes of zeros, a hole of the file or
// written out, with or without data after them: the box shows the pair the
// whole file's check gives (the reader checks a long hole by its period).
TEST_F(ScriptFileTest, ZerosGiveTheLastSumErrorOfTheWholeFile) {
    Bytes valid;
    std::string error;
    ASSERT_EQ(MakeScriptFile(Assemble(RawText(100)), 1, &valid, &error), 1);
    std::string tail(5000, '\0');
    for (std::size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<char>(i * 29 + 3);
    const long long size = (9LL << 19) + 11; // about four periods of zeros
    for (int dense = 0; dense < 2; ++dense)
        for (int withTail = 0; withTail < 2; ++withTail) {
            SCOPED_TRACE(std::string(dense ? "written zeros" : "a hole") +
                         (withTail ? ", data after" : ""));
            std::string bytes(valid.begin(), valid.end());
            bytes.resize(static_cast<std::size_t>(size), '\0');
            if (withTail) bytes.replace(bytes.size() - tail.size(), tail.size(), tail);
            const std::string path = folder + "/SCRIPT/Zeros.bin";
            if (dense) {
                WriteScriptBytes("Zeros", Bytes(bytes.begin(), bytes.end()));
            } else {
                WriteSparseFile(path, std::string(valid.begin(), valid.end()), size);
                if (withTail) {
                    FILE* f = std::fopen(path.c_str(), "r+b");
                    ASSERT_NE(f, nullptr);
                    std::fseek(f, static_cast<long>(size - tail.size()), SEEK_SET);
                    std::fwrite(tail.data(), 1, tail.size(), f);
                    std::fclose(f);
                }
            }
            Bytes code(bytes.size());
            int length = 0, check = 0, sum = 0;
            ASSERT_EQ(DescrambleScript(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                       static_cast<int>(bytes.size()), code.data(), &length, &check,
                                       &sum),
                      0);
            char expected[32];
            std::snprintf(expected, sizeof(expected), "[Sum Error %02X %02X]", check, sum);
            std::string printed = Load("Zeros");
            EXPECT_NE(printed.find(expected), std::string::npos) << printed;
            ExpectStopProgram("zeros");
        }
}

// The reader on its own: it counts without keeping, and its results name
// the failures the loader turns into its details.
TEST_F(ScriptFileTest, TheReaderCountsWithoutKeeping) {
    Bytes code = Assemble(RawText(40));
    Bytes scrambled(ScrambledSize(40));
    ScrambleScript(code.data(), 40, scrambled.data());
    WriteScriptBytes("Counted", scrambled);
    const std::string path = folder + "\\SCRIPT\\Counted.bin";
    ScriptFile counted = ReadScriptFile(path.c_str(), 0);
    EXPECT_EQ(counted.Result, ScriptReadOk);
    EXPECT_EQ(counted.Length, 40);
    EXPECT_EQ(counted.Code, nullptr);
    scrambled[5] ^= 1;
    WriteScriptBytes("Counted", scrambled);
    ScriptFile damaged = ReadScriptFile(path.c_str(), 1);
    EXPECT_EQ(damaged.Result, ScriptReadDamaged);
    EXPECT_EQ(damaged.Code, nullptr);
    EXPECT_EQ(ReadScriptFile((folder + "\\SCRIPT\\None.bin").c_str(), 1).Result, ScriptReadMissing);
}

TEST_F(ScriptFileTest, LeavingEnvRewritesTheSystemData) {
    WriteScript("Next", "WaitClick");
    std::strcpy(Script.ScriptName, "Env");
    int before = SaveCalls.WriteSaveFile;
    Load("Missing"); // also when the next script fails to load
    EXPECT_EQ(SaveCalls.WriteSaveFile, before + 1);
    EXPECT_EQ(SaveCalls.LastSlot, 0);
    std::strcpy(Script.ScriptName, "Other");
    Load("Next");
    EXPECT_EQ(SaveCalls.WriteSaveFile, before + 1);
}

} // namespace
