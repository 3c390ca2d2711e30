// What really reaches the output: SDL's disk driver writes the mixed stream
// to a file, which the test reads back.
#include "sound/sound_system.h"

#include "sound_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// The number names no window; it only gives InitSound a handle that is not null.
HWND FakeWindow() {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000));
}

TEST(DiskOutput, OneSecondEffectAtSeVol75AndCentrePanReachesBothChannelsAtItsLevel) {
    std::string dir = fixtures::MakeTempDir();
    std::string raw = dir + "/out.raw";
    // All three variables are set before InitSound, because SDL looks them up when it opens the
    // device. A delay of 0 lets the disk driver write without pausing between blocks.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    const double amplitude = 16000;
    std::string wav = dir + "/tone.wav";
    // 44100 mono frames at 44100 Hz last one second.
    fixtures::WriteFile(
        wav, fixtures::Wave(1, 44100, 16, fixtures::Sine16(1, 44100, 440, amplitude, 44100)));
    ASSERT_EQ(InitSound(FakeWindow()), 0);
    CSoundBuffer*& effect = SoundObjects.soundEffect;
    ASSERT_EQ(SoundObjects.system->CreateSound(&effect, wav.c_str(), 0, GUID_NULL, 1), S_OK);
    effect->SetPan(PanFromByte(128));
    effect->SetVolume(SoundEffectVolume(75));
    ASSERT_EQ(effect->Play(0, 0), S_OK);
    // The deadline turns a stalled device into a failure instead of an endless loop.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (effect->IsPlaying()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ShutdownSound(); // closes the device, so the file is complete
    std::vector<std::uint8_t> bytes = fixtures::ReadFile(raw);
    // A frame is 4 bytes: a 16-bit left sample, then a 16-bit right one.
    size_t frames = bytes.size() / 4;
    auto sample = [&](size_t frame, int channel) {
        std::int16_t s;
        std::memcpy(&s, bytes.data() + frame * 4 + channel * 2, 2);
        return static_cast<double>(s);
    };
    // Silence before and after the tone is skipped. A frame counts as silent only when both
    // channels are 0, so the sine's own first frame, sin(0), is trimmed too.
    size_t first = 0;
    while (first < frames && sample(first, 0) == 0 && sample(first, 1) == 0) ++first;
    size_t last = frames;
    while (last > first && sample(last - 1, 0) == 0 && sample(last - 1, 1) == 0) --last;
    ASSERT_LT(first, frames) << "nothing was heard";
    // One second of tone (the sine's zero crossings may trim a frame or two).
    EXPECT_NEAR(static_cast<double>(last - first), 44100.0, 4.0);
    double sum[2] = {0, 0};
    for (size_t f = first; f < last; ++f) {
        EXPECT_EQ(sample(f, 0), sample(f, 1));
        for (int c = 0; c < 2; ++c) sum[c] += sample(f, c) * sample(f, c);
    }
    // SE volume 75 stands for -1250 hundredths of a decibel: 16000 * 10^-0.625 is a peak of about
    // 3794, and dividing by the root of 2 gives an RMS of about 2683.
    double expected = amplitude * std::pow(10.0, -1250 / 2000.0) / std::sqrt(2.0);
    for (int c = 0; c < 2; ++c) {
        double rms = std::sqrt(sum[c] / static_cast<double>(last - first));
        EXPECT_NEAR(rms, expected, expected * 0.01) << "channel " << c;
    }
    fixtures::RemoveTree(dir);
}

} // namespace
