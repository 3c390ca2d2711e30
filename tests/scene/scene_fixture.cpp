/*
 * Drives the engine's global state on a real graphics device so that scene tests can run scripts
 * and compare pixels. SetUp builds a data folder, window, device and textures, and TearDown
 * releases them. Between the two, a test writes images into the folder, runs script text that
 * refers to them by name, then draws a frame and reads it back. Images must be written before the
 * script that loads them, and state left by one RunScript carries over to the next.
 */
#include "scene_fixture.h"


#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "graphics/graphics_device.h"
#include "graphics/mrl_encoder.h"
#include "platform/d3d8/test_window.h"
#include "platform/shared_int.h"
#include "scene/scene_layers.h"
#include "scene/transition_state.h"
#include "screens/screen_stack.h"
#include "script/interpreter.h"
#include "script/scene_state.h"
#include "script/script_state.h"
#include "shell/data_folders.h"
#include "shell/frame_driver.h"
#include "shell/system_textures.h"
#include "tools/bsasm/assembler.h"

void SceneTest::SetUp() {
    char pattern[] = "/tmp/brivalte-scene-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Folder = pattern;
    std::filesystem::create_directories(Folder + "/BMP");
    ASSERT_EQ(BuildDataFolders(Folder.c_str()), 1);
    Window = D3D8CreateTestWindow(800, 600);
    ASSERT_NE(Window, nullptr);
    Device = new CGraphicsDevice();
    ASSERT_GE(Device->Init(), 0);
    ASSERT_GE(Device->CreateWindowed(Window, 800, 600), 0);
    CreateTextureObjects();
    ASSERT_EQ(LoadSystemTextures(), 0);
    SetCamera();
    // These globals outlive a single test, so each test clears them or it would start with the
    // layers, transition or wait of the one before.
    std::memset(&Scene, 0, sizeof Scene);
    Transition = TransitionState{};
    std::memset(&ScreenStack, 0, sizeof ScreenStack);
    MessageRun = MessageRuntime{};
    Script.WaitState = WaitNone;
    Script.LabelSearch = 0;
    Script.ClickSkip = 0;
    SkipMode = 0;
}

// Also runs after a SetUp that stopped at a failed assertion, hence the test on Window. Textures
// go before the device that made them, and the device before its window.
void SceneTest::TearDown() {
    ClearAliasTextureSlots();
    DeleteTextureObjects();
    delete Device;
    Device = NULL;
    if (Window) D3D8DestroyTestWindow(Window);
    Window = NULL;
    // With an error code passed in, a failed removal does not throw out of the teardown.
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
}

void SceneTest::WriteImage(const std::string& name, int width, int height,
                           DWORD (*pixel)(int, int)) {
    std::vector<BYTE> rgba(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            DWORD c = pixel(x, y);
            BYTE* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            // The bytes go in as red, green, blue, alpha: 0xF0A040 becomes F0 A0 40 FF.
            p[0] = BYTE(c >> 16);
            p[1] = BYTE(c >> 8);
            p[2] = BYTE(c);
            p[3] = 0xFF;
        }
    std::vector<BYTE> file;
    ASSERT_EQ(EncodeMrl(rgba.data(), DWORD(width), DWORD(height), 0, 0, file), 1);
    FILE* out = std::fopen((Folder + "/BMP/" + name + ".mrl").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), out), file.size());
    std::fclose(out);
}

namespace {
// WriteImage takes a plain function pointer, which cannot capture a colour, so the colour travels
// through this variable.
DWORD SolidColour;
DWORD Solid(int, int) {
    return SolidColour;
}
} // namespace

void SceneTest::WriteSolidImage(const std::string& name, int width, int height, DWORD colour) {
    SolidColour = colour;
    WriteImage(name, width, height, Solid);
}

void SceneTest::RunScript(const std::string& text) {
    std::vector<std::uint8_t> code;
    std::string error;
    ASSERT_EQ(AssembleScript(text + "\nWaitClick\n", &code, &error), 1) << error;
    ASSERT_EQ(InstallScriptBuffer(code.data(), static_cast<int>(code.size())), 1);
    Script.WaitState = WaitNone;
    // Stepped as the frame driver does, without drawing: plain waits that
    // have run out end; a running transition or the closing WaitClick stops.
    for (int steps = 0; steps < 10000; ++steps) {
        if (Script.WaitState == WaitClick) break;
        // A timer wait ends the run only while a transition or countdown is active; otherwise it
        // is stepped past.
        if (Script.WaitState == WaitTimer &&
            (Transition.Kind != TransitionNone || SharedLoad(Transition.Remaining) > 0))
            break;
        StepWaitState();
    }
}

std::vector<DWORD> SceneTest::DrawFrame(int remaining) {
    EXPECT_EQ(Device->ClearTarget(0xFF000000), 0);
    DrawScene(remaining);
    return ReadBack();
}

std::vector<DWORD> SceneTest::ReadBack() {
    // The filler differs from opaque black, so pixels left unwritten do not pass for a black
    // frame.
    std::vector<DWORD> pixels(800 * 600, 0xDEADBEEF);
    EXPECT_GE(Device->D3DDevice->ReadRenderTargetPixels(pixels.data(), 800, 600), 0);
    return pixels;
}

DWORD SceneTest::TexturePixel(int slot, int x, int y) {
    CTexture* t = TextureSlots[slot];
    if (!t) return 0xDEADBEEF;
    BYTE* bits = t->Lock(0);
    if (!bits) return 0xDEADBEEF;
    // Rows are Pitch bytes apart, which may exceed the width times four.
    DWORD v = reinterpret_cast<DWORD*>(bits + static_cast<size_t>(y) * t->Pitch)[x];
    t->Unlock(0);
    return v;
}
