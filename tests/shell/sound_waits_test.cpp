// The waits on the sound effect and the voice, with the real sound system
// (SDL's dummy audio driver) playing a wave file written by the test.
#include "tests/shell/driver_state.h"
#include "tests/win32/test_folder.h"

#include "sound/sound_system.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A mono 16-bit 44100 Hz wave of silence, seconds long.
void WriteSilence(const std::string& path, int seconds) {
    // Writes the low byte first, as RIFF files store numbers: 44100 is 0xAC44 and goes out as 44
    // AC 00 00.
    auto u32 = [](std::string& out, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto u16 = [](std::string& out, std::uint16_t v) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>(v >> 8);
    };
    // Two bytes per mono frame, so 5 seconds come to 441000 bytes.
    const std::uint32_t dataBytes = 44100u * 2u * static_cast<std::uint32_t>(seconds);
    std::string wave = "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk with
    // its header and 8 for the data header make 36.
    u32(wave, 36 + dataBytes);
    wave += "WAVEfmt ";
    u32(wave, 16);
    u16(wave, 1);         // PCM
    u16(wave, 1);         // mono
    u32(wave, 44100);     // frames per second
    u32(wave, 44100 * 2); // bytes per second
    u16(wave, 2);         // block
    u16(wave, 16);        // bits
    wave += "data";
    u32(wave, dataBytes);
    wave.append(dataBytes, '\0');
    WriteWholeFile(path, wave);
}

// A made-up non-null handle; the fixture creates no window for it.
HWND SoundOwner() {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000));
}

class ShellSoundWaitTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDriverState();
        // A failure here leaves SetUp at once; the test body is then skipped, but TearDown still
        // runs.
        ASSERT_EQ(0, InitSound(SoundOwner()));
        // The tests expect the sound to be still playing after a step or a frame, so its length
        // must stay well above the time those take.
        WriteSilence(Folder.File("long.wav"), 5);
    }
    void TearDown() override {
        ShutdownSound();
        ResetDriverState();
    }
    // Returns null when the sound could not be created, so callers check the pointer before use. A
    // failed Play is recorded, yet the buffer is still returned.
    CSoundBuffer* Playing() {
        CSoundBuffer* sound = nullptr;
        EXPECT_EQ(S_OK, SoundObjects.system->CreateSound(&sound, Folder.File("long.wav").c_str(), 0,
                                                         GUID_NULL, 1));
        if (sound) {
            EXPECT_EQ(S_OK, sound->Play(0, 0));
        }
        return sound;
    }
    // As a member it outlives TearDown, so the wave file's folder object is still there while the
    // sound system shuts down.
    TestFolder Folder;
};

TEST_F(ShellSoundWaitTest, WaitsHoldWhileTheirSoundPlaysAndEndWithIt) {
    struct Case {
        const char* What;
        int State;
        bool Voice; // the voice plays, else the sound effect
        int WhilePlaying;
        int AfterStop;
    };
    // Rows that pair a wait with the other sound show that each wait looks at its own slot. The
    // auto mode row moves on to WaitAutoDelay instead of WaitNone.
    const Case cases[] = {
        {"sound effect", WaitSoundEffect, false, WaitSoundEffect, WaitNone},
        {"sound effect, the voice plays", WaitSoundEffect, true, WaitNone, WaitNone},
        {"voice", WaitVoice, true, WaitVoice, WaitNone},
        {"voice, the sound effect plays", WaitVoice, false, WaitNone, WaitNone},
        {"auto mode on the voice", WaitAutoVoice, true, WaitAutoVoice, WaitAutoDelay},
    };
    for (const Case& c : cases) {
        // A reference to the pointer itself, so the assignments below change SoundObjects.
        CSoundBuffer*& slot = c.Voice ? SoundObjects.voice : SoundObjects.soundEffect;
        slot = Playing();
        ASSERT_NE(nullptr, slot) << c.What;
        Script.WaitState = c.State;
        StepWaitState();
        EXPECT_EQ(c.WhilePlaying, Script.WaitState) << c.What;
        // Set again because the first step may have ended the wait, as in the second row.
        Script.WaitState = c.State;
        slot->Stop();
        StepWaitState();
        EXPECT_EQ(c.AfterStop, Script.WaitState) << c.What;
        delete slot;
        // Emptied so that the next row doesn't find this row's deleted sound.
        slot = nullptr;
    }
}

TEST_F(ShellSoundWaitTest, APassDeletesOnlyTheSoundsThatHaveFinished) {
    SoundObjects.voice = Playing();
    SoundObjects.soundEffect = Playing();
    ASSERT_NE(nullptr, SoundObjects.voice);
    ASSERT_NE(nullptr, SoundObjects.soundEffect);
    Script.WaitState = WaitImageMap; // the script stays where it is
    RunFrame();
    EXPECT_NE(nullptr, SoundObjects.voice);
    EXPECT_NE(nullptr, SoundObjects.soundEffect);
    // Only the effect is stopped; the voice plays on as the counterexample for the second pass.
    SoundObjects.soundEffect->Stop();
    RunFrame();
    EXPECT_NE(nullptr, SoundObjects.voice);
    EXPECT_EQ(nullptr, SoundObjects.soundEffect);
}

} // namespace
