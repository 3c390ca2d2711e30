// The steady button table drawn on a real window: the normal images, a
// toggle's on image, the sliders' fills cut to their settings, the hovered
// button's hover and pressed images, and a texture index outside the slots
// a button may use, which draws nothing.
#include "tests/screens/screens_fixture.h"

#include "input/mouse_state.h"
#include "platform/shared_int.h"
#include "screens/buttons.h"
#include "screens/frame_composer.h"
#include "screens/screen_stack.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "script/script_state.h"
#include "shell/frame_driver.h"
#include "shell/startup.h"
#include "shell/system_layout.h"
#include "sound/sound_system.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

class ButtonsTest : public ScreensTest {
protected:
    static void SetUpTestSuite() {
        WithDisplay = true;
        ScreensTest::SetUpTestSuite();
    }
    void SetUp() override {
        ScreensTest::SetUp();
        std::memcpy(Saved, ButtonDefTable, sizeof Saved);
        for (ButtonDef& d : ButtonDefTable)
            d = ButtonDef{LayoutEndMarker, 0, {}, 0, 0, {}, {}, 0, 0, {}, {}};
        for (int id = 0; id < ButtonDefCount; ++id) ButtonDefTable[id].Owner = 0x00FE;
        // The configuration screen: the music slider (58) with its normal
        // image at (100, 100) and its fill drawn at (100, 200); the auto
        // toggle (1) drawn at (500, 100), switched on at (500, 200); all of
        // the plate's blue frame image (texture 1).
        ButtonDefTable[58] = ButtonDef{ScreenConfig,
                                       1,
                                       {0, 0, 100, 10},
                                       100,
                                       100,
                                       {100, 100, 200, 110},
                                       {0, 0, 100, 10},
                                       100,
                                       200,
                                       {0, 0, 100, 10},
                                       {0, 0, 100, 10}};
        ButtonDefTable[1] = ButtonDef{ScreenConfig,
                                      1,
                                      {0, 0, 40, 10},
                                      500,
                                      100,
                                      {500, 100, 540, 110},
                                      {0, 0, 40, 10},
                                      500,
                                      200,
                                      {0, 0, 40, 10},
                                      {0, 0, 40, 10}};
        ScreenStack = ScreenStackState{};
        ScreenStack.Modes[1] = ScreenConfig;
        ScreenStack.TopIndex = ScreenStack.ShownIndex = 1;
        BuildButtonTable();
        ButtonsActive = 1;
        SharedStore(AnimationTimers.ButtonBar, 0);
        MouseState.LeftDown = 0;
        MouseState.SliderDrag = 0;
        AutoMode = 0;
    }
    void TearDown() override {
        std::memcpy(ButtonDefTable, Saved, sizeof Saved);
        ButtonTable.Count = 0;
        ButtonTable.Hovered = ButtonNone;
        ScreenStack = ScreenStackState{};
    }
    std::vector<DWORD> Compose() {
        EXPECT_EQ(DrawFrame(), 0);
        return ReadBack();
    }
    // Blue pixels of the frame image along row y from x0 to x1.
    static int BlueRun(const std::vector<DWORD>& f, int x0, int x1, int y) {
        return CountColour(f, x0, y, x1, y + 1, PlateColour);
    }

    ButtonDef Saved[ButtonDefCount + 1];
};

TEST_F(ButtonsTest, SliderFillsFollowTheirSettings) {
    ASSERT_EQ(ButtonTable.Count, 2);
    struct Case {
        int Volume, WantFill;
    };
    const Case cases[] = {{0, 0}, {48, 48}, {100, 100}, {75, 75}};
    for (const Case& c : cases) {
        Settings.BGMVol = c.Volume;
        std::vector<DWORD> f = Compose();
        EXPECT_EQ(BlueRun(f, 100, 220, 105), 100) << "the normal image";
        EXPECT_EQ(BlueRun(f, 90, 220, 205), c.WantFill) << c.Volume;
    }
}

TEST_F(ButtonsTest, ATogglesOnImageFollowsItsMode) {
    AutoMode = 0;
    std::vector<DWORD> f = Compose();
    EXPECT_EQ(BlueRun(f, 500, 560, 105), 40);
    EXPECT_EQ(BlueRun(f, 490, 560, 205), 0) << "auto mode off: no on image";
    AutoMode = 1;
    f = Compose();
    EXPECT_EQ(BlueRun(f, 490, 560, 205), 40) << "auto mode on";
    AutoMode = 0;
}

TEST_F(ButtonsTest, TheHeldSliderIsDraggedAndDrawnPressed) {
    Settings.BGMVol = 30;
    ASSERT_EQ(ButtonTable.Entries[1].DefId, 58) << "entries follow the ids";
    ButtonTable.Hovered = 1;
    MouseState.X = 100 + 33;
    MouseState.LeftDown = 1;
    std::vector<DWORD> f = Compose();
    EXPECT_EQ(Settings.BGMVol, 33) << "grabbed within four points, it follows the mouse";
    EXPECT_EQ(BlueRun(f, 90, 220, 205), 33) << "the pressed image is cut like the fill";
    MouseState.X = 100 + 90;
    Compose();
    EXPECT_EQ(Settings.BGMVol, 90);
    MouseState.LeftDown = 0;
    MouseState.SliderDrag = 0;
    MouseState.X = 100 + 10;
    Compose();
    EXPECT_EQ(Settings.BGMVol, 90) << "no drag without the button held";
}

TEST_F(ButtonsTest, ATextureIndexPastTheSlotsDrawsNothingButIsHitTested) {
    // Slot 17 + 18 lies past the last texture slot.
    ButtonDefTable[1].Texture = 18;
    BuildButtonTable();
    ButtonsActive = 1;
    AutoMode = 1;
    ButtonTable.Hovered = 0;
    std::vector<DWORD> f = Compose();
    EXPECT_EQ(CountColour(f, 480, 90, 580, 230, 0xFFFFFF), 0) << "no white box";
    EXPECT_EQ(BlueRun(f, 480, 580, 105), 0);
    EXPECT_EQ(BlueRun(f, 480, 580, 205), 0);
    EXPECT_EQ(ButtonTable.Entries[0].Hit.Left, 500) << "still in the table for the hover test";
    AutoMode = 0;
}

// A 16-bit mono wave of one second of a sine at the given amplitude.
void WriteTone(const std::string& path, int amplitude) {
    const int rate = 44100;
    std::vector<std::uint8_t> file(44 + 2 * rate);
    auto put32 = [&file](int at, std::uint32_t v) { std::memcpy(&file[at], &v, 4); };
    auto put16 = [&file](int at, std::uint16_t v) { std::memcpy(&file[at], &v, 2); };
    std::memcpy(&file[0], "RIFF", 4);
    put32(4, static_cast<std::uint32_t>(file.size() - 8));
    std::memcpy(&file[8], "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, rate);
    put32(28, rate * 2);
    put16(32, 2);
    put16(34, 16);
    std::memcpy(&file[36], "data", 4);
    put32(40, 2 * rate);
    for (int i = 0; i < rate; ++i) {
        auto v = static_cast<std::int16_t>(amplitude * std::sin(i * 2 * 3.14159265 * 440 / rate));
        std::memcpy(&file[44 + 2 * i], &v, 2);
    }
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), out), file.size());
    std::fclose(out);
}

// While the left button is held over the steady buttons, the playing sound
// effect takes the effect volume at once: a tone started almost silent
// (SEVol 0) is heard at full strength once a frame has drawn the buttons
// with the button held and SEVol at 100. What reaches the output is read
// back from SDL's disk driver.
TEST_F(ButtonsTest, TheEffectVolumeFollowsTheSettingWhileTheButtonIsHeld) {
    const std::string raw = Root + "/out.raw";
    const std::string tone = Root + "/tone.wav";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    unsetenv("SDL_DISKAUDIODELAY"); // the output runs at its own pace
    WriteTone(tone, 16000);
    ASSERT_EQ(InitSound(MainWindow), 0);
    CSoundBuffer*& effect = SoundObjects.soundEffect;
    ASSERT_EQ(SoundObjects.system->CreateSound(&effect, tone.c_str(), 0, GUID_NULL, 1), S_OK);
    effect->SetVolume(SoundEffectVolume(0)); // -50 dB: peaks of about 50
    // Looped, the tone still plays after the frame however long it took.
    ASSERT_EQ(effect->Play(0, DSBPLAY_LOOPING), S_OK);
    Settings.SEVol = 100;
    MouseState.LeftDown = 1;
    Compose();
    MouseState.LeftDown = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(effect->IsPlaying());
    ShutdownSound(); // closes the device, so the file is complete
    FILE* in = std::fopen(raw.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    int peak = 0;
    std::int16_t sample;
    while (std::fread(&sample, 2, 1, in) == 1) peak = std::max(peak, std::abs(int(sample)));
    std::fclose(in);
    EXPECT_GT(peak, 12000) << "the effect kept its old, nearly silent volume";
    unsetenv("SDL_AUDIODRIVER");
}

} // namespace
