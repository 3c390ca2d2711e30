/*
 * Builds one temporary game per suite and puts the engine's globals back to a game screen before
 * each test. SetUpTestSuite makes the folder, names a registry file inside it through an
 * environment variable, and opens the window only when WithDisplay is set; TearDownTestSuite
 * closes the window and deletes the folder. A test loads a script with Install, steps it with
 * RunUntilWait, and passes the frame from ReadBack to the rectangle scanners, which index it as
 * rows of 800 pixels.
 */
#include "tests/screens/screens_fixture.h"

#include "graphics/graphics_device.h"
#include "input/mouse_state.h"
#include "platform/shared_int.h"
#include "save/save_slots.h"
#include "scene/transition_state.h"
#include "screens/buttons.h"
#include "screens/frame_composer.h"
#include "screens/screen_records.h"
#include "screens/screen_stack.h"
#include "script/choice_state.h"
#include "script/interpreter.h"
#include "script/links.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "script/script_state.h"
#include "shell/frame_driver.h"
#include "shell/startup.h"
#include "tools/bsasm/assembler.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

bool ScreensTest::WithDisplay = false;
std::string ScreensTest::Root;

namespace {

CGameFolder* Game = nullptr;

} // namespace

void ScreensTest::SetUpTestSuite() {
    Game = new CGameFolder("screens", {"SYSTEM", "SCRIPT", "SAVE"});
    Root = Game->Root;
    std::string registry = Root + "/registry.reg";
    setenv("BRIVALTE_REGISTRY", registry.c_str(), 1);
    ASSERT_EQ(Game->Use(), 1);
    WriteSmallGame(*Game);
    if (!WithDisplay) return;
    ASSERT_EQ(OpenGameWindow(), 1);
}

void ScreensTest::TearDownTestSuite() {
    if (WithDisplay) CloseGameWindow();
    delete Game;
    Game = nullptr;
}

void ScreensTest::SetUp() {
    Settings.TextSpeed = 48;
    Settings.AutoSpeed = 25;
    Settings.ScreenMode = 1;
    std::strcpy(Script.StartScriptName, "Env");
    // Emptied before ResetInterpreter, which runs the leave action of the shown screen: a
    // configuration screen left over from the previous test would otherwise write its settings to
    // the registry file.
    ScreenStack = ScreenStackState{};
    ResetInterpreter(1);
    Transition = TransitionState{};
    MessageRun = MessageRuntime{};
    MessageRun.SpeedFactor = 32;
    std::memset(GlossaryTable, 0, sizeof(GlossaryTable));
    std::memset(&PageLinks, 0, sizeof(PageLinks));
    SaveCalls = SaveCallCounts{};
    AnimationTimers = AnimationCountdowns{};
    AnimationPhases = AnimationPhaseFlags{};
    ButtonsActive = 0;
    ButtonTable.Hovered = ButtonNone;
    SaveAllowed = 0;
    LoadAllowed = 0;
    ConfirmTable.Selected = 0;
    GlossaryPage.Open = 0;
    TickCount = 0;
    AutoMode = 0;
    SkipMode = 0;
    TextLayerDirty = 1;
    MouseState = MouseStateRecord{};
}

std::vector<DWORD> ScreensTest::ReadBack() {
    std::vector<DWORD> pixels(800 * 600, 0xDEADBEEF);
    // EXPECT rather than ASSERT, because a function that returns a value can't use ASSERT. On
    // failure the caller still gets a full-sized buffer that the scanners can index.
    EXPECT_NE(Device, nullptr);
    if (Device) {
        EXPECT_GE(Device->D3DDevice->ReadRenderTargetPixels(pixels.data(), 800, 600), 0);
    }
    return pixels;
}

void ScreensTest::Install(const std::string& text) {
    std::vector<std::uint8_t> code;
    std::string error;
    ASSERT_EQ(AssembleScript(text, &code, &error), 1) << error;
    ASSERT_EQ(InstallScriptBuffer(code.data(), static_cast<int>(code.size())), 1);
}

void ScreensTest::RunUntilWait(int maxSteps) {
    // The step limit ends a script that never waits; reaching it isn't reported, so callers check
    // the wait state themselves.
    for (int i = 0; i < maxSteps && Script.WaitState == WaitNone; ++i) ExecuteInstruction();
}

namespace {
bool Bright(DWORD p) {
    return ((p >> 16) & 0xFF) > 0xA0 && ((p >> 8) & 0xFF) > 0xA0 && (p & 0xFF) > 0xA0;
}
} // namespace

int HasTextPixels(const std::vector<DWORD>& frame, int left, int top, int right, int bottom) {
    return LastTextColumn(frame, left, top, right, bottom) >= 0;
}

int LastTextColumn(const std::vector<DWORD>& frame, int left, int top, int right, int bottom) {
    for (int x = right - 1; x >= left; --x)
        for (int y = top; y < bottom; ++y)
            if (Bright(frame[static_cast<size_t>(y) * 800 + x])) return x;
    return -1;
}

int CountColour(const std::vector<DWORD>& frame, int left, int top, int right, int bottom,
                DWORD colour) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            DWORD p = frame[static_cast<size_t>(y) * 800 + x];
            bool near = true;
            // Shifts 0, 8 and 16 compare blue, green and red; the top byte is ignored. A
            // difference of exactly 24 still matches, so 0x80 accepts 0x68 to 0x98.
            for (int s = 0; s < 24; s += 8)
                if (std::abs(int((p >> s) & 0xFF) - int((colour >> s) & 0xFF)) > 24) near = false;
            n += near;
        }
    return n;
}
