// Crash safety of the save files as real processes: a child writing the
// system data in a loop is killed with SIGKILL at random moments, and a
// child whose files may not grow past 100 KB (a disk that fills up) fails
// its write; both with the writes made at once and landed behind by the
// save writer. Each time the file left is a complete version that loads, and
// the next start leaves no temporary file.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "save/save_format.h"
#include "save/save_load.h"
#include "save/save_slots.h"
#include "save/save_writer.h"
#include "script/variables.h"
#include "tests/save/save_fixture.h"

namespace {

class SaveCrashTest : public SaveFolderTest {};

// The next value of the count in variable 512, written through.
void WriteNextValue() {
    ++VariableTable[512];
    for (int k = 513; k < 1024; ++k) VariableTable[k] = VariableTable[512] + k;
    WriteSaveFile(0);
}

// The child: continues the count in variable 512 from the file and writes
// every new value through, until it is killed; behind: as the running game
// does, with the save writer landing the writes. Its first value has landed
// when it tells the parent through ready, so that every round, however
// loaded the machine, moves the count on before the kill comes.
[[noreturn]] void WriteForever(bool behind, int ready) {
    alarm(20); // never outlives a parent that went away
    LoadSaveFile(0);
    if (behind) StartSaveWriter();
    WriteNextValue();
    if (behind) FlushSaveWrites();
    const char byte = 1;
    if (write(ready, &byte, 1) != 1) _exit(2);
    for (;;) WriteNextValue();
}

// Starts a writing child, which tells through its descriptor ready when its
// first value has landed and then writes until it is killed, and kills it
// with SIGKILL delay after it told.
void KillWhileWriting(const std::function<void(int ready)>& writer,
                      std::chrono::microseconds delay) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        writer(ready[1]);
        _exit(3);
    }
    close(ready[1]);
    char byte = 0;
    const ssize_t told = read(ready[0], &byte, 1);
    close(ready[0]);
    if (told != 1) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    ASSERT_EQ(told, 1) << "the writer ended before its first value";
    std::this_thread::sleep_for(delay);
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
}

class SaveCrashModeTest : public SaveCrashTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SaveCrashModeTest, AWriterKilledAtAnyMomentLeavesACompleteFile) {
    const bool behind = GetParam();
    std::mt19937 random(20261218);
    std::uniform_int_distribution<int> delay(0, 25000); // microseconds
    int last = 0;
    int leftovers = 0;
    for (int round = 0; round < 50; ++round) {
        ASSERT_NO_FATAL_FAILURE(
            KillWhileWriting([behind](int ready) { WriteForever(behind, ready); },
                             std::chrono::microseconds(delay(random))))
            << "round " << round;

        leftovers += static_cast<int>(TemporaryFiles(Folder + "/SAVE").size());
        ASSERT_EQ(ReadBytes(SlotPath(0)).size(), SystemDataFileSize) << "round " << round;
        ClearSavedValues();
        ASSERT_EQ(LoadSaveFile(0), 1) << "round " << round << ": the file did not load";
        EXPECT_FALSE(std::filesystem::exists(SlotPath(0) + ".bad")) << "round " << round;
        EXPECT_TRUE(TemporaryFiles(Folder + "/SAVE").empty()) << "round " << round;
        EXPECT_GE(VariableTable[512], last) << "round " << round << ": an older version came back";
        EXPECT_EQ(VariableTable[1023], VariableTable[512] + 1023) << "round " << round;
        last = VariableTable[512];
    }
    EXPECT_GE(last, 50) << "every round moves the count on";
    RecordProperty("TemporaryFilesLeftByKills", leftovers);
}

TEST_P(SaveCrashModeTest, AWriteTheDiskCannotHoldLeavesTheOldFile) {
    const bool behind = GetParam();
    VariableTable[600] = 31;
    ASSERT_EQ(WriteSaveFile(0), 1);
    std::vector<std::uint8_t> old = ReadBytes(SlotPath(0));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Files may not grow past 100 KB: the write fails part-way, as on a
        // full disk, with EFBIG instead of ENOSPC.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{100000, 100000};
        setrlimit(RLIMIT_FSIZE, &limit);
        VariableTable[600] = 32;
        if (!behind) _exit(WriteSaveFile(0) == 0 ? 0 : 1);
        // Behind the game the write is on its way at once; the box comes
        // when it has failed, at the latest when the writer stops.
        std::string log = Folder + "/boxes.log";
        setenv("BRIVALTE_DIALOG_LOG", log.c_str(), 1);
        StartSaveWriter();
        int queued = WriteSaveFile(0);
        StopSaveWriter();
        std::vector<std::uint8_t> box = ReadBytes(log);
        std::string text(box.begin(), box.end());
        _exit(queued == 1 && text.find("\n(File too large)") != std::string::npos ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was reported as written";
    EXPECT_EQ(ReadBytes(SlotPath(0)), old);
    EXPECT_TRUE(TemporaryFiles(Folder + "/SAVE").empty());
    ClearSavedValues();
    ASSERT_EQ(LoadSaveFile(0), 1);
    EXPECT_EQ(VariableTable[600], 31);
}

INSTANTIATE_TEST_SUITE_P(AtOnceAndBehind, SaveCrashModeTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Behind" : "AtOnce";
                         });

// The child: each step writes the count on into the system data (variable
// 600, landed behind the game by the save writer) and then saves the game in
// slot 3 with the same count in its variable 5, as a script that sets a
// system value and then saves does, until it is killed. The count goes on
// from the system data file; the first step has landed when it tells the
// parent through ready.
[[noreturn]] void WriteSystemThenGameForever(int ready) {
    alarm(20); // never outlives a parent that went away
    LoadSaveFile(0);
    StartSaveWriter();
    int n = VariableTable[600];
    auto step = [&n] {
        VariableTable[600] = ++n;
        WriteSaveFile(0);
        VariableTable[5] = n;
        WriteSaveFile(3);
    };
    step();
    FlushSaveWrites();
    const char byte = 1;
    if (write(ready, &byte, 1) != 1) _exit(2);
    for (;;) step();
}

// However the writer is killed, the game save it left never holds a later
// count than the system data file: the system data written before a save
// lands before the save does.
TEST_F(SaveCrashTest, NoGameSaveIsNewerThanTheSystemDataWrittenBeforeIt) {
    std::mt19937 random(20260311);
    std::uniform_int_distribution<int> delay(0, 25000); // microseconds
    int newer = 0;
    int last = 0;
    for (int round = 0; round < 40; ++round) {
        ASSERT_NO_FATAL_FAILURE(
            KillWhileWriting(WriteSystemThenGameForever, std::chrono::microseconds(delay(random))))
            << "round " << round;

        ClearSavedValues();
        ASSERT_EQ(LoadSaveFile(0), 1) << "round " << round;
        const int system = VariableTable[600];
        SaveRecord game;
        ASSERT_EQ(ReadGameSave(3, &game), SaveReadOk) << "round " << round;
        if (game.Variables[5] > system) ++newer;
        EXPECT_LE(game.Variables[5], system) << "round " << round;
        EXPECT_GE(system, last) << "round " << round << ": an older version came back";
        last = system;
    }
    EXPECT_EQ(newer, 0) << "of 40 kills";
}

// Two writers of the same file at once, as two engines whose single-instance
// locks do not meet: each write has a temporary file of its own, so every
// version that lands in place is whole, whichever writer renames last.
TEST_F(SaveCrashTest, TwoWritersOfOneFileEachPutAWholeFileInPlace) {
    ASSERT_EQ(WriteSaveFile(0), 1);
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] == 0) {
            alarm(20); // never outlives a parent that went away
            auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
            for (int n = 1; std::chrono::steady_clock::now() < end; ++n) {
                VariableTable[512] = (w + 1) * 1000000 + n;
                for (int k = 513; k < 1024; ++k) VariableTable[k] = VariableTable[512] + k;
                WriteSaveFile(0);
            }
            _exit(0);
        }
    }
    int reads = 0;
    int torn = 0;
    for (;;) {
        int running = 0;
        for (pid_t pid : writers)
            if (waitpid(pid, nullptr, WNOHANG) == 0) ++running;
        std::vector<std::uint8_t> file = ReadBytes(SlotPath(0));
        int ok = 0;
        std::vector<std::uint8_t> data = DecodeStreamFile(file, &ok);
        ++reads;
        if (file.size() != SystemDataFileSize || !ok) ++torn;
        if (!running) break;
    }
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    ClearSavedValues();
    ASSERT_EQ(LoadSaveFile(0), 1);
    EXPECT_EQ(VariableTable[1023], VariableTable[512] + 1023);
    EXPECT_TRUE(TemporaryFiles(Folder + "/SAVE").empty());
}

// Two engines on one game folder: one writes the system data again and
// again, the other starts again and again (each start removes the temporary
// files that writers killed mid-write left) and writes it too every few
// starts, until the first is done. The clean-up never takes a temporary
// file from a write under way: no write of either fails.
TEST_F(SaveCrashTest, TwoEnginesOnOneFolderLoseNoWrite) {
    ASSERT_EQ(WriteSaveFile(0), 1);
    constexpr int Writes = 1500; // of the writing engine
    int stop[2];                 // closed by the parent when the writing engine is done
    ASSERT_EQ(pipe(stop), 0);
    pid_t engines[2];
    int results[2];
    for (int e = 0; e < 2; ++e) {
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        engines[e] = fork();
        ASSERT_GE(engines[e], 0);
        if (engines[e] == 0) {
            alarm(180); // never outlives a parent that went away
            close(pipeEnds[0]);
            close(stop[1]);
            int failed = 0;
            int n = 0;
            if (e == 0) {
                while (++n <= Writes) {
                    VariableTable[512] = n;
                    if (!WriteSaveFile(0)) ++failed;
                }
            } else {
                pollfd done{stop[0], POLLIN, 0};
                while (poll(&done, 1, 0) == 0) {
                    LoadSaveFile(0);
                    if (++n % 4 == 0) {
                        VariableTable[512] = -n;
                        if (!WriteSaveFile(0)) ++failed;
                    }
                }
            }
            _exit(write(pipeEnds[1], &failed, sizeof failed) == sizeof failed ? 0 : 2);
        }
        close(pipeEnds[1]);
        results[e] = pipeEnds[0];
    }
    close(stop[0]);
    for (int e = 0; e < 2; ++e) {
        int failed = -1;
        EXPECT_EQ(read(results[e], &failed, sizeof failed), ssize_t(sizeof failed));
        close(results[e]);
        if (e == 0) close(stop[1]);
        int status = 0;
        ASSERT_EQ(waitpid(engines[e], &status, 0), engines[e]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "engine " << e;
        EXPECT_EQ(failed, 0) << "engine " << e << ": writes failed";
    }
    EXPECT_TRUE(TemporaryFiles(Folder + "/SAVE").empty());
}

// A temporary file that a live writer holds is being written: the start-up's
// clean-up leaves it alone; once nobody holds it, it is a leftover and goes.
TEST_F(SaveCrashTest, TheCleanUpLeavesATemporaryFileAWriterHolds) {
    ASSERT_EQ(WriteSaveFile(0), 1);
    const std::string held = SlotPath(0) + ".tmpHe1d00";
    WriteBytes(held, {1, 2, 3});
    int fd = open(held.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    ASSERT_EQ(LoadSaveFile(0), 1);
    EXPECT_TRUE(std::filesystem::exists(held));
    close(fd);
    ASSERT_EQ(LoadSaveFile(0), 1);
    EXPECT_FALSE(std::filesystem::exists(held));
}

} // namespace
