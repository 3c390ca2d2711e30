// The system data written behind the game, on real files: while the writer
// runs, writes of Save00.dat land whole and in order under a reader that
// looks at the file all the while, the newest lands before the file is read
// back, a write that fails shows the same save-write box as when it is made
// at once, once; stopping lands what is on its way and joins the worker.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "save/save_format.h"
#include "save/save_load.h"
#include "save/save_slots.h"
#include "save/save_writer.h"
#include "script/variables.h"
#include "tests/save/save_fixture.h"

namespace {

std::int32_t I32At(const std::vector<std::uint8_t>& data, std::size_t at) {
    return static_cast<std::int32_t>(data[at] | data[at + 1] << 8 | data[at + 2] << 16 |
                                     static_cast<std::uint32_t>(data[at + 3]) << 24);
}

// System values that tell a whole version from a mixed one: variable 512
// counts the versions, every other system variable follows from it.
void SetVersion(int n) {
    VariableTable[FirstSystemVariable] = n;
    for (int k = FirstSystemVariable + 1; k < VariableCount; ++k) VariableTable[k] = n + k;
}

class SaveWriterTest : public SaveFolderTest {
protected:
    void SetUp() override {
        SaveFolderTest::SetUp();
        Log = Folder + "/boxes.log";
        setenv("BRIVALTE_DIALOG_LOG", Log.c_str(), 1);
    }
    void TearDown() override {
        StopSaveWriter();
        unsetenv("BRIVALTE_DIALOG_LOG");
        SaveFolderTest::TearDown();
    }
    std::string Boxes() {
        std::vector<std::uint8_t> bytes = ReadBytes(Log);
        return std::string(bytes.begin(), bytes.end());
    }
    std::string Log;
};

TEST_F(SaveWriterTest, WritesOfOneFileLandWholeAndInOrder) {
    SetVersion(0);
    ASSERT_EQ(WriteSaveFile(0), 1);
    StartSaveWriter();
    std::atomic<int> writing{1};
    int reads = 0;
    int torn = 0;
    int backwards = 0;
    std::thread reader([&] {
        int last = 0;
        while (writing.load()) {
            std::vector<std::uint8_t> file = ReadBytes(SlotPath(0));
            int ok = 0;
            std::vector<std::uint8_t> data = DecodeStreamFile(file, &ok);
            ++reads;
            if (file.size() != SystemDataFileSize || !ok) {
                ++torn;
                continue;
            }
            int version = I32At(data, 0);
            if (I32At(data, 4 * 511) != version + 1023) ++torn;
            if (version < last) ++backwards;
            last = version;
        }
    });
    const int versions = 300;
    for (int n = 1; n <= versions; ++n) {
        SetVersion(n);
        ASSERT_EQ(WriteSaveFile(0), 1) << "version " << n;
    }
    StopSaveWriter();
    writing = 0;
    reader.join();

    EXPECT_GT(reads, 0);
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_EQ(backwards, 0) << "an older version came back after a newer one";
    int ok = 0;
    std::vector<std::uint8_t> data = DecodeStreamFile(ReadBytes(SlotPath(0)), &ok);
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(I32At(data, 0), versions) << "the last write landed";
    EXPECT_TRUE(TemporaryFiles(Folder + "/SAVE").empty());
    EXPECT_EQ(Boxes(), "");
}

TEST_F(SaveWriterTest, TheSystemDataReadBackIsTheNewestWritten) {
    StartSaveWriter();
    for (int n = 1; n <= 20; ++n) {
        SetVersion(n);
        ASSERT_EQ(WriteSaveFile(0), 1);
        SetVersion(-1);
        ASSERT_EQ(LoadSaveFile(0), 1) << "version " << n;
        EXPECT_EQ(VariableTable[FirstSystemVariable], n);
        EXPECT_EQ(VariableTable[VariableCount - 1], n + VariableCount - 1);
    }
    EXPECT_EQ(Boxes(), "");
}

// A write that cannot land shows, from the frame driver's poll, the very
// box the same write made at once shows, and shows it once.
TEST_F(SaveWriterTest, AFailureBehindShowsTheSameBoxOnce) {
    struct Case {
        const char* What;
        bool SaveIsAFile; // else Save00.dat is a folder
        const char* Reason;
    };
    const Case cases[] = {
        {"a file where the SAVE folder should be", true, "\n(Not a directory)"},
        {"a folder where Save00.dat should be", false, "\n(Is a directory)"},
    };
    for (const Case& c : cases) {
        std::error_code ignored;
        std::filesystem::remove_all(Folder + "/SAVE", ignored);
        if (c.SaveIsAFile) {
            WriteBytes(Folder + "/SAVE", {1});
        } else {
            std::filesystem::create_directories(SlotPath(0) + "/inside");
        }
        std::filesystem::remove(Log, ignored);
        EXPECT_EQ(WriteSaveFile(0), 0) << c.What;
        const std::string sameBox = Boxes();
        ASSERT_NE(sameBox.find(c.Reason), std::string::npos) << c.What << ": " << sameBox;
        std::filesystem::remove(Log, ignored);

        StartSaveWriter();
        EXPECT_EQ(WriteSaveFile(0), 1) << c.What << ": on its way";
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Boxes().empty() && std::chrono::steady_clock::now() < end) {
            ReportSaveWriteFailure();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(Boxes(), sameBox) << c.What;
        ReportSaveWriteFailure();
        StopSaveWriter();
        EXPECT_EQ(Boxes(), sameBox) << c.What << ": shown once";
        if (!c.SaveIsAFile) {
            EXPECT_TRUE(std::filesystem::is_directory(SlotPath(0) + "/inside")) << c.What;
            EXPECT_TRUE(TemporaryFiles(Folder + "/SAVE").empty()) << c.What;
        }
    }
}

TEST_F(SaveWriterTest, StoppingLandsWhatIsOnItsWayAndStartsAgain) {
    for (int round = 1; round <= 3; ++round) {
        StartSaveWriter();
        StartSaveWriter(); // a second start changes nothing
        for (int n = 1; n <= 10; ++n) {
            SetVersion(round * 100 + n);
            ASSERT_EQ(WriteSaveFile(0), 1);
            ASSERT_EQ(WriteSaveFile(n), 1) << "a game save alongside";
        }
        StopSaveWriter();
        StopSaveWriter(); // and so does a second stop
        int ok = 0;
        std::vector<std::uint8_t> data = DecodeStreamFile(ReadBytes(SlotPath(0)), &ok);
        ASSERT_EQ(ok, 1);
        EXPECT_EQ(I32At(data, 0), round * 100 + 10) << "round " << round;
        EXPECT_TRUE(TemporaryFiles(Folder + "/SAVE").empty()) << "round " << round;
    }
    // Without the writer the system data is in place on return.
    SetVersion(7);
    ASSERT_EQ(WriteSaveFile(0), 1);
    int ok = 0;
    EXPECT_EQ(I32At(DecodeStreamFile(ReadBytes(SlotPath(0)), &ok), 0), 7);
}

} // namespace
