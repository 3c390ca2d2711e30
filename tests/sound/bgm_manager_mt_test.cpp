// The music manager's requests on every idle pass: fades and the music
// volume as heard through the mixer, missing and empty files, part sizes,
// and the music room's restart.
#include "sound/bgm.h"

#include "platform/shared_int.h"
#include "shell/data_folders.h"
#include "shell/startup.h"
#include "sound/bgm_stream.h"
#include "sound/sound_system.h"
#include "sound_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Nothing creates a window here: the value is just a non-null handle to pass to InitSound.
HWND FakeWindow() {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000));
}

// Builds raw 16-bit little-endian stereo data, two samples and so 4 bytes per frame: 10000
// (0x2710) becomes the bytes 0x10, 0x27. With every sample equal, what is heard depends on the
// volume and not on the position in the track.
std::vector<std::uint8_t> Level(int frames, int value) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < frames * 2; ++i) {
        out.push_back(static_cast<std::uint8_t>(value & 0xFF));
        out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    }
    return out;
}

class BgmManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fixtures::MakeTempDir();
        std::strcpy(DataFolders[DataFolderBgm], dir.c_str());
        Settings.BGMVol = 100;
        BgmState = {0, 0, 0, 0, 0, 0, 255, 0};
        ASSERT_EQ(InitSound(FakeWindow()), 0);
        // With the output held, playback moves on when a test calls DirectSoundMixFrames, so the
        // samples checked don't depend on real time.
        DirectSoundHoldOutput(1);
    }
    void TearDown() override {
        // The sound system goes down before its folder is removed, so that no stream is left
        // reading files that are being deleted.
        ShutdownSound();
        DirectSoundHoldOutput(0);
        BgmState = {0, 0, 0, 0, 0, 0, 255, 0};
        fixtures::RemoveTree(dir);
    }
    void Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        fixtures::WriteFile(dir + "/" + name, bytes);
    }
    // Stores the request and runs one pass itself, so callers can check the stream and BgmState
    // straight afterwards.
    void Request(int track, int kind) {
        BgmState.requestedTrack = static_cast<BYTE>(track);
        BgmState.kind = kind;
        UpdateBgm();
    }
    // The level heard now (left channel of a few frames).
    static int Heard() {
        std::vector<short> out(64);
        DirectSoundMixFrames(out.data(), 32);
        // Samples alternate left and right, so index 20 is the left sample of frame 10. Each call
        // also moves playback on by 32 frames.
        return out[20];
    }
    std::string dir;
};

TEST_F(BgmManagerTest, FadeLowersTheVolumeEveryPassThenStopsAndClears) {
    Write("BGM03.WAV", fixtures::Wave(2, 44100, 16, Level(44100, 10000)));
    Request(3, BgmLoop);
    ASSERT_NE(SoundObjects.bgmStream, nullptr);
    EXPECT_EQ(Heard(), 10000);
    BgmState.fadeTotal = 200;
    SharedStore(BgmState.fadeRemaining, 200);
    BgmState.fadeActive = 1;
    // The level is 255 * remaining / total, rounded down: 150 of 200 gives 191.25, so 191, and 1
    // of 200 gives 1.
    struct Step {
        int remaining, level;
    } steps[] = {{200, 255}, {150, 191}, {100, 127}, {1, 1}};
    for (const Step& s : steps) {
        SharedStore(BgmState.fadeRemaining, s.remaining);
        UpdateBgm();
        EXPECT_EQ(BgmState.fadeLevel, s.level) << s.remaining;
        // BgmVolume is in hundredths of a decibel, hence the 2000: -2000 would be a gain of 0.1,
        // heard as 1000. The tolerance of 1 covers rounding to whole samples.
        double gain = std::pow(10.0, BgmVolume(s.level, 100) / 2000.0);
        EXPECT_NEAR(Heard(), 10000 * gain, 1.0) << s.remaining;
    }
    SharedStore(BgmState.fadeRemaining, 0);
    UpdateBgm();
    EXPECT_EQ(SoundObjects.bgmStream, nullptr);
    EXPECT_EQ(BgmState.requestedTrack, 0);
    EXPECT_EQ(BgmState.fadeActive, 0);
    EXPECT_EQ(BgmState.fadeLevel, 255);
    EXPECT_EQ(Heard(), 0);
    // The finished fade has set the request to 0; this further pass must bring the playing track
    // to 0 as well.
    UpdateBgm();
    EXPECT_EQ(BgmState.playingTrack, 0);

    // A fade of 0 ticks stops the music on the next pass.
    Request(3, BgmLoop);
    ASSERT_NE(SoundObjects.bgmStream, nullptr);
    // The share remaining / total has no value for a total of 0, so the pass must end the music
    // without working it out.
    BgmState.fadeTotal = 0;
    SharedStore(BgmState.fadeRemaining, 0);
    BgmState.fadeActive = 1;
    UpdateBgm();
    EXPECT_EQ(SoundObjects.bgmStream, nullptr);
}

TEST_F(BgmManagerTest, MusicVolumeFollowsTheSettingOnTheNextPass) {
    Write("BGM04.WAV", fixtures::Wave(2, 44100, 16, Level(44100, 10000)));
    Request(4, BgmLoop);
    for (int vol : {100, 75, 50, 0}) {
        Settings.BGMVol = vol;
        UpdateBgm();
        EXPECT_NEAR(Heard(), 10000 * std::pow(10.0, BgmVolume(255, vol) / 2000.0), 1.0) << vol;
    }
}

TEST_F(BgmManagerTest, TracksWithoutPlayableFilesLeaveNoMusicAndClearTheRequest) {
    Write("BGM08.WAV", fixtures::Wave(2, 44100, 16, {}));
    // Track 8 has a valid format but no samples; this one has samples but a rate of 0. Track 5 has
    // no file at all.
    Write("BGM09.WAV", fixtures::Riff("WAVE", {{"fmt ", fixtures::PcmFormat(2, 0, 16)},
                                               {"data", Level(100, 1)}}));
    for (int track : {5, 8, 9}) {
        SCOPED_TRACE(track);
        Request(track, BgmLoop);
        EXPECT_EQ(SoundObjects.bgmStream, nullptr);
        EXPECT_EQ(BgmState.requestedTrack, 0);
        // A failed track still counts as the playing one until the next pass finds the request at
        // 0 and clears it.
        EXPECT_EQ(BgmState.playingTrack, track);
        UpdateBgm();
        EXPECT_EQ(BgmState.playingTrack, 0);
    }
}

// In a folder so deep that the track's name does not fit, the name cut to
// fit ("...\\BGM07" without ".WAV") is not taken for the track.
TEST_F(BgmManagerTest, ANameThatDoesNotFitIsNoFile) {
    std::string deep = dir;
    // Adds 101 characters at a time, keeping each folder name at 100 or less, then fills up to
    // exactly 253. A start of 30 grows to 131 and 232, then takes a slash and 20 more letters.
    while (deep.size() + 101 < 253) {
        deep += '/';
        deep.append(100, 'd');
        std::filesystem::create_directory(deep);
    }
    deep += '/';
    deep.append(253 - deep.size(), 'e');
    std::filesystem::create_directory(deep);
    // The length must be exact: 253 plus 6 for the separator and "BGM07" is 259, which with the
    // terminator fills MAX_PATH (260) and leaves no room for ".WAV".
    ASSERT_EQ(deep.size(), 253u);
    std::strcpy(DataFolders[DataFolderBgm], deep.c_str());
    // The decoy is a playable wave, so opening the cut name would start music and fail the test.
    fixtures::WriteFile(deep + "/BGM07", fixtures::Wave(2, 44100, 16, Level(1000, 5000)));
    Request(7, BgmLoop);
    EXPECT_EQ(SoundObjects.bgmStream, nullptr);
    EXPECT_EQ(BgmState.requestedTrack, 0);
}

// A part B in another format than part A is not taken: A loops alone.
TEST_F(BgmManagerTest, LoopPartOfAnotherFormatIsNotTaken) {
    Write("BGM10A.WAV", fixtures::Wave(2, 44100, 16, Level(1000, 5000)));
    Write("BGM10B.wav", fixtures::Wave(1, 22050, 16, Level(1000, 7000)));
    Request(10, BgmIntroLoop);
    ASSERT_NE(SoundObjects.bgmStream, nullptr);
    EXPECT_EQ(SoundObjects.bgmStream->LoopMode(), BgmLoop);
    for (int i = 0; i < 5; ++i) {
        // A block is as long as part A, so its first and last left samples cover both sides of
        // every loop seam. A 7000 here would mean that part B was played.
        std::vector<short> out(2000);
        DirectSoundMixFrames(out.data(), 1000);
        EXPECT_EQ(out[0], 5000);
        EXPECT_EQ(out[1998], 5000);
    }
}

TEST_F(BgmManagerTest, PartSizeIsThreeSixteenthsOfASecondInWholeFrames) {
    // For the first case, 176400 bytes a second * 3 / 16 is 33075, cut to a multiple of the 4-byte
    // frame: 33072.
    struct Case {
        int channels, rate, bits;
        DWORD part;
    } cases[] = {{2, 44100, 16, 33072},
                 {1, 22050, 16, 8268},
                 {1, 22050, 8, 4134},
                 {2, 11025, 8, 4134},
                 {1, 8000, 16, 3000}};
    // Every case gets its own track number, because a repeated request for the playing track would
    // keep the old stream and its part size.
    int track = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " " << c.rate << " " << c.bits);
        char name[32];
        std::snprintf(name, sizeof name, "BGM%02d.WAV", track);
        Write(name,
              fixtures::Wave(c.channels, c.rate, c.bits, std::vector<std::uint8_t>(8000, 0x80)));
        Request(track, BgmLoop);
        ASSERT_NE(SoundObjects.bgmStream, nullptr);
        EXPECT_EQ(SoundObjects.bgmStream->PartSize(), c.part);
        ++track;
    }
}

TEST_F(BgmManagerTest, SameTrackPlaysOnAndTheMusicRoomRestartsIt) {
    // Each sample holds its own frame number, so the first one mixed tells where playback stands.
    std::vector<std::uint8_t> ramp = fixtures::Ramp16(30000, 0);
    Write("BGM06.WAV", fixtures::Wave(2, 44100, 16, ramp));
    Request(6, BgmLoop);
    CBgmStream* first = SoundObjects.bgmStream;
    ASSERT_NE(first, nullptr);
    std::vector<short> out(2000);
    DirectSoundMixFrames(out.data(), 1000);
    Request(6, BgmLoop);
    EXPECT_EQ(SoundObjects.bgmStream, first);
    DirectSoundMixFrames(out.data(), 1000);
    EXPECT_EQ(out[0], 1000); // it went on where it was
    // The music room asks for the track with the playing one complemented.
    BgmState.playingTrack = static_cast<BYTE>(~6);
    // As a byte the complement of 6 is 249, which differs from the request still standing at 6, so
    // the pass starts the track anew.
    UpdateBgm();
    // The pointer is not compared with the first one, since a new stream may be given the same
    // address; the sample heard proves the restart.
    ASSERT_NE(SoundObjects.bgmStream, nullptr);
    DirectSoundMixFrames(out.data(), 1000);
    EXPECT_EQ(out[0], 0); // from the start again
    EXPECT_EQ(BgmState.playingTrack, 6);
}

} // namespace
