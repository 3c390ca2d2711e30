// The sound system over the real mixer (output held, mixed by hand): the
// volume and pan formulas as heard, static sounds from real wave files, and
// start-up without an audio device.
#include "sound/sound_system.h"

#include "platform/win32.h"
#include "shell/data_folders.h"
#include "sound/wave_reader.h"
#include "sound_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

HWND FakeWindow() {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000));
}

// 10000 on both channels, 44100 Hz 16-bit stereo.
std::vector<std::uint8_t> Level(int frames, int left, int right) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < frames; ++i) {
        for (int v : {left, right}) {
            // Samples are stored low byte first, as 16-bit PCM requires. The masks keep two's
            // complement intact for negative levels: -3000 is 0xF448, so the bytes are 0x48, 0xF4.
            out.push_back(static_cast<std::uint8_t>(v & 0xFF));
            out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
        }
    }
    return out;
}

// Turns hundredths of a decibel into an amplitude factor: 20 dB is a factor of ten, so 2000 units
// are. -2500 gives 10^-1.25, about 0.056. -10000 and below count as full silence instead of
// 0.00001.
double Gain(LONG hundredths) {
    return hundredths <= -10000 ? 0.0 : std::pow(10.0, hundredths / 2000.0);
}

class SoundSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fixtures::MakeTempDir();
        ASSERT_EQ(InitSound(FakeWindow()), 0);
        DirectSoundHoldOutput(1);
    }
    void TearDown() override {
        ShutdownSound();
        DirectSoundHoldOutput(0);
        fixtures::RemoveTree(dir);
    }
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        std::string path = dir + "/" + name;
        fixtures::WriteFile(path, bytes);
        return path;
    }
    static std::vector<short> Mix(int frames) {
        // Output is interleaved stereo: frame i has its left sample at 2*i and its right one at
        // 2*i+1.
        std::vector<short> out(static_cast<size_t>(frames) * 2);
        DirectSoundMixFrames(out.data(), frames);
        return out;
    }
    std::string dir;
};

// The expected values for effects fit (setting - 100) * 50 and those for voices (setting - 100) *
// 25, so 75 gives -1250 and -625. The last cases show the clamp: -1000 would come to -55000 but
// must stop at -10000, and settings above 100 stop at 0.
TEST(SoundFormulas, SettingsBecomeHundredthsOfADecibel) {
    struct Case {
        const char* what;
        LONG value, expected;
    } cases[] = {
        {"SEVol 0", SoundEffectVolume(0), -5000},
        {"SEVol 75", SoundEffectVolume(75), -1250},
        {"SEVol 100", SoundEffectVolume(100), 0},
        {"VoiceVol 0", VoiceVolume(0), -2500},
        {"VoiceVol 75", VoiceVolume(75), -625},
        {"VoiceVol 100", VoiceVolume(100), 0},
        {"BGMVol 0 level 255", BgmVolume(255, 0), -5000},
        {"BGMVol 75 level 255", BgmVolume(255, 75), -1250},
        {"BGMVol 100 level 255", BgmVolume(255, 100), 0},
        {"BGMVol 100 level 127", BgmVolume(127, 100), -2500},
        {"BGMVol 100 level 0", BgmVolume(0, 100), -4981},
        {"BGMVol 75 level 0", BgmVolume(0, 75), -4986},
        {"pan byte 0", PanFromByte(0), -10000},
        {"pan byte 128", PanFromByte(128), 0},
        {"pan byte 255", PanFromByte(255), 9921},
        // Registry values out of range stay within DirectSound's range.
        {"SEVol 5000", SoundEffectVolume(5000), 0},
        {"BGMVol 100000", BgmVolume(255, 100000), 0},
        {"SEVol -1000", SoundEffectVolume(-1000), -10000},
    };
    // The BGM values fit (5000 + (setting - 100) * 50) * (level + 1) / 256 - 5000 with the
    // division truncated: level 0 at setting 75 is 3750 / 256 = 14, hence -4986. Pan bytes fit
    // (byte - 128) * 10000 / 128, so 255 gives 9921 and falls short of 10000.
    for (const Case& c : cases) EXPECT_EQ(c.value, c.expected) << c.what;
}

// The formulas as the mixer plays them: a level of 10000 on both channels
// comes out at 10000 * 10^(v/2000), the far channel attenuated by the pan.
TEST_F(SoundSystemTest, VolumesAndPansReachTheOutputAtTheirGains) {
    std::string path = Write("level.wav", fixtures::Wave(2, 44100, 16, Level(2000, 10000, 10000)));
    struct Case {
        LONG volume;
        int panByte;
    } cases[] = {
        {SoundEffectVolume(0), 128}, {SoundEffectVolume(75), 128}, {SoundEffectVolume(100), 0},
        {VoiceVolume(0), 255},       {VoiceVolume(75), 128},       {VoiceVolume(100), 64},
        {BgmVolume(255, 75), 128},   {BgmVolume(127, 100), 200},   {BgmVolume(0, 100), 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume << " pan byte " << c.panByte);
        CSoundBuffer* sound = nullptr;
        ASSERT_EQ(SoundObjects.system->CreateSound(&sound, path.c_str(), 0, GUID_NULL, 1), S_OK);
        LONG pan = PanFromByte(c.panByte);
        ASSERT_EQ(sound->SetVolume(c.volume), S_OK);
        ASSERT_EQ(sound->SetPan(pan), S_OK);
        ASSERT_EQ(sound->Play(0, DSBPLAY_LOOPING), S_OK);
        std::vector<short> out = Mix(64);
        // A positive pan leaves the right channel alone and lowers the left, a negative one the
        // reverse. Pan byte 64 is -5000, a factor of about 0.0032, so at full volume the right
        // channel drops from 10000 to about 32 while the left stays at 10000.
        double left = 10000 * Gain(c.volume) * (pan > 0 ? Gain(-pan) : 1.0);
        double right = 10000 * Gain(c.volume) * (pan < 0 ? Gain(pan) : 1.0);
        EXPECT_NEAR(out[40], left, 1.0);
        EXPECT_NEAR(out[41], right, 1.0);
        // Freed before the next case, otherwise this looping sound would be mixed into the next
        // measurement.
        delete sound;
    }
}

TEST_F(SoundSystemTest, SoundsPlayOnceStopAndAreCleanedUp) {
    std::string path = Write("short.wav", fixtures::Wave(2, 44100, 16, Level(100, 3000, -3000)));
    // A reference to the shared slot, not a copy, because DeleteFinishedSounds works on the slot
    // and the test must see it become null.
    CSoundBuffer*& effect = SoundObjects.soundEffect;
    ASSERT_EQ(SoundObjects.system->CreateSound(&effect, path.c_str(), 0, GUID_NULL, 1), S_OK);
    // One buffer, no duplicate.
    EXPECT_NE(effect->BufferAt(0), nullptr);
    EXPECT_EQ(effect->BufferAt(1), nullptr);
    EXPECT_EQ(effect->IsPlaying(), 0);
    ASSERT_EQ(effect->Play(0, 0), S_OK);
    EXPECT_EQ(effect->IsPlaying(), 1);
    DeleteFinishedSounds();
    ASSERT_NE(effect, nullptr);
    std::vector<short> out = Mix(150);
    // The wave has 100 frames, so frame 99 is the last one with sound and frame 100 is already
    // silence; the remaining mixed frames carry playback past the end.
    EXPECT_EQ(out[2 * 99], 3000);
    EXPECT_EQ(out[2 * 99 + 1], -3000);
    EXPECT_EQ(out[2 * 100], 0);
    EXPECT_EQ(effect->IsPlaying(), 0);
    DeleteFinishedSounds();
    EXPECT_EQ(effect, nullptr);
}

TEST_F(SoundSystemTest, MissingEmptyAndCutShortFiles) {
    CSoundBuffer* sound = nullptr;
    std::string missing = dir + "/none.wav";
    EXPECT_EQ(SoundObjects.system->CreateSound(&sound, missing.c_str(), 0, GUID_NULL, 1), E_FAIL);
    EXPECT_EQ(sound, nullptr);
    std::string empty = Write("empty.wav", fixtures::Wave(1, 22050, 8, {}));
    EXPECT_EQ(SoundObjects.system->CreateSound(&sound, empty.c_str(), 0, GUID_NULL, 1), E_FAIL);
    EXPECT_EQ(sound, nullptr);
    // The file here is the empty one that gave E_FAIL above, so E_INVALIDARG shows that a null
    // result pointer, or 0 as the last argument, is turned down before the file's contents matter.
    EXPECT_EQ(SoundObjects.system->CreateSound(nullptr, empty.c_str(), 0, GUID_NULL, 1),
              E_INVALIDARG);
    EXPECT_EQ(SoundObjects.system->CreateSound(&sound, empty.c_str(), 0, GUID_NULL, 0),
              E_INVALIDARG);

    // 8-bit samples whose "data" chunk claims far more than the file holds:
    // the sound is what the file holds, and nothing else.
    std::vector<std::uint8_t> samples(300, 0xC0);
    auto file = fixtures::Riff(
        "WAVE", {{"fmt ", fixtures::PcmFormat(1, 44100, 8)}, {"data", samples, 0x7FFFFFF0}});
    std::string cut = Write("cut.wav", file);
    ASSERT_EQ(SoundObjects.system->CreateSound(&sound, cut.c_str(), 0, GUID_NULL, 1), S_OK);
    sound->Play(0, 0);
    std::vector<short> out = Mix(400);
    // 8-bit samples are unsigned around 0x80, so 0xC0 is 64 above the middle and 64 * 256 = 16384
    // in 16 bits. At one byte per frame and 44100 Hz, 300 samples fill frames 0 to 299.
    EXPECT_EQ(out[2 * 299], 16384);
    EXPECT_EQ(out[2 * 300], 0);
    EXPECT_EQ(sound->IsPlaying(), 0);
    delete sound;
}

TEST(SoundBufferWithoutBuffers, AnswersWithoutDoingAnything) {
    // Built from null and zero arguments, so there is no buffer to act on: the setters report 0
    // and the queries answer 0 or null, while Play reports E_FAIL.
    CSoundBuffer empty(nullptr, 0, 0, nullptr);
    EXPECT_EQ(empty.SetVolume(-100), 0);
    EXPECT_EQ(empty.SetPan(100), 0);
    EXPECT_EQ(empty.IsPlaying(), 0);
    EXPECT_EQ(empty.BufferAt(0), nullptr);
    EXPECT_EQ(empty.PickIdleBuffer(), nullptr);
    EXPECT_EQ(empty.Play(0, 0), E_FAIL);
}

TEST(SoundStartup, WithoutAnAudioDeviceInitSoundShowsTheBoxAndFails) {
    const char* before = std::getenv("SDL_AUDIODRIVER");
    // Copied into a string because the setenv below may invalidate the pointer getenv returned.
    std::string saved = before ? before : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    testing::internal::CaptureStderr();
    int result = InitSound(FakeWindow());
    std::string printed = testing::internal::GetCapturedStderr();
    setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    EXPECT_EQ(result, 1);
    EXPECT_NE(printed.find("DirectSound\xE3\x81\xAE\xE5\x88\x9D\xE6\x9C\x9F\xE5\x8C\x96"),
              std::string::npos)
        << printed; // "DirectSoundの初期化"
    ShutdownSound();
    // With the device back, start-up works again.
    EXPECT_EQ(InitSound(FakeWindow()), 0);
    // The primary format is the device's; another one is refused without
    // failing the system.
    EXPECT_EQ(SoundObjects.system->SetPrimaryFormat(2, 44100, 16), DS_OK);
    EXPECT_EQ(SoundObjects.system->SetPrimaryFormat(1, 22050, 8), DSERR_BADFORMAT);
    ShutdownSound();
}

} // namespace
