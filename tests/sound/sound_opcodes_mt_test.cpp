// The script's sound instructions run through the interpreter, heard through
// the mixer (output held, mixed by hand), with the music worker running.
#include "sound/sound_opcodes.h"

#include "platform/shared_int.h"
#include "script/backlog.h"
#include "script/interpreter.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "shell/data_folders.h"
#include "shell/frame_driver.h"
#include "shell/startup.h"
#include "sound/bgm.h"
#include "sound/bgm_stream.h"
#include "sound/sound_system.h"
#include "sound/voice_switch_table.h"
#include "sound_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

HWND FakeWindow() {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000));
}

std::vector<std::uint8_t> Level(int frames, int value) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < frames * 2; ++i) {
        out.push_back(static_cast<std::uint8_t>(value & 0xFF));
        out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    }
    return out;
}

double Gain(LONG v) {
    return std::pow(10.0, v / 2000.0);
}

std::vector<std::uint8_t> Text(const std::string& s) {
    std::vector<std::uint8_t> out(s.size() + 1);
    out[0] = static_cast<std::uint8_t>(s.size());
    std::memcpy(out.data() + 1, s.data(), s.size());
    return out;
}

class SoundOpcodesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fixtures::MakeTempDir();
        for (const char* sub : {"SOUND", "VOICE", "BGM"})
            std::filesystem::create_directory(dir + "/" + sub);
        std::strcpy(DataFolders[DataFolderSound], (dir + "/SOUND").c_str());
        std::strcpy(DataFolders[DataFolderVoice], (dir + "/VOICE").c_str());
        std::strcpy(DataFolders[DataFolderBgm], (dir + "/BGM").c_str());
        Settings.SEVol = 75;
        Settings.VoiceVol = 75;
        Settings.BGMVol = 100;
        SkipMode = 0;
        Script.ClickSkip = 0;
        Script.LabelSearch = 0;
        Script.WaitState = WaitNone;
        BgmState = {0, 0, 0, 0, 0, 0, 255, 0};
        std::memset(VoiceSwitchTable, 0, sizeof VoiceSwitchTable);
        ASSERT_EQ(InitSound(FakeWindow()), 0);
        DirectSoundHoldOutput(1);
    }
    void TearDown() override {
        ShutdownSound();
        DirectSoundHoldOutput(0);
        BgmState = {0, 0, 0, 0, 0, 0, 255, 0};
        SkipMode = 0;
        Script.ClickSkip = 0;
        Script.LabelSearch = 0;
        fixtures::RemoveTree(dir);
    }
    void Write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
        fixtures::WriteFile(dir + "/" + path, bytes);
    }
    // Runs one instruction: the opcode and its operands.
    static void Run(const std::vector<std::uint8_t>& code) {
        ASSERT_EQ(InstallScriptBuffer(code.data(), static_cast<int>(code.size())), 1);
        ExecuteInstruction();
        EXPECT_EQ(Script.Position, static_cast<int>(code.size()));
    }
    static std::vector<std::uint8_t> Effect(int pan, int loop, const std::string& name) {
        std::vector<std::uint8_t> code = {0xA0, static_cast<std::uint8_t>(pan),
                                          static_cast<std::uint8_t>(loop)};
        auto t = Text(name);
        code.insert(code.end(), t.begin(), t.end());
        return code;
    }
    static std::vector<std::uint8_t> Voice(int pan, int character, const std::string& name) {
        std::vector<std::uint8_t> code = {0xA2, static_cast<std::uint8_t>(pan),
                                          static_cast<std::uint8_t>(character & 0xFF),
                                          static_cast<std::uint8_t>(character >> 8)};
        auto t = Text(name);
        code.insert(code.end(), t.begin(), t.end());
        return code;
    }
    static std::vector<short> Mix(int frames) {
        std::vector<short> out(static_cast<size_t>(frames) * 2);
        DirectSoundMixFrames(out.data(), frames);
        return out;
    }
    std::string dir;
};

// Skip mode and a click that cut the reveal hold back one-shot effects only;
// an effect left unplayed ends a sound-effect wait at once.
TEST_F(SoundOpcodesTest, EffectsPlayOrWaitAsSkipModeSays) {
    Write("SOUND/se01.wav", fixtures::Wave(2, 44100, 16, Level(4000, 10000)));
    struct Case {
        int loop, skipMode, clickSkip;
        bool plays;
    } cases[] = {{1, 1, 0, true},  {1, 0, 1, true}, {0, 1, 0, false},
                 {0, 0, 1, false}, {0, 0, 0, true}, {7, 0, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "loop " << c.loop << " skip " << c.skipMode
                                        << " click skip " << c.clickSkip);
        SkipMode = c.skipMode;
        Script.ClickSkip = c.clickSkip;
        Run(Effect(128, c.loop, "se01"));
        ASSERT_NE(SoundObjects.soundEffect, nullptr);
        EXPECT_EQ(SoundObjects.soundEffect->IsPlaying(), c.plays ? 1 : 0);
        std::vector<short> out = Mix(8);
        EXPECT_NEAR(out[0], c.plays ? 10000 * Gain(-1250) : 0, 1.0);
        Run({0x12}); // wait for the sound effect
        StepWaitState();
        EXPECT_EQ(Script.WaitState, c.plays ? WaitSoundEffect : WaitNone);
        Script.WaitState = WaitNone;
        DeleteFinishedSounds();
        EXPECT_EQ(SoundObjects.soundEffect != nullptr, c.plays);
    }
    // A looping effect loops; the stop instruction stops it.
    SkipMode = 0;
    Script.ClickSkip = 0;
    Run(Effect(128, 1, "se01"));
    Mix(10000);
    EXPECT_EQ(SoundObjects.soundEffect->IsPlaying(), 1);
    Run({0xA1});
    EXPECT_EQ(SoundObjects.soundEffect->IsPlaying(), 0);
    DeleteFinishedSounds();
    EXPECT_EQ(SoundObjects.soundEffect, nullptr);
}

// A return to the title stops and deletes the looping effect of the game.
TEST_F(SoundOpcodesTest, ResetStopsAndDeletesTheSoundEffect) {
    Write("SOUND/se01.wav", fixtures::Wave(2, 44100, 16, Level(2000, 10000)));
    Run(Effect(128, 1, "se01"));
    ASSERT_NE(SoundObjects.soundEffect, nullptr);
    Mix(3000);
    EXPECT_NEAR(Mix(8)[0], 10000 * Gain(-1250), 1.0);
    ResetInterpreter(0);
    EXPECT_EQ(SoundObjects.soundEffect, nullptr);
    EXPECT_EQ(Mix(8)[0], 0);
    Script.WaitState = WaitNone;
}

// ".ryw" is the fallback, played with the same pan, volume and looping; a
// second effect cuts off the first; a missing one leaves silence.
TEST_F(SoundOpcodesTest, RywFallbackPansAndReplacement) {
    Write("SOUND/a.wav", fixtures::Wave(2, 44100, 16, Level(2000, 8000)));
    Write("SOUND/b.ryw", fixtures::Wave(2, 44100, 16, Level(2000, 8000), true));
    std::vector<short> heard[2];
    int i = 0;
    for (const char* name : {"a", "b"}) {
        Run(Effect(0, 1, name));
        ASSERT_NE(SoundObjects.soundEffect, nullptr) << name;
        Mix(3000); // a lap and a half: still looping
        heard[i++] = Mix(8);
    }
    EXPECT_EQ(heard[0], heard[1]);
    EXPECT_NEAR(heard[0][0], 8000 * Gain(-1250), 1.0); // pan byte 0: full left
    EXPECT_EQ(heard[0][1], 0);
    // The second one replaced the first: only one effect is heard.
    EXPECT_NEAR(Mix(8)[0], 8000 * Gain(-1250), 1.0);
    Run(Effect(128, 1, "missing"));
    EXPECT_EQ(SoundObjects.soundEffect, nullptr);
    EXPECT_EQ(Mix(8)[0], 0);
    // A name from the script that would leave its folder is not found.
    Write("x.wav", fixtures::Wave(2, 44100, 16, Level(2000, 8000)));
    Run(Effect(128, 1, "..\\x"));
    EXPECT_EQ(SoundObjects.soundEffect, nullptr);
}

// Every voice line reaches the history, also when it is not played.
TEST_F(SoundOpcodesTest, VoicesPlayUnlessSwitchedOffAndAlwaysReachTheHistory) {
    Write("VOICE/v001.wav", fixtures::Wave(1, 22050, 16, Level(2000, 6000)));
    VoiceSwitchTable[2] = 100;
    VoiceSwitchTable[3] = 5000; // names no variable: no switch
    struct Case {
        int character, switchValue, skipMode, clickSkip;
        bool plays;
    } cases[] = {{2, 0, 0, 0, true},  {2, 1, 0, 0, false}, {2, -1, 0, 0, false},
                 {2, 0, 1, 0, false}, {2, 0, 0, 1, false}, {3, 0, 0, 0, true},
                 {12, 0, 0, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "character " << c.character << " switch " << c.switchValue << " skip "
                     << c.skipMode << " click skip " << c.clickSkip);
        VariableTable[100] = c.switchValue;
        SkipMode = c.skipMode;
        Script.ClickSkip = c.clickSkip;
        int before = BacklogRing.Last;
        Run(Voice(128, c.character, "v001"));
        EXPECT_EQ(SoundObjects.voice != nullptr && SoundObjects.voice->IsPlaying(), c.plays);
        if (c.plays) {
            EXPECT_NEAR(Mix(8)[0], 6000 * Gain(-625), 1.0);
        }
        EXPECT_NE(BacklogRing.Last, before);
        EXPECT_EQ(BacklogRing.Entry(BacklogRing.Last).Type, BacklogVoice);
        EXPECT_STREQ(BacklogRing.Entry(BacklogRing.Last).Text, "v001");
        DestroySound(&SoundObjects.voice);
    }
    VariableTable[100] = 0;
    // The history screen's voice button plays the line again.
    PlayVoiceFile("v001", 0);
    ASSERT_NE(SoundObjects.voice, nullptr);
    EXPECT_EQ(SoundObjects.voice->IsPlaying(), 1);
}

TEST_F(SoundOpcodesTest, LabelSearchOnlyPassesOverTheOperands) {
    Write("SOUND/se01.wav", fixtures::Wave(2, 44100, 16, Level(4000, 10000)));
    Script.LabelSearch = 1;
    int before = BacklogRing.Last;
    Run(Effect(128, 1, "se01"));
    Run(Voice(128, 0, "se01"));
    Run({0x90, 3, 2});
    Run({0x91, 100, 0});
    Run({0x92});
    Run({0xA1});
    EXPECT_EQ(SoundObjects.soundEffect, nullptr);
    EXPECT_EQ(BacklogRing.Last, before);
    EXPECT_EQ(BgmState.requestedTrack, 0);
    EXPECT_EQ(BgmState.fadeActive, 0);
}

// Asking for the playing track during a fade cancels the fade without a
// restart; a second fade is ignored; stop releases the stream at once.
TEST_F(SoundOpcodesTest, MusicRequestsFadesAndStop) {
    Write("BGM/BGM03.WAV", fixtures::Wave(2, 44100, 16, fixtures::Ramp16(40000, 0)));
    Run({0x90, 3, BgmLoop});
    UpdateBgm();
    CBgmStream* stream = SoundObjects.bgmStream;
    ASSERT_NE(stream, nullptr);
    Mix(1000);
    Run({0x91, 200, 0}); // fade over 200 ticks
    EXPECT_EQ(BgmState.fadeActive, 1);
    SharedStore(BgmState.fadeRemaining, 100);
    Run({0x91, 50, 0}); // ignored while a fade runs
    EXPECT_EQ(BgmState.fadeTotal, 200);
    EXPECT_EQ(SharedLoad(BgmState.fadeRemaining), 100);
    UpdateBgm();
    EXPECT_EQ(BgmState.fadeLevel, 127);
    EXPECT_NEAR(Mix(1)[0], 1000 * Gain(-2500), 1.0);
    Run({0x90, 3, BgmLoop});
    EXPECT_EQ(BgmState.fadeActive, 0);
    UpdateBgm();
    EXPECT_EQ(SoundObjects.bgmStream, stream);
    EXPECT_EQ(BgmState.fadeLevel, 255);
    EXPECT_EQ(Mix(1)[0], 1001); // full volume, and it went on where it was

    // Another track: the old stream goes at once.
    Run({0x90, 4, BgmLoop});
    EXPECT_EQ(SoundObjects.bgmStream, nullptr);
    UpdateBgm(); // no files for track 4
    EXPECT_EQ(BgmState.requestedTrack, 0);

    Run({0x90, 3, BgmLoop});
    UpdateBgm();
    ASSERT_NE(SoundObjects.bgmStream, nullptr);
    Run({0x92});
    EXPECT_EQ(SoundObjects.bgmStream, nullptr);
    EXPECT_EQ(BgmState.requestedTrack, 0);
    UpdateBgm();
    EXPECT_EQ(BgmState.playingTrack, 0);
    EXPECT_EQ(Mix(8)[0], 0);
}

} // namespace
