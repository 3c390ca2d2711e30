#include "tests/screens/screens_fixture.h"

#include "graphics/graphics_device.h"
#include "graphics/mrl_encoder.h"
#include "input/mouse_state.h"
#include "platform/shared_int.h"
#include "platform/win32.h"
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
#include "shell/data_folders.h"
#include "shell/frame_driver.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "tools/bsasm/assembler.h"
#include "tools/sdlayout/layout_text.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

bool ScreensTest::WithDisplay = false;
std::string ScreensTest::Root;

void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

void WritePicture(const std::string& path, int width, int height,
                  const std::vector<PictureBand>& bands) {
    std::vector<BYTE> rgba(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            DWORD c = 0;
            for (const PictureBand& b : bands)
                if (y >= b.Top && y < b.Bottom && x >= b.Left && x < b.Right) c = b.Colour;
            BYTE* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = BYTE(c >> 16);
            p[1] = BYTE(c >> 8);
            p[2] = BYTE(c);
            p[3] = 0xFF;
        }
    std::vector<BYTE> file;
    ASSERT_EQ(EncodeMrl(rgba.data(), width, height, 0, 0, file), 1);
    WriteFile(path, file);
}

namespace {

// An opaque picture of one colour (0xRRGGBB) as a .mrl file.
void WriteMrl(const std::string& path, DWORD width, DWORD height, DWORD colour) {
    WritePicture(path, int(width), int(height), {{0, int(height), 0, int(width), colour}});
}

std::string LayoutText() {
    std::string text = "cursors\nframe 0 0 16 16\nmarks\n";
    for (int i = 0; i < 32; ++i) text += "mark 0 0 16 16 0 0\n";
    text += "panels\n";
    char line[160];
    for (int k = 0; k < 9; ++k) {
        if (k == 2)
            std::snprintf(line, sizeof line, "panel id=2 texture=0 source=0,0,%d,%d at=%d,%d\n",
                          WindowW, WindowH, WindowX, WindowY);
        else if (k == 8)
            std::snprintf(line, sizeof line, "panel id=8 texture=1 source=0,0,%d,%d at=%d,%d\n",
                          PlateW, PlateH, PlateX, PlateY);
        else
            std::snprintf(line, sizeof line, "panel id=%d texture=2 source=0,0,10,10 at=0,%d\n", k,
                          40 * k);
        text += line;
    }
    return text;
}

} // namespace

void ScreensTest::SetUpTestSuite() {
    char root[] = "/tmp/brivalte-screens-XXXXXX";
    ASSERT_NE(mkdtemp(root), nullptr);
    Root = root;
    for (const char* sub : {"/SYSTEM", "/SCRIPT", "/SAVE"}) mkdir((Root + sub).c_str(), 0700);
    std::string registry = Root + "/registry.reg";
    setenv("BRIVALTE_REGISTRY", registry.c_str(), 1);
    ASSERT_EQ(BuildDataFolders(root), 1);
    std::strcpy(SystemFileName, "System");
    std::strcpy(FrameImageName, "Frame");
    std::vector<unsigned char> layout;
    std::string error;
    ASSERT_EQ(BuildSystemLayout(LayoutText(), layout, error), 1) << error;
    WriteFile(Root + "/SYSTEM/System.Dat", layout);
    WriteMrl(Root + "/SYSTEM/System.Mrl", 64, 64, MarkColour);
    WriteMrl(Root + "/SYSTEM/Frame0.Mrl", WindowW, WindowH, WindowColour);
    WriteMrl(Root + "/SYSTEM/Frame1.Mrl", PlateW, PlateH, PlateColour);
    if (!WithDisplay) return;
    Settings = SettingsState{};
    Settings.ScreenMode = 1;
    ASSERT_EQ(CreateMainWindow(nullptr, SW_SHOW), 1);
    ASSERT_EQ(InitDisplay(1), nullptr);
}

void ScreensTest::TearDownTestSuite() {
    if (WithDisplay) {
        ReleaseGraphics();
        ReleaseDeviceObjects();
        for (HFONT& f : UiFonts) {
            DeleteObject(f);
            f = nullptr;
        }
        if (MainWindow) DestroyWindow(MainWindow);
        MainWindow = nullptr;
    }
    std::string cleanup = "rm -rf '" + Root + "'";
    if (std::system(cleanup.c_str()) != 0) ADD_FAILURE() << cleanup;
}

void ScreensTest::SetUp() {
    Settings.TextSpeed = 48;
    Settings.AutoSpeed = 25;
    Settings.ScreenMode = 1;
    std::strcpy(Script.StartScriptName, "Env");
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
            for (int s = 0; s < 24; s += 8)
                if (std::abs(int((p >> s) & 0xFF) - int((colour >> s) & 0xFF)) > 24) near = false;
            n += near;
        }
    return n;
}
