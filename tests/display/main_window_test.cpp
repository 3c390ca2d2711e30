// The main window and the display on the offscreen driver: the window and its
// display objects, both screen modes presenting 800 x 600 frames, switching
// back and forth, the colour depth of full screen, the fixed window size, a
// window the player moved.
#include "display_fixture.h"

#include "graphics/graphics_device.h"
#include "graphics/text_renderer.h"
#include "movie/movie_mode.h"
#include "platform/win32.h"
#include "scene/scene_layers.h"
#include "script/scene_state.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "shell/system_layout.h"
#include "shell/system_textures.h"
#include "tools/sdlayout/layout_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Clears the back buffer to colour, presents it and reads it back.
void PresentAndCheck(DWORD colour) {
    ASSERT_NE(Device, nullptr);
    ASSERT_GE(Device->ClearTarget(colour), 0);
    ASSERT_GE(Device->Present(), 0);
    IDirect3DSurface8* back = nullptr;
    ASSERT_GE(Device->GetRenderTarget(&back), 0);
    D3DSURFACE_DESC desc = {};
    ASSERT_GE(back->GetDesc(&desc), 0);
    EXPECT_EQ(desc.Width, 800u);
    EXPECT_EQ(desc.Height, 600u);
    back->Release();
    RECT client = {};
    ASSERT_TRUE(GetClientRect(MainWindow, &client));
    EXPECT_EQ(client.right - client.left, 800);
    EXPECT_EQ(client.bottom - client.top, 600);
}

// One window for the whole program, as in the game: its class can be
// registered once only.
DWORD BackgroundPixel() {
    CTexture* t = TextureSlots[SlotShownBackground];
    if (!t) return 0xDEADBEEF;
    BYTE* bits = t->Lock(0);
    if (!bits) return 0xDEADBEEF;
    DWORD v = reinterpret_cast<DWORD*>(bits)[0];
    t->Unlock(0);
    return v;
}

class MainWindowTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        game = new CTestGame;
        std::string registry = game->Root + "/registry.reg";
        setenv("BRIVALTE_REGISTRY", registry.c_str(), 1);
        std::vector<unsigned char> layout;
        std::string error;
        ASSERT_EQ(BuildSystemLayout("cursors\nframe 0 0 16 16\npanels\npanel id=0\npanel id=1\n"
                                    "panel id=2 texture=1 source=0,0,700,120 at=50,460\n"
                                    "panel id=3 texture=8 source=0,0,10,10 at=0,0\n",
                                    layout, error),
                  1)
            << error;
        game->Write("System.Dat", layout);
        game->WriteMrl("System.Mrl", 64, 64, 0x204060);
        Settings = SettingsState{};
        Settings.ScreenMode = 1;
        ASSERT_EQ(CreateMainWindow(nullptr, SW_SHOW), 1);
    }
    static void TearDownTestSuite() {
        ReleaseGraphics();
        ReleaseDeviceObjects();
        for (HFONT& f : UiFonts) {
            DeleteObject(f);
            f = nullptr;
        }
        // The window stays to the end of the program, as in the game: destroying
        // the last OpenGL window unloads Mesa, whose remaining allocations the
        // leak checker could then no longer trace.
        delete game;
        game = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(MainWindow, nullptr);
        if (!Device) {
            Device = new CGraphicsDevice;
            Device->Init();
        }
        Settings.ScreenMode = 1;
        Settings.AlwaysTCM = 0;
    }
    static CTestGame* game;
};
CTestGame* MainWindowTest::game = nullptr;

TEST_F(MainWindowTest, WindowedDisplayHasAllItsObjects) {
    ASSERT_EQ(InitDisplay(1), nullptr);
    EXPECT_EQ(Device->Windowed, 1);
    PresentAndCheck(0xFF336699);
    // Created at the centre of the desktop, and that is where windowed mode
    // puts it.
    RECT r = {};
    ASSERT_TRUE(GetWindowRect(MainWindow, &r));
    SIZE s = MainWindowSize(1);
    EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - s.cx) / 2);
    EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - s.cy) / 2);
    EXPECT_EQ(r.right - r.left, s.cx);
    EXPECT_EQ(r.bottom - r.top, s.cy);
    EXPECT_EQ(SavedWindowRect.left, r.left);
    EXPECT_EQ(ScreenModeLocked, 0);
    for (CSpriteQuad* q : CursorQuads) EXPECT_NE(q, nullptr);
    for (CSpriteQuad* q : LayoutQuads) EXPECT_NE(q, nullptr);
    // The layout was read and its quads point at their textures.
    EXPECT_EQ(CursorQuads[0]->Texture, TextureSlots[SlotSystemSheet]);
    EXPECT_EQ(LayoutQuads[2]->Texture, TextureSlots[SlotFrames + 1]);
    EXPECT_EQ(LayoutQuads[3]->Texture, nullptr); // past the frame slots: draws nothing
    EXPECT_EQ(LayoutQuads[3]->QuadWidth, 0);
    EXPECT_EQ(MessageWindowRect.left, 50);
    EXPECT_EQ(MessageWindowRect.bottom, 580);
    // Renderer k takes the font of height 26, 16, 32, 24.
    const int fonts[] = {0, 1, 3, 2};
    for (int k = 0; k < TextRendererCount; ++k) {
        ASSERT_NE(TextRenderers[k], nullptr);
        EXPECT_EQ(TextRenderers[k]->Font, UiFonts[fonts[k]]) << k;
    }
    // The movie quad: clip-space corners, rows flipped.
    ASSERT_NE(MovieQuadBuffer, nullptr);
    BYTE* data = nullptr;
    ASSERT_GE(MovieQuadBuffer->Lock(0, 96, &data, 0), 0);
    const QuadVertex* v = reinterpret_cast<const QuadVertex*>(data);
    const float want[4][5] = {
        {-1, 1, 0, 0, 1}, {1, 1, 0, 1, 1}, {-1, -1, 0, 0, 0}, {1, -1, 0, 1, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i].X, want[i][0]);
        EXPECT_EQ(v[i].Y, want[i][1]);
        EXPECT_EQ(v[i].Z, want[i][2]);
        EXPECT_EQ(v[i].U, want[i][3]);
        EXPECT_EQ(v[i].V, want[i][4]);
        EXPECT_EQ(v[i].Colour, 0xFFFFFFFFu);
    }
    MovieQuadBuffer->Unlock();
    // The mode reached the registry.
    OpenUserSettingsRoot("Kesto\\");
    EXPECT_EQ(ReadDwordSetting("Brivalte", "ScreenMode", 7), 1);
}

// Texture indices from the file reach only the four frame images: past
// them lie the highlight sheets, the text layer and the thumbnails.
TEST_F(MainWindowTest, LayoutTextureIndicesStayInsideTheSlots) {
    ASSERT_EQ(InitDisplay(1), nullptr);
    const struct {
        WORD index;
        int panelSlot;  // 0: none
        int buttonSlot; // 0: none
    } cases[] = {{0, 17, 17}, {3, 20, 20}, {4, 0, 0},   {7, 0, 0},     {8, 0, 0},
                 {16, 0, 0},  {17, 0, 0},  {255, 0, 0}, {0xFFFF, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        PanelDef panel = {};
        panel.Texture = c.index;
        ButtonDef button = {};
        button.Texture = c.index;
        EXPECT_EQ(PanelFrameTexture(panel), c.panelSlot ? TextureSlots[c.panelSlot] : nullptr);
        EXPECT_EQ(ButtonTexture(button), c.buttonSlot ? TextureSlots[c.buttonSlot] : nullptr);
    }
    EXPECT_EQ(TextureSlots[17], TextureSlots[25]);
}

TEST_F(MainWindowTest, SwitchingToFullScreenAndBackKeepsTheWindowAndTheScene) {
    ASSERT_EQ(InitDisplay(1), nullptr);
    RECT before = {};
    ASSERT_TRUE(GetWindowRect(MainWindow, &before));
    PresentAndCheck(0xFF102030);

    // A solid-colour shown background (each colour nibble plus 1).
    const char solid[] = {'*', 2, 3, 4, 5, 6, 7, 0};
    std::memcpy(Scene.Layers.Names[LayerShownBackground], solid, sizeof solid);

    ASSERT_EQ(SetScreenMode(0), 1);
    EXPECT_EQ(Settings.ScreenMode, 0);
    const DWORD background = 0xFF000000u | SolidColourOfName(solid);
    EXPECT_NE(background, 0xFF000000u);
    EXPECT_EQ(BackgroundPixel(), background); // the scene came back into the new texture
    EXPECT_EQ(Device->Windowed, 0);
    PresentAndCheck(0xFF405060);
    D3DSURFACE_DESC d = {};
    ASSERT_NE(TextureSlots[SlotSystemSheet], nullptr);
    ASSERT_GE(TextureSlots[SlotSystemSheet]->Texture->GetLevelDesc(0, &d), 0);
    EXPECT_EQ(d.Width, 64u);
    EXPECT_EQ(CursorQuads[0]->Texture, TextureSlots[SlotSystemSheet]);

    ASSERT_EQ(SetScreenMode(1), 1);
    EXPECT_EQ(Device->Windowed, 1);
    EXPECT_EQ(BackgroundPixel(), background);
    Scene.Layers.Names[LayerShownBackground][0] = 0;
    PresentAndCheck(0xFF708090);
    RECT after = {};
    ASSERT_TRUE(GetWindowRect(MainWindow, &after));
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
    EXPECT_EQ(SetScreenMode(1), 1); // nothing to change
}

// Windowed, a window the player dragged elsewhere stays there when the
// program is activated again (the activation places the window at the
// remembered rectangle, which follows the moves).
TEST_F(MainWindowTest, AWindowThePlayerMovedStaysThereWhenActivatedAgain) {
    ASSERT_EQ(InitDisplay(1), nullptr);
    RECT start = {};
    ASSERT_TRUE(GetWindowRect(MainWindow, &start));
    auto moveTo = [](int x, int y) {
        // What a drag does: the window system moves the window and says so.
        SetWindowPos(MainWindow, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        SendMessageA(MainWindow, WM_MOVE, 0, MAKELPARAM(x, y));
    };
    moveTo(start.left + 37, start.top + 21);
    SendMessageA(MainWindow, WM_ACTIVATEAPP, FALSE, 0);
    SendMessageA(MainWindow, WM_ACTIVATEAPP, TRUE, 0);
    RECT now = {};
    ASSERT_TRUE(GetWindowRect(MainWindow, &now));
    EXPECT_EQ(now.left, start.left + 37);
    EXPECT_EQ(now.top, start.top + 21);
    EXPECT_EQ(now.right - now.left, start.right - start.left);
    moveTo(start.left, start.top);
    EXPECT_EQ(SavedWindowRect.left, start.left);
}

TEST_F(MainWindowTest, FullScreenColourDepthFollowsAlwaysTCM) {
    const struct {
        int alwaysTcm;
        D3DFORMAT format;
    } cases[] = {{0, D3DFMT_X8R8G8B8}, {1, D3DFMT_R5G6B5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alwaysTcm);
        Settings.AlwaysTCM = c.alwaysTcm;
        Settings.ScreenMode = 0;
        ASSERT_EQ(InitDisplay(0), nullptr);
        EXPECT_EQ(Device->BackBufferFormat(), c.format);
        PresentAndCheck(0xFF000000);
    }
}

TEST_F(MainWindowTest, WindowCannotBeResized) {
    for (int windowed : {1, 0}) {
        Settings.ScreenMode = windowed;
        MINMAXINFO info = {};
        info.ptMaxPosition.x = 77;
        OnGetMinMaxInfo(&info);
        SIZE s = MainWindowSize(windowed);
        EXPECT_EQ(info.ptMinTrackSize.x, s.cx);
        EXPECT_EQ(info.ptMaxTrackSize.x, s.cx);
        EXPECT_EQ(info.ptMinTrackSize.y, s.cy);
        EXPECT_EQ(info.ptMaxTrackSize.y, s.cy);
        EXPECT_EQ(info.ptMaxPosition.x, 77); // the rest is the system's
    }
    EXPECT_GE(MainWindowSize(1).cy, MainWindowSize(0).cy);
}

// A switch the adapter cannot make ends the program with -1, and leaves
// nothing behind that still refers to the device.
TEST_F(MainWindowTest, FailedSwitchQuitsWithMinusOne) {
    ASSERT_EQ(InitDisplay(1), nullptr);
    Device->ModeCount = 0; // no full-screen mode at any depth
    EXPECT_EQ(SetScreenMode(0), 0);
    EXPECT_EQ(Device, nullptr);
    for (CSpriteQuad* q : CursorQuads) EXPECT_EQ(q, nullptr);
    EXPECT_EQ(MovieQuadBuffer, nullptr);
    for (int slot = TextureSlotFirst; slot <= TextureSlotLast; ++slot)
        EXPECT_EQ(TextureSlots[slot], nullptr) << slot;
    bool quit = false;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message == WM_QUIT) {
            quit = true;
            EXPECT_EQ(static_cast<int>(msg.wParam), -1);
        }
    EXPECT_TRUE(quit);
    // Messages that still arrive find no device.
    EXPECT_STREQ(InitDisplay(0), DirectXInitFailedText);
    EXPECT_LT(LoadSystemTextures(), 0);
    CreateTextureObjects(); // as the window's creation left them
}

TEST_F(MainWindowTest, DisplayChangeEndsAMovie) {
    MovieMode = 1;
    ASSERT_EQ(InitDisplay(1), nullptr);
    EXPECT_EQ(MovieMode, 0);
}

TEST_F(MainWindowTest, CallsWithoutADeviceAreSafe) {
    ReleaseDeviceObjects();
    EXPECT_STREQ(InitDisplay(1), DirectXInitFailedText);
    EXPECT_LT(LoadSystemTextures(), 0);
    PlaceMainWindow(1);
    ReleaseGraphics();
}

TEST(ScreenModeLock, DesktopAtMost800x600LocksFullScreen) {
    const struct {
        int width, height, locked;
    } cases[] = {
        {800, 600, 1},   {640, 480, 1}, {800, 768, 0}, {1024, 600, 0},
        {1920, 1080, 0}, {0, 0, 0},     {0, 600, 0}}; // 0: a size the system could not tell
    for (const auto& c : cases)
        EXPECT_EQ(DesktopLocksScreenMode(c.width, c.height), c.locked)
            << c.width << "x" << c.height;
}

} // namespace
