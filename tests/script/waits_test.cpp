// The wait and timing opcodes, stepped by the real frame driver and tick.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/shared_int.h"
#include "scene/transition_state.h"
#include "script/interpreter.h"
#include "script/scene_state.h"
#include "script/script_state.h"
#include "shell/frame_driver.h"
#include "sound/sound_opcodes.h"
#include "sound/sound_system.h"
#include "tests/script/script_fixture.h"

namespace {

// Steps single wait and timing instructions and measures their waits in ticks instead of real
// time. A test presets the globals an opcode reads, executes one instruction through Run, then
// lets TicksUntilRunning alternate the wait step with the timer tick until the script may go on.
// Script, Transition, SkipMode and TickCount are shared by the cases of a test, so a value left by
// one case reaches the next unless it is set again.
class WaitTest : public ScriptTest {
protected:
    // Clears the wait state first, so that a wait left by the previous case cannot pass for the
    // result of this instruction. Only one instruction is executed, which is why callers can
    // compare Script.Position with its length.
    void Run(const std::string& text) {
        Install(text);
        Script.WaitState = WaitNone;
        ExecuteInstruction();
    }
    // Frame-driver passes (each with one timer tick) until the script runs
    // again; returns the ticks that took, or -1 after limit.
    int TicksUntilRunning(int limit) {
        // The wait is stepped before the tick, so a wait that is already over returns 0 and a
        // countdown of 100 returns 100. The bound is inclusive: a wait of exactly limit ticks
        // still counts as finished.
        for (int ticks = 0; ticks <= limit; ++ticks) {
            if (Script.WaitState != WaitNone) StepWaitState();
            if (Script.WaitState == WaitNone) return ticks;
            OnTimerTick();
        }
        return -1;
    }
};

TEST_F(WaitTest, TimedWaits) {
    struct Case {
        const char* text;
        int skipMode;
        int clickSkip;
        int ticks; // the countdown started
    } cases[] = {
        {"Wait 100", 0, 0, 100}, {"Wait 100", 1, 0, 0},       {"Wait 100", 0, 1, 0},
        {"Wait 0", 0, 0, 0},     {"Wait 65535", 0, 0, 65535},
    };
    for (const Case& c : cases) {
        SkipMode = c.skipMode;
        Script.ClickSkip = c.clickSkip;
        // A stale kind, so that the TransitionNone check below depends on what Wait itself writes.
        Transition.Kind = 5;
        Run(c.text);
        // Even a zero countdown enters WaitTimer; the next wait step ends it without a tick.
        EXPECT_EQ(Script.WaitState, WaitTimer) << c.text;
        EXPECT_EQ(Transition.Kind, TransitionNone);
        EXPECT_EQ(Transition.Total, c.ticks) << c.text;
        EXPECT_EQ(SharedLoad(Transition.Remaining), c.ticks) << c.text;
        // The 65535 row checks only the starting value, which shows that the two-byte operand is
        // not read as -1. Stepping it would run past the limit of 200.
        if (c.ticks <= 100) {
            EXPECT_EQ(TicksUntilRunning(200), c.ticks) << c.text;
        }
        EXPECT_EQ(Script.Position, 3);
    }
}

TEST_F(WaitTest, CountdownStandsStillWhileInactive) {
    Run("Wait 10");
    SharedStore(AppActive, 0);
    // Fifty ticks would use up the countdown of 10 several times over if they counted while
    // inactive.
    for (int i = 0; i < 50; ++i) OnTimerTick();
    EXPECT_EQ(SharedLoad(Transition.Remaining), 10);
    SharedStore(AppActive, 1);
    EXPECT_EQ(TicksUntilRunning(100), 10);
}

TEST_F(WaitTest, SoundVoiceAndTickWaits) {
    // The zero tick counts in the table hold because there is no sound object to wait for.
    ASSERT_EQ(SoundObjects.voice, nullptr);
    ASSERT_EQ(SoundObjects.soundEffect, nullptr);
    struct Case {
        const char* text;
        int state;  // the wait state the opcode leaves
        int ticks;  // ticks until the script runs again
        int length; // bytes of the instruction
    } cases[] = {
        {"WaitSoundEffect", WaitSoundEffect, 0, 1}, {"WaitVoice", WaitVoice, 0, 1},
        {"WaitIfVoice 300", WaitNone, 0, 3}, // no voice object: no wait at all
        {"ResetTicks", WaitSoundEffect, 0, 1},      {"WaitUntil 25", WaitTick, 25, 5},
        {"WaitUntil -5", WaitTick, 0, 5},
    };
    for (const Case& c : cases) {
        // WaitUntil compares against this counter, so the start value fixes the result: from 0, a
        // target of 25 takes 25 ticks and a target of -5 has already passed.
        SharedStore(TickCount, 0);
        SharedStore(Transition.Remaining, 7);
        Run(c.text);
        EXPECT_EQ(Script.WaitState, c.state) << c.text;
        EXPECT_EQ(Script.Position, c.length) << c.text;
        EXPECT_EQ(TicksUntilRunning(100), c.ticks) << c.text;
    }
    EXPECT_EQ(SharedLoad(Transition.Remaining), 7); // WaitIfVoice left the countdown alone
    SharedStore(TickCount, 900);
    Run("ResetTicks");
    EXPECT_EQ(SharedLoad(TickCount), 0);
    Run("WaitUntil 40");
    EXPECT_EQ(Script.WaitTarget, 40);
}

// A PCM wave of two seconds of silence, 44100 Hz, 16-bit mono.
std::vector<std::uint8_t> SilentWave() {
    // Seconds times samples per second times bytes per sample: 176400 bytes.
    const std::uint32_t dataBytes = 2 * 44100 * 2;
    std::vector<std::uint8_t> w;
    // The header takes 44 bytes: 12 for RIFF and WAVE, 24 for the format chunk, 8 for the data
    // chunk's tag and size.
    w.reserve(44 + dataBytes);
    auto putTag = [&w](const char* tag) {
        for (int k = 0; k < 4; ++k) w.push_back(static_cast<std::uint8_t>(tag[k]));
    };
    auto put32 = [&w](std::uint32_t v) {
        // Low byte first, as RIFF requires: 44100 (0xAC44) becomes 44 AC 00 00.
        for (int k = 0; k < 4; ++k) w.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    };
    auto put16 = [&w](std::uint32_t v) {
        w.push_back(static_cast<std::uint8_t>(v));
        w.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    putTag("RIFF");
    // The RIFF size leaves out its own tag and size field, hence 44 - 8 = 36 plus the samples.
    put32(36 + dataBytes);
    putTag("WAVE");
    putTag("fmt ");
    put32(16);
    // Format 1 is PCM; the 1 after it is the channel count.
    put16(1);
    put16(1);
    put32(44100);
    // Bytes per second, 44100 * 2; the block size of 2 bytes follows.
    put32(88200);
    put16(2);
    put16(16);
    putTag("data");
    put32(dataBytes);
    w.resize(w.size() + dataBytes, 0);
    return w;
}

TEST_F(WaitTest, WaitIfVoiceWaitsOnlyWhileTheVoicePlays) {
    std::filesystem::create_directories(folder + "/VOICE");
    std::vector<std::uint8_t> wave = SilentWave();
    FILE* out = std::fopen((folder + "/VOICE/v001.wav").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(wave.data(), 1, wave.size(), out);
    std::fclose(out);
    // The sound layer only needs an owner handle for its cooperative level.
    ASSERT_EQ(InitSound(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000))), 0);
    PlayVoiceFile("v001", 0);
    ASSERT_NE(SoundObjects.voice, nullptr);
    ASSERT_EQ(SoundObjects.voice->IsPlaying(), 1);

    struct Case {
        int skipMode;
        int stopped;
        int ticks;
    } cases[] = {{0, 0, 300}, {1, 0, 0}, {0, 1, 0}};
    // Stop is not undone between cases, so the stopped case has to come last.
    for (const Case& c : cases) {
        SkipMode = c.skipMode;
        if (c.stopped) SoundObjects.voice->Stop();
        Run("WaitIfVoice 300");
        // With a voice object present the opcode enters WaitTimer even when skipping or stopped,
        // but with a countdown of 0. Without an object it leaves WaitNone.
        EXPECT_EQ(Script.WaitState, WaitTimer);
        EXPECT_EQ(SharedLoad(Transition.Remaining), c.ticks);
        EXPECT_EQ(Transition.Total, c.ticks);
    }
    SkipMode = 0;
    ShutdownSound();
}

TEST_F(WaitTest, DuringASearchOnlyTheOperandsAreRead) {
    for (const char* text : {"Wait 100", "WaitSoundEffect", "WaitVoice", "WaitIfVoice 3",
                             "ResetTicks", "WaitUntil 9"}) {
        // A nonzero count, so that a ResetTicks carried out during the search would show.
        SharedStore(TickCount, 123);
        Install(text);
        Script.LabelSearch = 1;
        ExecuteInstruction();
        EXPECT_EQ(Script.WaitState, WaitNone) << text;
        EXPECT_EQ(SharedLoad(TickCount), 123) << text;
        // The text is a single instruction, so the position reaches the end only if its operands
        // were consumed. Otherwise the search would take operand bytes for opcodes.
        EXPECT_EQ(Script.Position, Script.Length) << text;
        Script.LabelSearch = 0;
    }
}

} // namespace
