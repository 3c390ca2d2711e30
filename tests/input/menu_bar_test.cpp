// The game's menu bar in the real window: the title question through
// "ファイル(&F)" and "タイトルに戻る(&T)", the next-choice item greyed and
// enabled by the frame driver's call, the strip on the presented window and
// no strip in full screen.
#include "tests/input/input_fixture.h"

#include "platform/shared_int.h"
#include "platform/win32.h"
#include "platform/win32/window_internal.h"
#include "screens/screen_records.h"
#include "screens/screen_stack.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "script/script_state.h"
#include "shell/frame_driver.h"
#include "shell/main_window.h"
#include "shell/startup.h"

#include <epoxy/gl.h>

#include <vector>

namespace {

class MenuBarTest : public InputTest {
protected:
    // Leaves the script at its first WaitClick. The page's text is revealed under a timer wait, so
    // the remaining reveal count is set to 0 to end that wait at once instead of passing real
    // time.
    void AtAClickWait() {
        Install("ShowMessage \"A page\"\nWaitClick\nSetVar 1, 2\nWaitClick\n");
        ASSERT_TRUE(PassUntil(WaitTimer));
        SharedStore(MessageRun.RevealRemaining, 0);
        ASSERT_TRUE(PassUntil(WaitClick));
    }
    // The popup counts as open when the platform layer has a bitmap to give for it. The pixels,
    // size and position are only there because the call fills them in.
    bool PopupOpen() {
        const DWORD* pixels = nullptr;
        int w = 0, h = 0;
        POINT at{};
        return PlatformMenuBitmap(MainWindow, true, &pixels, &w, &h, &at);
    }
};

TEST_F(MenuBarTest, TheFileMenuAsksTheTitleQuestion) {
    AtAClickWait();
    ASSERT_EQ(GetMenu(MainWindow), MainMenu);
    // The first argument picks the popup (true) or the bar (false), the second is the item's
    // position counted from 0.
    ClickMenuItem(false, 0); // "ファイル(&F)"
    Pass(0);
    ASSERT_TRUE(PopupOpen());
    EXPECT_EQ(Script.WaitState, WaitClick); // the click was the menu's, not the page's
    ClickMenuItem(true, 0);                 // "タイトルに戻る(&T)"
    Pass(0);
    EXPECT_FALSE(PopupOpen());
    EXPECT_EQ(TopScreenKind(), ScreenConfirm);
    EXPECT_EQ(ConfirmTable.Selected, ConfirmActionTitle);
}

TEST_F(MenuBarTest, TheNextChoiceItemFollowsTheFrameDriver) {
    AtAClickWait();
    // Skipping is allowed and off, and the item's state starts at 1, so the call with 0 is a real
    // change and only the greyed item can keep the click from switching skip mode on.
    SkipAllowed = 1;
    SkipMode = 0;
    NextChoiceItemState = 1;
    EnableNextChoiceItem(0);
    EXPECT_EQ(GetMenuState(MainMenu, CommandNextChoice, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
    EXPECT_EQ(GetMenu(MainWindow), MainMenu); // attached again after the redraw
    ClickMenuItem(false, 3);                  // "次の選択肢(TAB)", greyed
    Pass(0);
    EXPECT_EQ(SkipMode, 0);
    EnableNextChoiceItem(1);
    EXPECT_EQ(GetMenuState(MainMenu, CommandNextChoice, MF_BYCOMMAND) & MF_GRAYED, 0u);
    ClickMenuItem(false, 3);
    Pass(0);
    EXPECT_NE(SkipMode, 0);
    // Skip mode is a global, so it is switched off again before the next test.
    SkipMode = 0;
}

TEST_F(MenuBarTest, WindowedHasTheStripAboveTheClientAreaFullScreenHasNone) {
    AtAClickWait();
    const int strip = GetSystemMetrics(SM_CYMENU);
    ASSERT_GT(strip, 0);
    // Run once at the start and once after the return from full screen, so that the second run
    // shows the bar, the window size and the picture's place all restored.
    auto check = [&](const char* what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(GetMenu(MainWindow), MainMenu);
        EXPECT_EQ(PlatformMenuStripHeight(MainWindow), strip);
        RECT r{};
        ASSERT_TRUE(GetWindowRect(MainWindow, &r));
        EXPECT_EQ(r.right - r.left, 800);
        // The strip is added to the window instead of being taken from the picture: with a strip
        // of 20 the window is 800 x 620 and the picture fills rows 20 to 619.
        EXPECT_EQ(r.bottom - r.top, 600 + strip);
        RECT below = PlatformDrawablePictureRect(PlatformSdlWindow(MainWindow), 800, 600 + strip);
        EXPECT_EQ(below.top, strip);
        EXPECT_EQ(below.bottom - below.top, 600);
        EXPECT_EQ(below.right - below.left, 800);
        // The presented window: the bar's grey over the top rows.
        TextLayerDirty = 1;
        Pass(2);
        std::vector<DWORD> rows(static_cast<size_t>(800) * strip);
        GLint framebuffer = 0;
        // The read binding is global OpenGL state, so it is kept and put back around the read from
        // framebuffer 0, the window's own.
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &framebuffer);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        // OpenGL counts rows from the bottom, so the strip above a 600-row picture starts at y =
        // 600. This format and type pack each pixel as 0xAARRGGBB, and the masks below drop the
        // alpha.
        glReadPixels(0, 600, 800, strip, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, rows.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        int bar = 0, dark = 0;
        for (DWORD p : rows) {
            bar += (p & 0xFFFFFF) == 0xF0F0F0;
            dark += (p & 0xFF) < 0x40;
        }
        // With a strip of 20 there are 16000 pixels, of which more than 8000 must have the bar's
        // exact grey. The rest leaves room for the titles and their smoothed edges.
        EXPECT_GT(bar, 800 * strip / 2);
        EXPECT_GT(dark, 20); // the titles' text
    };
    check("windowed");

    ASSERT_EQ(SetScreenMode(0), 1);
    EXPECT_EQ(GetMenu(MainWindow), nullptr);
    EXPECT_EQ(PlatformMenuStripHeight(MainWindow), 0);
    RECT client{};
    ASSERT_TRUE(GetClientRect(MainWindow, &client));
    // Without the strip the client area is still the picture's full 600 rows.
    EXPECT_EQ(client.bottom, 600);
    ASSERT_EQ(SetScreenMode(1), 1);
    check("windowed again");
}

} // namespace
