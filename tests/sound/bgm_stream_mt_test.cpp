// Music streaming with the real music worker and the mixer's cursor advanced
// by hand: the test mixes one part at a time and waits until the worker has
// refilled the part the cursor left, then checks every frame that was heard.
#include "sound/bgm.h"

#include "platform/shared_int.h"
#include "shell/data_folders.h"
#include "shell/startup.h"
#include "sound/bgm_stream.h"
#include "sound/sound_system.h"
#include "sound_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

HWND FakeWindow() {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000));
}

constexpr int kPartFrames = 8268; // 3/16 s at 44100 Hz
constexpr DWORD kPartBytes = kPartFrames * 4;
constexpr int kParts = 16;

class BgmStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fixtures::MakeTempDir();
        ASSERT_LT(dir.size(), static_cast<size_t>(DataFolderSize));
        std::strcpy(DataFolders[DataFolderBgm], dir.c_str());
        Settings.BGMVol = 100;
        BgmState = {0, 0, 0, 0, 0, 0, 255, 0};
        ASSERT_EQ(InitSound(FakeWindow()), 0);
        DirectSoundHoldOutput(1);
    }
    void TearDown() override {
        ShutdownSound();
        DirectSoundHoldOutput(0);
        BgmState = {0, 0, 0, 0, 0, 0, 255, 0};
        fixtures::RemoveTree(dir);
    }
    void Track(const std::string& name, int frames, int start) {
        fixtures::WriteFile(dir + "/" + name,
                            fixtures::Wave(2, 44100, 16, fixtures::Ramp16(frames, start)));
    }
    void Request(int track, int kind) {
        BgmState.requestedTrack = static_cast<BYTE>(track);
        BgmState.kind = kind;
        UpdateBgm();
    }
    static DWORD NextWrite() {
        EnterCriticalSection(&BgmStreamLock);
        DWORD offset = SoundObjects.bgmStream ? SoundObjects.bgmStream->NextWriteOffset() : 0;
        LeaveCriticalSection(&BgmStreamLock);
        return offset;
    }
    // Mixes one part, keeps its left channel, and waits for the refill.
    void MixPart() {
        bool playing = SoundObjects.bgmStream && SoundObjects.bgmStream->IsPlaying();
        std::vector<short> out(kPartFrames * 2);
        DirectSoundMixFrames(out.data(), kPartFrames);
        for (int i = 0; i < kPartFrames; ++i) heard.push_back(out[2 * i]);
        ++mixed;
        if (!playing) return;
        DWORD expected = static_cast<DWORD>(mixed % kParts) * kPartBytes;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (NextWrite() != expected) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                << "no refill after part " << mixed;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    void MixParts(int n) {
        for (int i = 0; i < n; ++i) MixPart();
    }
    std::string dir;
    std::vector<short> heard;
    int mixed = 0;
};

// Intro A once, then loop B for ever: every frame in order, no gap, no part
// repeated or skipped, also when A or B is shorter than one part.
TEST_F(BgmStreamTest, IntroThenLoopPlaysEveryFrameInOrder) {
    struct Case {
        int introFrames, loopFrames;
    } cases[] = {{20000, 12000}, {1000, 3000}, {kPartFrames, kPartFrames}, {150000, 9000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "A " << c.introFrames << " B " << c.loopFrames);
        Track("BGM07A.WAV", c.introFrames, 0);
        Track("BGM07B.wav", c.loopFrames, 20000);
        heard.clear();
        mixed = 0;
        Request(7, BgmIntroLoop);
        ASSERT_NE(SoundObjects.bgmStream, nullptr);
        EXPECT_EQ(BgmState.kind, BgmIntroLoop);
        MixParts(40);
        int wrong = 0;
        for (size_t i = 0; i < heard.size() && wrong < 5; ++i) {
            int expected =
                i < static_cast<size_t>(c.introFrames)
                    ? static_cast<int>(i) % 32768
                    : (20000 + static_cast<int>(i - c.introFrames) % c.loopFrames) % 32768;
            if (heard[i] != static_cast<short>(expected)) {
                ADD_FAILURE() << "frame " << i << " heard " << heard[i] << " expected " << expected;
                ++wrong;
            }
        }
        Request(0, 0);
        EXPECT_EQ(SoundObjects.bgmStream, nullptr);
    }
}

// Kind 3 without a part B: A plays and loops from its start; the request's
// kind becomes 2.
TEST_F(BgmStreamTest, IntroWithoutLoopPartLoopsTheIntro) {
    Track("BGM12A.WAV", 11000, 100);
    Request(12, BgmIntroLoop);
    ASSERT_NE(SoundObjects.bgmStream, nullptr);
    EXPECT_EQ(BgmState.kind, BgmLoop);
    MixParts(24);
    for (size_t i = 0; i < heard.size(); ++i)
        ASSERT_EQ(heard[i], static_cast<short>(100 + static_cast<int>(i % 11000))) << i;
}

// A play-once track (only the ".ryw" form present) plays its frames, then
// silence, and the buffer stops within one part after its last sample; the
// stream object stays until the next request.
TEST_F(BgmStreamTest, PlayOnceStopsWithinOnePartAfterItsEnd) {
    const int frames = 30000;
    fixtures::WriteFile(dir + "/BGM07.ryw",
                        fixtures::Wave(2, 44100, 16, fixtures::Ramp16(frames, 1), true));
    Request(7, BgmOnce);
    ASSERT_NE(SoundObjects.bgmStream, nullptr);
    int stoppedAfter = -1;
    for (int part = 1; part <= 10; ++part) {
        MixPart();
        if (stoppedAfter < 0 && !SoundObjects.bgmStream->IsPlaying()) stoppedAfter = part;
    }
    ASSERT_GT(stoppedAfter, 0);
    int lastPart = (frames + kPartFrames - 1) / kPartFrames; // the part holding the last frame
    EXPECT_GE(stoppedAfter, lastPart);
    EXPECT_LE(stoppedAfter, lastPart + 1);
    for (int i = 0; i < frames; ++i) ASSERT_EQ(heard[i], static_cast<short>(1 + i)) << i;
    for (size_t i = frames; i < heard.size(); ++i) ASSERT_EQ(heard[i], 0) << i;
    EXPECT_NE(SoundObjects.bgmStream, nullptr);
    UpdateBgm();
    EXPECT_NE(SoundObjects.bgmStream, nullptr);
}

// A file cut short loops over what it holds; a loop part without samples
// gives silence after the intro, and the stream keeps going.
TEST_F(BgmStreamTest, CutShortFilesAndEmptyLoopPartsKeepTheStreamGoing) {
    std::vector<std::uint8_t> ramp = fixtures::Ramp16(13000, 0);
    fixtures::WriteFile(dir + "/BGM14.WAV",
                        fixtures::Riff("WAVE", {{"fmt ", fixtures::PcmFormat(2, 44100, 16)},
                                                {"data", ramp, 0x7FFFFF00}}));
    Request(14, BgmLoop);
    ASSERT_NE(SoundObjects.bgmStream, nullptr);
    MixParts(20);
    for (size_t i = 0; i < heard.size(); ++i)
        ASSERT_EQ(heard[i], static_cast<short>(i % 13000)) << i;
    Request(0, 0);

    Track("BGM15A.WAV", 1000, 7);
    fixtures::WriteFile(dir + "/BGM15B.wav", fixtures::Wave(2, 44100, 16, {}));
    heard.clear();
    mixed = 0;
    Request(15, BgmIntroLoop);
    ASSERT_NE(SoundObjects.bgmStream, nullptr);
    MixParts(20);
    EXPECT_EQ(SoundObjects.bgmStream->IsPlaying(), 1);
    for (size_t i = 0; i < heard.size(); ++i)
        ASSERT_EQ(heard[i], i < 1000 ? static_cast<short>(7 + i) : 0) << i;
}

// A notification of the old track that the worker takes up only after the
// track changed must not refill the new one: the new track starts at its
// first byte and goes on part by part.
TEST_F(BgmStreamTest, StaleNotificationDoesNotRefillTheNewTrack) {
    Track("BGM01.WAV", 50000, 0);
    Track("BGM02.WAV", 40000, 5000);
    Request(1, BgmLoop);
    MixParts(3);
    // Hold the stream lock (it is recursive, so UpdateBgm may take it again)
    // while the old track's cursor passes a notification.
    EnterCriticalSection(&BgmStreamLock);
    std::vector<short> out(kPartFrames * 2);
    DirectSoundMixFrames(out.data(), kPartFrames);
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the worker waits for the lock
    Request(2, BgmLoop);
    LeaveCriticalSection(&BgmStreamLock);
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // it refills nothing
    heard.clear();
    mixed = 0;
    EXPECT_EQ(NextWrite(), 0u);
    MixParts(20);
    for (size_t i = 0; i < heard.size(); ++i)
        ASSERT_EQ(heard[i], static_cast<short>((5000 + static_cast<int>(i % 40000)) % 32768)) << i;
}

} // namespace
