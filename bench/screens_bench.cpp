// The frame composer on the real device (Mesa's llvmpipe under the offscreen
// driver when there is no display): a dialogue page as its text comes out,
// the reveal one tick further each frame (the text layer only copied), the
// same page re-rendered every frame (what a hovered choice costs), a page
// whose text changes every frame, and the message text rendering alone.
// Present's 60 Hz pacing is switched off to measure the work.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/temp_folder.h"
#include "graphics/graphics_device.h"
#include "platform/shared_int.h"
#include "platform/win32.h"
#include "screens/frame_composer.h"
#include "screens/message_window.h"
#include "screens/screen_stack.h"
#include "script/interpreter.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "script/script_state.h"
#include "shell/data_folders.h"
#include "shell/frame_driver.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "shell/system_layout.h"

namespace {

bool OpenDisplay() {
    static int state = 0; // 0 not tried, 1 open, -1 failed
    if (state) return state > 0;
    state = -1;
    setenv("BRIVALTE_PRESENT_NOWAIT", "1", 1);
    setenv("BRIVALTE_NO_DIALOGS", "1", 1);
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
    static BenchTempFolder root("brivalte-bench-screens");
    if (root.Path.empty()) return false;
    std::string registry = root.Path + "/registry.reg";
    setenv("BRIVALTE_REGISTRY", registry.c_str(), 1);
    if (!BuildDataFolders(root.Path.c_str())) return false;
    Settings = SettingsState{25, 48, 0, 75, 75, 75, 75, 1};
    if (CreateMainWindow(nullptr, SW_SHOW) != 1 || InitDisplay(1) != nullptr) return false;
    // The message window and the name plate where a game puts them.
    PanelTable[2] = PanelDef{2, 0, {0, 0, 736, 130}, 32, 440};
    PanelTable[8] = PanelDef{8, 1, {0, 0, 320, 40}, 40, 400};
    MessageWindowRect = RECT{32, 440, 768, 570};
    state = 1;
    return true;
}

// A steady game screen showing a three-line page with a speaker and a link.
void ShowPage() {
    std::strcpy(Script.StartScriptName, "Env");
    ResetInterpreter(1);
    const char* lines[3] = {"\x81\x75The quick brown fox jumps over the lazy dog.",
                            "It was a ~bright=Gl:sun~ cold day in April,",
                            "and the clocks were striking thirteen.\x81\x76"};
    for (int k = 0; k < 3; ++k) std::strcpy(Scene.Message.MessageLines[k], lines[k]);
    std::strcpy(Scene.Message.SpeakerName, "Aki");
    Scene.Message.LinesInUse = 3;
    Scene.Display.MessageWindowShown = 1;
    Scene.Display.MessageTextShown = 1;
    Scene.Display.SpeakerPlateShown = 1;
    AnimationPhases.Screen = 1;
    SharedStore(AnimationTimers.Screen, 0);
    SharedStore(MessageRun.RevealTotal, 3 * 208);
    SharedStore(MessageRun.RevealRemaining, 300);
    TextLayerDirty = 1;
}

void BM_DialogueFrame(benchmark::State& state) {
    if (!OpenDisplay()) {
        state.SkipWithError("no display");
        return;
    }
    ShowPage();
    for (auto _ : state) {
        // The timer's tick between two frames moves the reveal on (the
        // composer may move it further at a line's end); at the page's end
        // it starts again from the middle of the page.
        const int remaining = SharedLoad(MessageRun.RevealRemaining);
        SharedStore(MessageRun.RevealRemaining, remaining > 1 ? remaining - 1 : 300);
        SharedStore(MessageRun.RevealTotal, 3 * 208);
        benchmark::DoNotOptimize(DrawFrame());
    }
}
BENCHMARK(BM_DialogueFrame)->Unit(benchmark::kMillisecond);

void BM_DialogueFrameRerendered(benchmark::State& state) {
    if (!OpenDisplay()) {
        state.SkipWithError("no display");
        return;
    }
    ShowPage();
    for (auto _ : state) {
        SharedStore(MessageRun.RevealRemaining, 300);
        TextLayerDirty = 1;
        benchmark::DoNotOptimize(DrawFrame());
    }
}
BENCHMARK(BM_DialogueFrameRerendered)->Unit(benchmark::kMillisecond);

// The text layer re-rendered with other text every frame: two pages that
// differ in their last line take turns, so each frame uploads and redraws
// what changed.
void BM_DialogueFrameNewText(benchmark::State& state) {
    if (!OpenDisplay()) {
        state.SkipWithError("no display");
        return;
    }
    ShowPage();
    const char* endings[2] = {"and the clocks were striking thirteen.\x81\x76",
                              "and the bells were ringing for noon.\x81\x76"};
    int page = 0;
    for (auto _ : state) {
        std::strcpy(Scene.Message.MessageLines[2], endings[page ^= 1]);
        SharedStore(MessageRun.RevealRemaining, 300);
        TextLayerDirty = 1;
        benchmark::DoNotOptimize(DrawFrame());
    }
}
BENCHMARK(BM_DialogueFrameNewText)->Unit(benchmark::kMillisecond);

void BM_RenderMessageText(benchmark::State& state) {
    if (!OpenDisplay()) {
        state.SkipWithError("no display");
        return;
    }
    ShowPage();
    for (auto _ : state) RenderMessageText();
}
BENCHMARK(BM_RenderMessageText)->Unit(benchmark::kMicrosecond);

} // namespace
