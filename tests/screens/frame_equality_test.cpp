// The pictures do not depend on how much of each frame is drawn: the sample
// game plays a scripted run twice on the real window, once with
// BRIVALTE_FULL_REDRAW=1 (every frame rasterised and presented whole) and
// once as the device normally draws (unchanged frames skipped, changed parts
// redrawn alone). The run starts with the boot program's black crossfade and
// then goes through pages, a plain timed wait, every transition kind (random
// lines twice, the second over rows of the first), the quake of the whole
// scene (a character reaching past the left edge) and of the background
// alone, the wave effect, the scan band and flicker, the wait mark turning,
// and a page whose message window a right click hides and brings back. The ticks are driven by the
// test, so both runs see the same states at the same ticks, and the presented
// pictures are compared at every tick.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/graphics_device.h"
#include "input/click.h"
#include "input/mouse_input.h"
#include "input/mouse_state.h"
#include "platform/shared_int.h"
#include "platform/win32.h"
#include "scene/transition_state.h"
#include "screens/frame_composer.h"
#include "screens/screen_stack.h"
#include "script/interpreter.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "script/script_state.h"
#include "shell/data_folders.h"
#include "shell/frame_driver.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "tests/game_folder/game_folder.h"
#include "tools/bsasm/assembler.h"

namespace {

// Every transition kind of the scene, the effects and the quakes, with pages
// and click waits between them. The pictures are the sample game's.
const char* const RunScript = R"(
SetTextSpeed 4
ClearMessage 1
SetBackground 0, 0, "BgRoom"
Transition 1, 40
SetBackground 0, 0, "BgSky"
Transition 1, 20
SetBackground 0, 0, "BgRoom"
SetCg 0, 250, 60, "ChAoi"
Transition 3, 30
Wait 30
SetSpeaker "葵"
ShowMessage "「おはよう！　やっと起きたね。」"
WaitClick
SetBackground 0, 0, "BgSky"
Transition 2, 30
SetCg 0, 100, 60, ""
SetCg 1, 420, 70, "chHaru"
Transition 4, 30
SetBackground 0, 0, "BgNight"
Transition 5, 30
SetCg 0, 120, 60, "ChAoi"
Transition 6, 30
SetBackground 0, 0, "BgRoom"
Transition 7, 30
SetCg 1, 300, 70, "chHaru"
Transition 8, 30
PushTransition 3, 30
TransitionParam 131, 30, 0x0104
SetSpeaker ""
ShowMessage "窓の外は、雲ひとつない青空だった。\n葵はいつもより少しだけ早口だ。"
WaitClick
Quake 0, 0x0A06, 40
SetCg 0, -60, 60, "ChAoi"
Transition 0, 1
Quake 0, 0x0A06, 30
Quake 0x01, 0x0304, 30
WaveEffect 1, 4, 8, 2, 30
SetScanBand 1
SetFlicker 1
ShowMessage "そのとき、窓ががたがたと鳴った。"
WaitClick
SetScanBand 0
SetFlicker 0
FillLayers 0x1F, 0, 0, 0
Transition 3, 30
ShowMessage "おしまい"
WaitClick
)";

constexpr int Ticks = 1190;
constexpr int ClickAfterTicks = 40; // the wait mark turns this long before each click
// On the first page a right click hides the window after this many ticks of
// its click wait and another brings it back after that many more.
constexpr int HideAfterTicks = 20;
constexpr int HiddenTicks = 100;

int Shell(const std::string& command) {
    return std::system(command.c_str());
}

// One 64-bit FNV-1a digest per presented picture.
unsigned long long Digest(const std::vector<DWORD>& pixels) {
    unsigned long long h = 1469598103934665603ULL;
    for (DWORD p : pixels) {
        h ^= p;
        h *= 1099511628211ULL;
    }
    return h;
}

// For looking at a failure.
void SavePicture(const std::string& path, const std::vector<DWORD>& pixels) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n800 600\n255\n");
    for (DWORD p : pixels) {
        const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16),
                                      static_cast<unsigned char>(p >> 8),
                                      static_cast<unsigned char>(p)};
        std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
}

class FrameEqualityTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char root[] = "/tmp/brivalte-frames-XXXXXX";
        ASSERT_NE(mkdtemp(root), nullptr);
        Root = root;
        std::string error;
        ASSERT_EQ(CopySampleGame(Root + "/game", &error), 1) << error;
        std::vector<std::uint8_t> code;
        ASSERT_EQ(AssembleScript(RunScript, &code, &error), 1) << error;
        FILE* f = std::fopen((Root + "/game/Script/Env.bin").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(code.data(), 1, code.size(), f), code.size());
        std::fclose(f);
        f = std::fopen((Root + "/registry.reg").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(f,
                     "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kesto\\Brivalte]\n"
                     "\"ScreenMode\"=dword:00000001\n\n"
                     "[HKEY_CURRENT_USER\\Software\\Kesto\\Brivalte\\Install]\n"
                     "\"Root\"=\"%s/game\"\n",
                     Root.c_str());
        std::fclose(f);
        setenv("BRIVALTE_REGISTRY", (Root + "/registry.reg").c_str(), 1);
        ASSERT_EQ(LoadConfiguration(), 1);
        std::strcpy(SystemFileName, "System");
        std::strcpy(FrameImageName, "Frame");
        Settings.ScreenMode = 1;
        ASSERT_EQ(CreateMainWindow(nullptr, SW_SHOW), 1);
    }

    static void TearDownTestSuite() {
        ReleaseGraphics();
        ReleaseDeviceObjects();
        for (HFONT& font : UiFonts) {
            DeleteObject(font);
            font = nullptr;
        }
        if (MainWindow) DestroyWindow(MainWindow);
        MainWindow = nullptr;
        unsetenv("BRIVALTE_FULL_REDRAW");
        Shell("rm -rf '" + Root + "'");
    }

    struct Run {
        std::vector<unsigned long long> Digests; // one a tick
        std::vector<std::vector<DWORD>> Kept;    // every KeepEvery-th tick's picture
        int Presented = 0;                       // frames the device presented
        // Per tick: 1 when the loop, after this tick's passes, would sleep
        // through the next tick (it neither follows the tick nor waits for
        // anything that ends by itself), and 1 when the test clicked.
        std::vector<char> SleepsThroughNext, Clicked;
    };
    static constexpr int KeepEvery = 30;

    // Plays the script from the start on a display made anew; the presented
    // picture is read after each tick's frame.
    static void Play(bool fullRedraw, Run* run) {
        if (fullRedraw)
            setenv("BRIVALTE_FULL_REDRAW", "1", 1);
        else
            unsetenv("BRIVALTE_FULL_REDRAW");
        // The device logs every frame it presents.
        const std::string log = Root + (fullRedraw ? "/whole.log" : "/normal.log");
        setenv("BRIVALTE_FRAME_LOG", log.c_str(), 1);
        // Both runs start from the same state.
        std::strcpy(Script.StartScriptName, "Env");
        ScreenStack = ScreenStackState{};
        ResetInterpreter(1);
        Transition = TransitionState{};
        MessageRun = MessageRuntime{};
        MessageRun.SpeedFactor = 32;
        AnimationTimers = AnimationCountdowns{};
        AnimationPhases = AnimationPhaseFlags{};
        MouseState = MouseStateRecord{};
        TextLayerDirty = 1;
        AutoMode = 0;
        SkipMode = 0;
        ASSERT_EQ(InitDisplay(1), nullptr);
        EngineSrand(17); // the shuffled rows of two transitions
        Script.WaitState = WaitNone;
        SharedStore(TickCount, 0);
        int waited = 0;
        int pages = 0;
        for (int tick = 0; tick < Ticks; ++tick) {
            OnTimerTick();
            // Passes until one draws: the script runs one instruction a pass.
            for (int pass = 0; pass < 2000; ++pass) {
                RunFrame();
                if (Script.WaitState != WaitNone) break;
            }
            run->SleepsThroughNext.push_back(NextTickThatMatters(SharedLoad(TickCount)) >
                                             SharedLoad(TickCount) + 1);
            run->Clicked.push_back(0);
            if (Script.WaitState == WaitClick && Script.ClickWait == 1) {
                ++waited;
                if (pages == 0 &&
                    (waited == HideAfterTicks || waited == HideAfterTicks + HiddenTicks)) {
                    const int shown = Scene.Display.MessageWindowShown;
                    OnMouseMessage(WM_RBUTTONDOWN, MAKELPARAM(400, 300));
                    OnMouseMessage(WM_RBUTTONUP, MAKELPARAM(400, 300));
                    run->Clicked.back() = 1;
                    ASSERT_NE(Scene.Display.MessageWindowShown, shown)
                        << "the right click at tick " << tick;
                }
                if (waited == (pages == 0 ? HideAfterTicks + HiddenTicks + ClickAfterTicks
                                          : ClickAfterTicks)) {
                    waited = 0;
                    ++pages;
                    ProcessClick(0);
                    run->Clicked.back() = 1;
                }
            }
            std::vector<DWORD> pixels(800 * 600);
            ASSERT_GE(Device->D3DDevice->ReadRenderTargetPixels(pixels.data(), 800, 600), 0);
            run->Digests.push_back(Digest(pixels));
            if (tick % KeepEvery == 0) run->Kept.push_back(std::move(pixels));
        }
        unsetenv("BRIVALTE_FRAME_LOG"); // each line is flushed as it is written
        FILE* f = std::fopen(log.c_str(), "r");
        ASSERT_NE(f, nullptr);
        for (int c; (c = std::fgetc(f)) != EOF;) run->Presented += c == '\n';
        std::fclose(f);
    }

    static std::string Root;
};

std::string FrameEqualityTest::Root;

TEST_F(FrameEqualityTest, PartialAndSkippedFramesPresentWhatWholeFramesPresent) {
    Run whole, normal;
    ASSERT_NO_FATAL_FAILURE(Play(true, &whole));
    ASSERT_NO_FATAL_FAILURE(Play(false, &normal));
    ASSERT_EQ(whole.Digests.size(), normal.Digests.size());
    int distinct = 0;
    for (size_t t = 0; t < whole.Digests.size(); ++t) {
        if (whole.Digests[t] != normal.Digests[t] && t % KeepEvery == 0) {
            SavePicture(Root + "/../frame-whole.ppm", whole.Kept[t / KeepEvery]);
            SavePicture(Root + "/../frame-normal.ppm", normal.Kept[t / KeepEvery]);
        }
        ASSERT_EQ(whole.Digests[t], normal.Digests[t]) << "the pictures differ at tick " << t;
        if (t > 0 && whole.Digests[t] != whole.Digests[t - 1]) ++distinct;
    }
    for (size_t i = 0; i < whole.Kept.size(); ++i)
        ASSERT_TRUE(whole.Kept[i] == normal.Kept[i]) << "tick " << i * KeepEvery;
    // The run shows a moving picture most of the time; the device presents
    // every frame when told to, and leaves out unchanged ones otherwise.
    EXPECT_GT(distinct, Ticks / 3);
    EXPECT_GE(whole.Presented, Ticks);
    EXPECT_LT(normal.Presented, whole.Presented);
}

// The loop sleeps through the ticks of a still page: it runs no pass until a
// countdown runs, a message comes or a tick it waits for. Every tick it would
// sleep through, with no click of the test's, must leave the picture as it
// was, through the transitions, the effects, the turning wait mark and the
// hidden window of the same run.
TEST_F(FrameEqualityTest, TicksTheLoopSleepsThroughChangeNothingOnScreen) {
    Run normal;
    ASSERT_NO_FATAL_FAILURE(Play(false, &normal));
    int slept = 0;
    for (size_t t = 0; t + 1 < normal.Digests.size(); ++t) {
        if (!normal.SleepsThroughNext[t] || normal.Clicked[t]) continue;
        ++slept;
        ASSERT_EQ(normal.Digests[t], normal.Digests[t + 1])
            << "the loop would sleep through tick " << t + 1 << ", which changes the picture";
    }
    // Once the window has closed (about half a second), the hidden window's
    // page is still; the pages with the wait mark turning are not.
    EXPECT_GE(slept, HiddenTicks / 4);
    EXPECT_LT(slept, Ticks / 4);
}

} // namespace
