// The application window, display initialisation and the switch between
// windowed and full-screen display. Every display initialisation releases
// the previous set of display objects and makes them anew: quads, text
// renderers, every texture, the system images and the layout tables.
#include "shell/main_window.h"

#include "graphics/graphics_device.h"
#include "graphics/text_renderer.h"
#include "input/window_proc.h"
#include "movie/movie_mode.h"
#include "movie/movie_player.h"
#include "platform/gdi.h"
#include "platform/win32.h"
#include "resources/program_resources.h"
#include "screens/choice_plates.h"
#include "script/screen_flags.h"
#include "shell/frame_driver.h"
#include "shell/startup.h"
#include "shell/system_layout.h"
#include "shell/system_textures.h"

#include <cstring>
#include <ctime>

WNDPROC MainWindowProcedure = MainWindowProc;
int ScreenModeLocked;
RECT SavedWindowRect;
HFONT UiFonts[UiFontCount];
CTextRenderer* TextRenderers[TextRendererCount];
IDirect3DVertexBuffer8* MovieQuadBuffer;
CSpriteQuad* CursorQuads[CursorQuadCount];
CSpriteQuad* LayoutQuads[LayoutQuadCount];

// "DirectX8がインストールされていないため\n起動できません\n\nDirectX8をインストールしてください"
const char NoDirectXText[] =
    "DirectX8\x82\xAA\x83"
    "C\x83\x93\x83X\x83g\x81[\x83\x8B\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82"
    "\xC8\x82\xA2\x82\xBD\x82\xDF\n\x8BN\x93\xAE\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\n\n"
    "DirectX8\x82\xF0\x83"
    "C\x83\x93\x83X\x83g\x81[\x83\x8B\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82"
    "\xB3\x82\xA2";
// "DirectX8がありません"
const char NoDirectXCaption[] = "DirectX8\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1";
// "ＭＳ ゴシックフォントがありません。"
const char NoFontText[] = "\x82l\x82r \x83S\x83V\x83"
                          "b\x83N\x83t\x83H\x83\x93\x83g\x82\xAA\x82"
                          "\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81"
                          "B";
// "ＭＳ ゴシック"
const char UiFontFace[] = "\x82l\x82r \x83S\x83V\x83"
                          "b\x83N";
// "DirectXの初期化に失敗しました"
const char DirectXInitFailedText[] =
    "DirectX\x82\xCC\x8F\x89\x8A\xFA\x89\xBB\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD";
// "画面の色指定を16bitカラーか32bitカラーにして起動してください"
const char ColourDepthText[] =
    "\x89\xE6\x96\xCA\x82\xCC\x90"
    "F\x8Ew\x92\xE8\x82\xF0"
    "16bit\x83J\x83\x89\x81[\x82\xA9"
    "32bit\x83J\x83\x89\x81[\x82\xC9\x82\xB5\x82\xC4\x8BN\x93\xAE\x82\xB5\x82\xC4\x82\xAD\x82\xBE"
    "\x82\xB3\x82\xA2";
// "このビデオカードでは起動できません"
const char VideoCardText[] = "\x82\xB1\x82\xCC\x83r\x83"
                             "f\x83I\x83J\x81[\x83h\x82\xC5\x82\xCD"
                             "\x8BN\x93\xAE\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1";
// "画面メモリの取得に失敗しました"
const char ScreenMemoryText[] =
    "\x89\xE6\x96\xCA\x83\x81\x83\x82\x83\x8A\x82\xCC\x8E\xE6\x93\xBE\x82\xC9\x8E\xB8\x94s\x82\xB5"
    "\x82\xDC\x82\xB5\x82\xBD";
// "フォントの初期化に失敗しました"
const char FontInitFailedText[] =
    "\x83t\x83H\x83\x93\x83g\x82\xCC\x8F\x89\x8A\xFA\x89\xBB\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC"
    "\x82\xB5\x82\xBD";

namespace {

constexpr int ClientWidth = 800;
constexpr int ClientHeight = 600;
constexpr DWORD MainWindowStyle = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;

// The fonts in creation order and the font each text renderer takes.
const int UiFontHeights[UiFontCount] = {26, 16, 24, 32};
const int RendererFont[TextRendererCount] = {0, 1, 3, 2}; // 26, 16, 32, 24 pixels

// The movie frame's full-screen quad, its texture rows flipped.
const QuadVertex MovieQuad[4] = {
    {-1, 1, 0, 0xFFFFFFFF, 0, 1},
    {1, 1, 0, 0xFFFFFFFF, 1, 1},
    {-1, -1, 0, 0xFFFFFFFF, 0, 0},
    {1, -1, 0, 0xFFFFFFFF, 1, 0},
};

struct FrameMetrics {
    int FrameWidth;
    int FrameHeight;
    int Caption;
    int Menu;
};

FrameMetrics Metrics() {
    return FrameMetrics{GetSystemMetrics(SM_CXSIZEFRAME), GetSystemMetrics(SM_CYSIZEFRAME),
                        GetSystemMetrics(SM_CYCAPTION), GetSystemMetrics(SM_CYMENU)};
}

void ReleaseTextRenderers() {
    for (int i = TextRendererCount - 1; i >= 0; --i) {
        if (!TextRenderers[i]) continue;
        TextRenderers[i]->Reset();
        delete TextRenderers[i];
        TextRenderers[i] = nullptr;
    }
}

} // namespace

int DesktopLocksScreenMode(int width, int height) {
    // A size the system could not tell (0: its display was not up) is no
    // small desktop.
    if (width <= 0 || height <= 0) return 0;
    return width <= ClientWidth && height <= ClientHeight;
}

SIZE MainWindowSize(int windowed) {
    FrameMetrics m = Metrics();
    SIZE s;
    s.cx = ClientWidth + 2 * m.FrameWidth;
    s.cy = ClientHeight + 2 * m.FrameHeight + m.Caption + (windowed ? m.Menu : 0);
    return s;
}

int CreateMainWindow(HINSTANCE instance, int showCommand) {
    // Direct3D 8 must be there at all.
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    if (!d3d) {
        MessageBoxA(nullptr, NoDirectXText, NoDirectXCaption, MB_ICONERROR);
        return 0;
    }
    d3d->Release();

    ReleaseGraphics();
    ReleaseDeviceObjects();
    Device = new CGraphicsDevice;
    Device->Init(); // goes on whatever it says: the display initialisation reports it
    MoviePlayer = new CMoviePlayer;
    MovieMode = 0;

    // The class has the program's icon and the system arrow (the window
    // layer's default). Its menu is attached by the display initialisation
    // and the start-up, once the menu is loaded.
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = MainWindowProcedure;
    wc.hInstance = instance;
    wc.hIcon = LoadMainIcon();
    wc.hIconSm = wc.hIcon;
    wc.lpszClassName = ApplicationName;
    // A second start in the same process (as the tests make) finds the class
    // registered already.
    constexpr DWORD ClassAlreadyExists = 1410;
    if (!RegisterClassExA(&wc) && GetLastError() != ClassAlreadyExists) return 0;

    int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    SIZE windowed = MainWindowSize(1);
    MainWindow = CreateWindowExA(0, ApplicationName, ApplicationName, MainWindowStyle,
                                 (screenWidth - windowed.cx) / 2, (screenHeight - windowed.cy) / 2,
                                 windowed.cx, windowed.cy, nullptr, nullptr, instance, nullptr);
    if (!MainWindow) return 0;
    if (screenWidth <= 0 || screenHeight <= 0) {
        // The system could tell the screen's size only once it had a
        // window: centred on the screen after all, not off its corner.
        screenWidth = GetSystemMetrics(SM_CXSCREEN);
        screenHeight = GetSystemMetrics(SM_CYSCREEN);
        SetWindowPos(MainWindow, nullptr, (screenWidth - windowed.cx) / 2,
                     (screenHeight - windowed.cy) / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    ScreenModeLocked = DesktopLocksScreenMode(screenWidth, screenHeight);
    if (ScreenModeLocked) Settings.ScreenMode = 0;

    ShowWindow(MainWindow, showCommand);
    UpdateWindow(MainWindow);
    GetWindowRect(MainWindow, &SavedWindowRect);

    for (int i = 0; i < UiFontCount; ++i) {
        // The fonts live for the run; a second start in the same process
        // replaces those of the first.
        if (UiFonts[i]) DeleteObject(UiFonts[i]);
        UiFonts[i] = CreateFontA(-UiFontHeights[i], 0, 0, 0, FW_MEDIUM, 0, 0, 0, SHIFTJIS_CHARSET,
                                 OUT_DEFAULT_PRECIS, CLIP_CHARACTER_PRECIS, ANTIALIASED_QUALITY,
                                 DEFAULT_PITCH | FF_DONTCARE, UiFontFace);
        if (!UiFonts[i]) {
            MessageBoxA(MainWindow, NoFontText, nullptr, MB_OK);
            return 0;
        }
    }

    // Typed text goes nowhere until an input opens the input method.
    SetImeEnabled(0);

    CreateTextureObjects();

    if (Settings.ScreenMode) {
        MoveWindow(MainWindow, 0, 0, windowed.cx, windowed.cy, TRUE);
    } else {
        FrameMetrics m = Metrics();
        SIZE full = MainWindowSize(0);
        MoveWindow(MainWindow, -m.FrameWidth, -(m.FrameHeight + m.Caption), full.cx, full.cy, TRUE);
    }
    EngineSrand(unsigned(std::time(nullptr)));
    return 1;
}

void PlaceMainWindow(int windowed) {
    if (!MainWindow) return;
    SIZE s = MainWindowSize(windowed);
    if (windowed) {
        SetWindowPos(MainWindow, nullptr, SavedWindowRect.left, SavedWindowRect.top, s.cx, s.cy,
                     SWP_NOZORDER);
    } else {
        FrameMetrics m = Metrics();
        SetWindowPos(MainWindow, nullptr, -m.FrameWidth, -(m.FrameHeight + m.Caption), s.cx, s.cy,
                     SWP_NOZORDER);
    }
}

void RememberWindowPlace() {
    if (Settings.ScreenMode && MainWindow) GetWindowRect(MainWindow, &SavedWindowRect);
}

void OnGetMinMaxInfo(MINMAXINFO* info) {
    if (!info) return;
    SIZE s = MainWindowSize(Settings.ScreenMode);
    info->ptMinTrackSize.x = s.cx;
    info->ptMinTrackSize.y = s.cy;
    info->ptMaxTrackSize.x = s.cx;
    info->ptMaxTrackSize.y = s.cy;
}

const char* InitDisplay(int windowed) {
    // After a failed mode change the device wrapper is gone while messages
    // still arrive.
    if (!Device) return DirectXInitFailedText;
    // Whatever a previous initialisation made goes first, also when it
    // stopped half-way and left no Direct3D device.
    if (Device->D3DDevice || MovieQuadBuffer || CursorQuads[0] || TextRenderers[0])
        ReleaseGraphics();
    StopMovie();

    // The window manager owns the frame, so the style's system menu carries
    // nothing here. Windowed mode has the menu bar (none yet during the
    // start-up's call, before the menu is loaded); full screen has none.
    if (windowed) {
        if (Device->CreateWindowed(MainWindow, ClientWidth, ClientHeight) < 0)
            return DirectXInitFailedText;
        SetMenu(MainWindow, MainMenu);
        if (Device->BackBufferFormat() == D3DFMT_A8P8) return ColourDepthText;
    } else {
        HRESULT hr = E_FAIL;
        if (!Settings.AlwaysTCM)
            hr = Device->CreateFullscreen(MainWindow, ClientWidth, ClientHeight, 32);
        if (hr < 0) hr = Device->CreateFullscreen(MainWindow, ClientWidth, ClientHeight, 16);
        if (hr < 0) return VideoCardText;
        SetMenu(MainWindow, nullptr);
    }

    PlaceMainWindow(windowed);
    ValidateRect(MainWindow, nullptr);

    if (!MovieQuadBuffer &&
        Device->D3DDevice->CreateVertexBuffer(QuadBufferBytes, 0, QuadVertexFormat, D3DPOOL_DEFAULT,
                                              &MovieQuadBuffer) < 0) {
        MovieQuadBuffer = nullptr;
        return ScreenMemoryText;
    }
    BYTE* vertices = nullptr;
    if (MovieQuadBuffer->Lock(0, sizeof MovieQuad, &vertices, 0) >= 0) {
        std::memcpy(vertices, MovieQuad, sizeof MovieQuad);
        MovieQuadBuffer->Unlock();
    }

    for (CSpriteQuad*& quad : CursorQuads) {
        quad = new CSpriteQuad;
        if (quad->Init(Device) < 0) return ScreenMemoryText;
    }
    for (CSpriteQuad*& quad : LayoutQuads) {
        quad = new CSpriteQuad;
        if (quad->Init(Device) < 0) return ScreenMemoryText;
    }

    for (int i = 0; i < TextRendererCount; ++i) {
        TextRenderers[i] = new CTextRenderer;
        if (TextRenderers[i]->SetFont(Device, UiFonts[RendererFont[i]]) != 0) {
            ReleaseTextRenderers();
            return FontInitFailedText;
        }
    }

    if (LoadSystemTextures() < 0) return ScreenMemoryText;
    TextLayerDirty = 1;
    // The mode is kept as the player's choice. A desktop too small for a
    // window forces full screen without the player choosing it: the choice
    // stored stays for a desktop that has room for the window.
    if (!ScreenModeLocked) {
        OpenUserSettingsRoot("Kesto\\");
        WriteDwordSetting("Brivalte", "ScreenMode", Settings.ScreenMode);
    }
    ReadSystemLayout();
    return nullptr;
}

int SetScreenMode(int wanted) {
    if (wanted == Settings.ScreenMode) return 1;
    if (ScreenModeLocked) return 1; // the desktop is too small for a window
    if (Settings.ScreenMode && MainWindow) GetWindowRect(MainWindow, &SavedWindowRect);
    Settings.ScreenMode = Settings.ScreenMode ? 0 : 1;
    if (!InitDisplay(Settings.ScreenMode)) return 1;
    // What the failed initialisation made before it stopped goes with the
    // device it was made on, not later on a device that no longer exists.
    ReleaseGraphics();
    delete Device;
    Device = nullptr;
    PostQuitMessage(-1);
    return 0;
}

void ReleaseGraphics() {
    ClearAliasTextureSlots();
    ReleaseTextRenderers();
    for (int k = LayoutQuadCount - 1; k >= 0; --k) {
        delete LayoutQuads[k];
        LayoutQuads[k] = nullptr;
    }
    for (int k = CursorQuadCount - 1; k >= 0; --k) {
        delete CursorQuads[k];
        CursorQuads[k] = nullptr;
    }
    if (MovieQuadBuffer) {
        MovieQuadBuffer->Release();
        MovieQuadBuffer = nullptr;
    }
    DeleteTextureObjects();
}

void ReleaseDeviceObjects() {
    delete Device;
    Device = nullptr;
    // The player joins its graph's streaming thread. The last movie's
    // texture goes with it: nothing draws after shutdown.
    delete MoviePlayer;
    MoviePlayer = nullptr;
    if (MovieTexture) {
        MovieTexture->Release();
        MovieTexture = nullptr;
    }
}
