// The player's choice of window or full screen in the settings file, on real
// X servers (Xvfb, with and without a window manager) of the test's own. A
// desktop of 800 x 600 is too small for the window: the program runs full
// screen there, as it must, but that mode is not the player's choice, and
// the stored choice of the window stays through the start-up, the
// configuration screen closing, Alt+Enter (refused), the window losing and
// taking the activation (which builds the full-screen display again) and the
// end of the session, so that the next start on a larger desktop opens the
// window again. On a desktop with room the choices the player makes are
// written as ever.
#include "display_fixture.h"

#include "graphics/graphics_device.h"
#include "input/menu_command.h"
#include "platform/win32.h"
#include "screens/screen_stack.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "tests/x_server/x_server.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string FileText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The ScreenMode the settings file holds: 0, 1, or -1 when none.
int StoredScreenMode(const std::string& registry) {
    const std::string text = FileText(registry);
    if (text.find("\"ScreenMode\"=dword:00000001") != std::string::npos) return 1;
    if (text.find("\"ScreenMode\"=dword:00000000") != std::string::npos) return 0;
    return -1;
}

// In the child: the start-up's steps up to the display with the settings
// file holding ScreenMode 1, then what the player does, each step checked
// against the mode the program runs in and the one the file holds. locked:
// the desktop is too small for the window.
std::string StartAndChoose(bool locked) {
    CTestGame game;
    mkdir((game.Root + "/SAVE").c_str(), 0700);
    game.WriteMrl("System.Mrl", 64, 64, 0x204060);
    game.Write("System.Dat", {});
    const std::string registry = game.Root + "/registry.reg";
    {
        std::ofstream out(registry);
        out << "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kesto\\Brivalte]\n"
               "\"ScreenMode\"=dword:00000001\n\n"
               "[HKEY_CURRENT_USER\\Software\\Kesto\\Brivalte\\Install]\n"
               "\"Root\"=\""
            << game.Root << "\"\n";
    }
    setenv("BRIVALTE_REGISTRY", registry.c_str(), 1);
    if (!LoadConfiguration()) return "the configuration did not load";
    if (Settings.ScreenMode != 1) return "the stored choice did not read as the window";
    if (!CreateMainWindow(nullptr, SW_SHOW)) return "no main window";
    if (ScreenModeLocked != (locked ? 1 : 0))
        return "a desktop of " + std::to_string(GetSystemMetrics(SM_CXSCREEN)) + " x " +
               std::to_string(GetSystemMetrics(SM_CYSCREEN)) + " locks the mode " +
               std::to_string(ScreenModeLocked);
    if (const char* failure = InitDisplay(Settings.ScreenMode))
        return std::string("the display failed: ") + failure;

    // Each step: what it does, the mode the program runs in after it and the
    // one the settings file holds (on a small desktop always the window: the
    // player's choice, though the program runs full screen).
    struct Step {
        const char* What;
        void (*Act)();
        int Running;
        int Stored;
    };
    const auto altEnter = [] { SendMessageA(MainWindow, WM_COMMAND, CmdToggleScreenMode, 0); };
    const auto closeConfig = [] {
        ScreenStack.Modes[0] = ScreenGame;
        ScreenStack.Modes[1] = ScreenConfig;
        ScreenStack.ShownIndex = 1;
        ScreenStack.TopIndex = 0;
        CommitScreenChange();
    };
    const auto reactivate = [] {
        SendMessageA(MainWindow, WM_ACTIVATEAPP, FALSE, 0);
        SendMessageA(MainWindow, WM_ACTIVATEAPP, TRUE, 0);
    };
    const auto windowButton = [] { SetScreenMode(1); };
    const auto endWithConfigShown = [] {
        ScreenStack.Modes[1] = ScreenConfig;
        ScreenStack.ShownIndex = ScreenStack.TopIndex = 1;
        WriteConfigSettingsAtExit();
        ScreenStack.ShownIndex = ScreenStack.TopIndex = 0;
    };
    const Step small[] = {
        {"the start-up", [] {}, 0, 1},
        {"the configuration screen closing", closeConfig, 0, 1},
        {"Alt+Enter", altEnter, 0, 1},
        {"the configuration's window button", windowButton, 0, 1},
        {"a deactivation and an activation", reactivate, 0, 1},
        {"the end with the configuration screen shown", endWithConfigShown, 0, 1},
    };
    const Step roomy[] = {
        {"the start-up", [] {}, 1, 1},
        {"the configuration screen closing", closeConfig, 1, 1},
        {"Alt+Enter", altEnter, 0, 0},
        {"a deactivation and an activation", reactivate, 0, 0},
        {"the configuration screen closing", closeConfig, 0, 0},
        {"Alt+Enter again", altEnter, 1, 1},
    };
    for (const Step& step : locked ? small : roomy) {
        step.Act();
        if (!Device || Settings.ScreenMode != step.Running ||
            Device->Windowed != (step.Running ? 1 : 0))
            return std::string("after ") + step.What + " the program runs in mode " +
                   std::to_string(Settings.ScreenMode) + ", not " + std::to_string(step.Running);
        const int stored = StoredScreenMode(registry);
        if (stored != step.Stored)
            return std::string("after ") + step.What + " the settings file holds ScreenMode " +
                   std::to_string(stored) + ", not " + std::to_string(step.Stored);
    }
    ReleaseGraphics();
    ReleaseDeviceObjects();
    return "";
}

struct Desktop {
    const char* Name;
    bool WindowManager;
    int Width, Height;
    bool Locked;
};

class ScreenModeChoice : public testing::TestWithParam<Desktop> {};

TEST_P(ScreenModeChoice, OnlyThePlayersChoiceIsStored) {
    const Desktop& d = GetParam();
    CXServer server;
    std::string error;
    ASSERT_TRUE(server.Start(d.WindowManager, &error, d.Width, d.Height)) << error;
    EXPECT_EQ(server.RunInChild(120, [&d] { return StartAndChoose(d.Locked); }), "");
}

INSTANTIATE_TEST_SUITE_P(Desktops, ScreenModeChoice,
                         testing::Values(Desktop{"Small", false, 800, 600, true},
                                         Desktop{"SmallWithWindowManager", true, 800, 600, true},
                                         Desktop{"Roomy", false, 1024, 768, false}),
                         [](const testing::TestParamInfo<Desktop>& info) {
                             return std::string(info.param.Name);
                         });

} // namespace
