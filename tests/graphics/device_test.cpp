// The device wrapper: mode list, full-screen format choice, presentation
// parameters, results before a device exists, the bounded Present, the view
// rectangle and the D3DX helpers the sprites rely on.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "graphics_fixture.h"
#include "platform/d3d8/test_window.h"

namespace {

// A Direct3D object with the modes a test chooses. Device creation goes to
// the real layer when Forward is set (recording the parameters), else fails.
class ScriptedDirect3D : public IDirect3D8 {
public:
    // Starts with one reference. The tests hand the new object straight to InitWith and never
    // release or delete it themselves.
    explicit ScriptedDirect3D(std::vector<D3DDISPLAYMODE> modes) : Modes(std::move(modes)) {
        Real = Direct3DCreate8(D3D_SDK_VERSION);
    }
    ~ScriptedDirect3D() override {
        if (Real) Real->Release();
    }
    ULONG AddRef() override { return ++Refs; }
    // The count is copied first, since Refs goes away with the object.
    ULONG Release() override {
        ULONG left = --Refs;
        if (left == 0) delete this;
        return left;
    }
    UINT GetAdapterModeCount(UINT) override { return static_cast<UINT>(Modes.size()); }
    HRESULT EnumAdapterModes(UINT, UINT mode, D3DDISPLAYMODE* out) override {
        if (mode >= Modes.size()) return D3DERR_INVALIDCALL;
        *out = Modes[mode];
        return D3D_OK;
    }
    // The desktop mode is fixed and independent of Modes, so a test can tell a format taken from
    // the desktop from one taken from the list.
    HRESULT GetAdapterDisplayMode(UINT, D3DDISPLAYMODE* out) override {
        *out = D3DDISPLAYMODE{1920, 1080, 60, D3DFMT_X8R8G8B8};
        return D3D_OK;
    }
    HRESULT GetAdapterIdentifier(UINT a, DWORD f, D3DADAPTER_IDENTIFIER8* out) override {
        return Real->GetAdapterIdentifier(a, f, out);
    }
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND window, DWORD behaviour,
                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice8** device) override {
        // Recorded before the outcome is decided, so refused attempts count too, in order. Params
        // keeps only the latest request.
        Attempts.push_back({type, behaviour});
        Params = *params;
        if (!Forward) return D3DERR_NOTAVAILABLE;
        // The real adapter lists only its own modes: ask it for the same
        // back buffer in its X8R8G8B8 mode.
        D3DPRESENT_PARAMETERS real = *params;
        // Only this copy changes: Params keeps the format that was asked for, so the checks see
        // the choice although the real layer is given another one.
        real.BackBufferFormat = D3DFMT_X8R8G8B8;
        return Real->CreateDevice(adapter, type, window, behaviour, &real, device);
    }

    struct Attempt {
        D3DDEVTYPE Type;
        DWORD Behaviour;
    };
    std::vector<D3DDISPLAYMODE> Modes;
    std::vector<Attempt> Attempts;
    D3DPRESENT_PARAMETERS Params = {};
    bool Forward = true;
    IDirect3D8* Real = NULL;
    ULONG Refs = 1;
};

} // namespace

// The rate kept is the first the adapter names for a format, not the lowest: in the second case
// R5G6B5 comes at 72 Hz and then at 60 Hz, and 72 stays. Ascending means by the numeric value of
// D3DFORMAT, where A8R8G8B8 (21) precedes R5G6B5 (23).
TEST(DisplayModes, OneEntryPerFormatInOrderWithTheFirstRefreshRate) {
    struct Case {
        const char* Name;
        std::vector<D3DDISPLAYMODE> Adapter;
        std::vector<D3DDISPLAYMODE> Expected;
    } cases[] = {
        {"three rates of X8R8G8B8 and one of R5G6B5",
         {{800, 600, 60, D3DFMT_X8R8G8B8},
          {800, 600, 75, D3DFMT_X8R8G8B8},
          {800, 600, 85, D3DFMT_X8R8G8B8},
          {800, 600, 85, D3DFMT_R5G6B5}},
         {{800, 600, 60, D3DFMT_X8R8G8B8}, {800, 600, 85, D3DFMT_R5G6B5}}},
        {"other sizes are left out, formats sort ascending",
         {{640, 480, 60, D3DFMT_R5G6B5},
          {800, 600, 72, D3DFMT_R5G6B5},
          {1024, 768, 60, D3DFMT_X8R8G8B8},
          {800, 600, 70, D3DFMT_A8R8G8B8},
          {800, 600, 60, D3DFMT_R5G6B5}},
         {{800, 600, 70, D3DFMT_A8R8G8B8}, {800, 600, 72, D3DFMT_R5G6B5}}},
        {"no 800 x 600 mode", {{640, 480, 60, D3DFMT_X8R8G8B8}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        CGraphicsDevice device;
        ASSERT_EQ(device.InitWith(new ScriptedDirect3D(c.Adapter)), S_OK);
        ASSERT_EQ(device.ModeCount, c.Expected.size());
        for (size_t i = 0; i < c.Expected.size(); ++i) {
            EXPECT_EQ(device.DisplayModeList[i].Width, c.Expected[i].Width);
            EXPECT_EQ(device.DisplayModeList[i].Height, c.Expected[i].Height);
            EXPECT_EQ(device.DisplayModeList[i].RefreshRate, c.Expected[i].RefreshRate);
            EXPECT_EQ(device.DisplayModeList[i].Format, c.Expected[i].Format);
        }
        EXPECT_EQ(device.DesktopMode.Width, 1920u);
    }
}

// An earlier field outweighs the later ones: X8R8G8B8 (22) at 85 Hz sorts before R5G6B5 (23) at 60
// Hz because the format decides first, and 1024 x 600 sorts after 800 x 768 because the width
// does. Swapping the arguments must flip the sign.
TEST(DisplayModes, CompareOrdersWidthHeightFormatThenRate) {
    struct Case {
        D3DDISPLAYMODE A, B;
        int Expected;
    } cases[] = {
        {{800, 600, 60, D3DFMT_X8R8G8B8}, {800, 600, 60, D3DFMT_X8R8G8B8}, 0},
        {{800, 600, 85, D3DFMT_X8R8G8B8}, {800, 600, 60, D3DFMT_R5G6B5}, -1},
        {{800, 600, 60, D3DFMT_X8R8G8B8}, {800, 600, 75, D3DFMT_X8R8G8B8}, -1},
        {{1024, 600, 60, D3DFMT_R5G6B5}, {800, 768, 60, D3DFMT_X8R8G8B8}, 1},
        {{800, 768, 60, D3DFMT_R5G6B5}, {800, 600, 60, D3DFMT_X8R8G8B8}, 1},
        // Width compares unsigned.
        {{0x80000000u, 600, 60, D3DFMT_R5G6B5}, {800, 600, 60, D3DFMT_R5G6B5}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareDisplayModes(&c.A, &c.B), c.Expected);
        EXPECT_EQ(CompareDisplayModes(&c.B, &c.A), -c.Expected);
    }
}

// The real adapter: both formats at 60 Hz, X8R8G8B8 first.
TEST(DisplayModes, TheLayersAdapterListsX8R8G8B8ThenR5G6B5) {
    CGraphicsDevice device;
    ASSERT_EQ(device.Init(), S_OK);
    ASSERT_EQ(device.ModeCount, 2u);
    EXPECT_EQ(device.DisplayModeList[0].Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(device.DisplayModeList[1].Format, D3DFMT_R5G6B5);
    EXPECT_EQ(device.DisplayModeList[0].RefreshRate, 60u);
    EXPECT_EQ(device.DesktopMode.Format, D3DFMT_X8R8G8B8);
}

// Gives each test a window to create its device on. A device declared in a test body is destroyed
// before TearDown runs, so it goes before its window.
class FullScreenChoice : public ::testing::Test {
protected:
    void SetUp() override {
        Window = D3D8CreateTestWindow(800, 600);
        ASSERT_NE(Window, nullptr);
    }
    void TearDown() override { D3D8DestroyTestWindow(Window); }
    HWND Window = NULL;
};

// R5G6B5 wins at 16 bits although the adapter lists X1R5G5B5 first, and a 32-bit request with only
// 16-bit modes fails rather than dropping the depth. The rate asked for is 60 Hz even in the first
// row, whose modes are listed only at 85 Hz.
TEST_F(FullScreenChoice, CandidateFormatsInOrder) {
    struct Case {
        const char* Name;
        std::vector<D3DDISPLAYMODE> Adapter;
        int Bits;
        HRESULT Result;
        D3DFORMAT Chosen;
    } cases[] = {
        {"32 bits takes X8R8G8B8 at 60 Hz",
         {{800, 600, 85, D3DFMT_X8R8G8B8}, {800, 600, 85, D3DFMT_R5G6B5}},
         32,
         S_OK,
         D3DFMT_X8R8G8B8},
        {"32 bits falls back to A8R8G8B8",
         {{800, 600, 60, D3DFMT_A8R8G8B8}},
         32,
         S_OK,
         D3DFMT_A8R8G8B8},
        {"32 bits with only 16-bit modes",
         {{800, 600, 60, D3DFMT_R5G6B5}},
         32,
         E_INVALIDARG,
         D3DFMT_UNKNOWN},
        {"16 bits prefers R5G6B5",
         {{800, 600, 60, D3DFMT_X1R5G5B5}, {800, 600, 60, D3DFMT_R5G6B5}},
         16,
         S_OK,
         D3DFMT_R5G6B5},
        {"16 bits falls back to X1R5G5B5",
         {{800, 600, 60, D3DFMT_X1R5G5B5}},
         16,
         S_OK,
         D3DFMT_X1R5G5B5},
        {"no mode at all", {}, 32, E_INVALIDARG, D3DFMT_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        CGraphicsDevice device;
        ScriptedDirect3D* d3d = new ScriptedDirect3D(c.Adapter);
        ASSERT_EQ(device.InitWith(d3d), S_OK);
        EXPECT_EQ(device.CreateFullscreen(Window, 800, 600, c.Bits), c.Result);
        // A choice that fails must do so before the adapter is asked for a device, so no attempt
        // is recorded and there are no parameters to check.
        if (c.Result != S_OK) {
            EXPECT_TRUE(d3d->Attempts.empty());
            continue;
        }
        EXPECT_EQ(d3d->Params.BackBufferFormat, c.Chosen);
        EXPECT_EQ(device.BackBufferFormat(), c.Chosen);
        EXPECT_EQ(d3d->Params.FullScreen_RefreshRateInHz, 60u);
        EXPECT_FALSE(d3d->Params.Windowed);
        EXPECT_EQ(d3d->Params.BackBufferWidth, 800u);
        EXPECT_EQ(device.Width(), 800);
        EXPECT_EQ(device.Height(), 600);
    }
}

// Full screen at 16 bits on the layer's own adapter: the back buffer and the
// render targets really hold R5G6B5 pixels.
TEST_F(FullScreenChoice, SixteenBitBackBufferAndRenderTargetsAreReally16Bit) {
    CGraphicsDevice device;
    ASSERT_EQ(device.Init(), S_OK);
    ASSERT_EQ(device.CreateFullscreen(Window, 800, 600, 16), S_OK);
    EXPECT_EQ(device.BackBufferFormat(), D3DFMT_R5G6B5);
    EXPECT_EQ(device.Width(), 800);
    // R5G6B5 drops the low bits: red 0x12 becomes 2 of 31, green 0x34 becomes 13 of 63 and blue
    // 0x56 becomes 10 of 31. Widened by repeating the high bits, these give 0x10, 0x34 and 0x52.
    ASSERT_EQ(device.ClearTarget(0xFF123456), 0);
    std::vector<DWORD> pixels(800 * 600);
    ASSERT_EQ(device.D3DDevice->ReadRenderTargetPixels(pixels.data(), 800, 600), 0);
    EXPECT_EQ(pixels[0], 0xFF103452u); // 5, 6 and 5 bits, widened again
    CTexture* target = NULL;
    ASSERT_EQ(device.CreateRenderTarget(&target, 256, 256, D3DPOOL_DEFAULT), S_OK);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(target->Texture->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Format, D3DFMT_R5G6B5);
    device.SetRenderTarget(target->GetSurface(), NULL);
    EXPECT_EQ(device.Width(), 256);
    ASSERT_EQ(device.ClearTarget(0x80FFFFFF), 0);
    std::vector<DWORD> small(256 * 256);
    ASSERT_EQ(device.D3DDevice->ReadRenderTargetPixels(small.data(), 256, 256), 0);
    EXPECT_EQ(small[300], 0xFFFFFFFFu); // no alpha to keep
    delete target;
}

// The only listed mode is R5G6B5, so the X8R8G8B8 back buffer must come from the desktop mode. A
// rate of 0 is D3DPRESENT_RATE_DEFAULT, which Direct3D 8 requires of a windowed device. The single
// attempt shows that no fallback is tried once the first succeeds.
TEST_F(FullScreenChoice, WindowedUsesTheDesktopFormatAndDefaultRate) {
    CGraphicsDevice device;
    ScriptedDirect3D* d3d = new ScriptedDirect3D({{800, 600, 60, D3DFMT_R5G6B5}});
    ASSERT_EQ(device.InitWith(d3d), S_OK);
    ASSERT_EQ(device.CreateWindowed(Window, 800, 600), S_OK);
    const D3DPRESENT_PARAMETERS& p = d3d->Params;
    EXPECT_EQ(p.BackBufferFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(device.BackBufferFormat(), D3DFMT_X8R8G8B8);
    EXPECT_EQ(p.FullScreen_RefreshRateInHz, 0u);
    EXPECT_TRUE(p.Windowed);
    EXPECT_EQ(p.BackBufferCount, 1u);
    EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_DISCARD);
    EXPECT_TRUE(p.EnableAutoDepthStencil);
    EXPECT_EQ(p.AutoDepthStencilFormat, D3DFMT_D16);
    EXPECT_EQ(p.hDeviceWindow, Window);
    ASSERT_EQ(d3d->Attempts.size(), 1u);
    EXPECT_EQ(d3d->Attempts[0].Type, D3DDEVTYPE_HAL);
    EXPECT_EQ(d3d->Attempts[0].Behaviour, DWORD(D3DCREATE_HARDWARE_VERTEXPROCESSING));
}

// The attempts go from HAL with hardware vertex processing to HAL with software vertex processing
// to the software device. The caller gets E_FAIL, not the layer's D3DERR_NOTAVAILABLE, and
// D3DDevice stays null, so Present answers E_POINTER.
TEST_F(FullScreenChoice, AllThreeDeviceTypesFailGivesEFail) {
    CGraphicsDevice device;
    ScriptedDirect3D* d3d = new ScriptedDirect3D({});
    d3d->Forward = false;
    ASSERT_EQ(device.InitWith(d3d), S_OK);
    EXPECT_EQ(device.CreateWindowed(Window, 800, 600), E_FAIL);
    ASSERT_EQ(d3d->Attempts.size(), 3u);
    EXPECT_EQ(d3d->Attempts[1].Type, D3DDEVTYPE_HAL);
    EXPECT_EQ(d3d->Attempts[1].Behaviour, DWORD(D3DCREATE_SOFTWARE_VERTEXPROCESSING));
    EXPECT_EQ(d3d->Attempts[2].Type, D3DDEVTYPE_SW);
    EXPECT_EQ(device.D3DDevice, nullptr);
    EXPECT_EQ(device.Present(), E_POINTER);
}

// Neither Init nor InitWith has run. Calls on the device answer E_POINTER, while LoadImageTexture
// and CreateFullscreen answer E_INVALIDARG; the texture slot must still be null after the
// failures.
TEST(DeviceWithoutDevice, CallsAnswerEPointer) {
    CGraphicsDevice device;
    EXPECT_EQ(device.Clear(0, NULL, D3DCLEAR_TARGET, 0, 1.0f, 0), E_POINTER);
    EXPECT_EQ(device.ClearTarget(0), E_POINTER);
    EXPECT_EQ(device.BeginScene(), E_POINTER);
    EXPECT_EQ(device.EndScene(), E_POINTER);
    EXPECT_EQ(device.TestCooperativeLevel(), E_POINTER);
    EXPECT_EQ(device.Present(), E_POINTER);
    CTexture* slot = NULL;
    EXPECT_EQ(device.CreateTexture(&slot, 16, 16, D3DPOOL_MANAGED), E_POINTER);
    EXPECT_EQ(device.LoadImageTexture(&slot, "x.mrl", D3DPOOL_MANAGED), E_INVALIDARG);
    EXPECT_EQ(slot, nullptr);
    // Without a Direct3D object no full-screen mode is listed.
    EXPECT_EQ(device.CreateFullscreen(NULL, 800, 600, 32), E_INVALIDARG);
}

// A device whose Present always reports the device lost.
class LostDevice : public IDirect3DDevice8 {
public:
    // The count is a constant because the test keeps the object on its stack, where a release must
    // not free it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT TestCooperativeLevel() override { return D3DERR_DEVICELOST; }
    // Reset fails as well, so no retry can bring the device back and only the limit ends the loop.
    HRESULT Reset(D3DPRESENT_PARAMETERS*) override {
        ++Resets;
        return D3DERR_DEVICELOST;
    }
    HRESULT Present(const RECT*, const RECT*, HWND, const void*) override {
        ++Presents;
        return D3DERR_DEVICELOST;
    }
    // Calls that would hand out an object fail and leave the out pointer untouched; the state and
    // drawing calls below succeed and do nothing.
    HRESULT CreateTexture(UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                          IDirect3DTexture8**) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT CreateVertexBuffer(UINT, DWORD, DWORD, D3DPOOL, IDirect3DVertexBuffer8**) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT SetRenderTarget(IDirect3DSurface8*, IDirect3DSurface8*) override { return 0; }
    HRESULT GetRenderTarget(IDirect3DSurface8**) override { return D3DERR_INVALIDCALL; }
    HRESULT GetDepthStencilSurface(IDirect3DSurface8**) override { return D3DERR_INVALIDCALL; }
    HRESULT BeginScene() override { return 0; }
    HRESULT EndScene() override { return 0; }
    HRESULT Clear(DWORD, const D3DRECT*, DWORD, D3DCOLOR, float, DWORD) override { return 0; }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override { return 0; }
    HRESULT SetRenderState(D3DRENDERSTATETYPE, DWORD) override { return 0; }
    HRESULT SetTexture(DWORD, IDirect3DTexture8*) override { return 0; }
    HRESULT SetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD) override { return 0; }
    HRESULT SetStreamSource(UINT, IDirect3DVertexBuffer8*, UINT) override { return 0; }
    HRESULT SetVertexShader(DWORD) override { return 0; }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE, UINT, UINT) override { return 0; }
    HRESULT ReadRenderTargetPixels(DWORD*, UINT, UINT) override { return D3DERR_INVALIDCALL; }
    DWORD PresentWaitMilliseconds() override { return 0; }
    int Presents = 0;
    int Resets = 0;
};

// A device that stays lost: Present resets and retries a bounded number of
// times, then hands the loss to the frame driver instead of spinning.
TEST(DevicePresent, ALostDeviceIsRetriedABoundedNumberOfTimes) {
    CGraphicsDevice device;
    LostDevice lost;
    device.D3DDevice = &lost;
    EXPECT_EQ(device.Present(), D3DERR_DEVICELOST);
    // Each failed Present is matched by one Reset, the last included, so both counters end at the
    // limit.
    EXPECT_EQ(lost.Presents, PresentRetryLimit);
    EXPECT_EQ(lost.Resets, PresentRetryLimit);
    // lost is declared after device and so is destroyed first. Clearing the pointer keeps the
    // wrapper from holding a dead object when its own turn comes.
    device.D3DDevice = NULL;
}

class DeviceOnWindow : public GraphicsTest {};

// The refused second BeginScene leaves the first scene open, so the one EndScene that follows
// still succeeds.
TEST_F(DeviceOnWindow, LayerAnswersAsTheLayerDefines) {
    EXPECT_EQ(Dev->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(Dev->ResetDevice(), D3D_OK);
    EXPECT_EQ(Dev->BeginScene(), D3D_OK);
    EXPECT_EQ(Dev->BeginScene(), D3DERR_INVALIDCALL); // scenes do not nest
    EXPECT_EQ(Dev->EndScene(), D3D_OK);
    D3DADAPTER_IDENTIFIER8 id;
    ASSERT_EQ(Dev->D3D->GetAdapterIdentifier(0, D3DENUM_NO_WHQL_LEVEL, &id), D3D_OK);
    EXPECT_GT(std::strlen(id.Description), 0u);
    EXPECT_GE(id.DriverVersion >> 48, 3);
    // The full-view quad in the device quad buffer.
    BYTE* data = NULL;
    ASSERT_GE(Dev->DeviceQuadBuffer->Lock(0, 96, &data, 0), 0);
    // The corners are in clip space, where y points up: vertex 0 is the top left at (-1, 1),
    // vertex 3 the bottom right at (1, -1).
    const QuadVertex* v = reinterpret_cast<const QuadVertex*>(data);
    EXPECT_EQ(v[0].X, -1.0f);
    EXPECT_EQ(v[0].Y, 1.0f);
    EXPECT_EQ(v[3].X, 1.0f);
    EXPECT_EQ(v[3].Y, -1.0f);
    EXPECT_EQ(v[3].U, 1.0f);
    EXPECT_EQ(v[3].V, 1.0f);
    EXPECT_EQ(v[1].Colour, 0xFFFFFFFFu);
    Dev->DeviceQuadBuffer->Unlock();
}

// Without a display to wait for, Present paces itself to 60 frames a second,
// so a waiting game does not spin: seven presents take at least six frames.
TEST_F(DeviceOnWindow, PresentPacesItselfToSixtyHertz) {
    // This present is not timed; it gives the six that follow a frame to be paced from.
    ASSERT_EQ(Dev->Present(), S_OK);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 6; ++i) ASSERT_EQ(Dev->Present(), S_OK);
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Six frames of 16.6 ms less 2 ms of slack make 97.6 ms. There is no upper bound, since a busy
    // machine may take longer.
    EXPECT_GE(ms, 6 * 16.6 - 2.0);
}

// Display re-initialisation replaces the device; textures made on the old
// one stay usable objects and are simply re-created by the shell.
TEST_F(DeviceOnWindow, CreatingTheDeviceAgainReplacesIt) {
    IDirect3DDevice8* first = Dev->D3DDevice;
    ASSERT_EQ(Dev->CreateWindowed(Window, 800, 600), S_OK);
    EXPECT_NE(Dev->D3DDevice, nullptr);
    (void)first;
    // The camera, the clear and the read back all have to work on the new device. The clear covers
    // the whole view, so which pixel is read does not matter.
    SetSceneCamera();
    ASSERT_EQ(Dev->ClearTarget(0xFF102030), 0);
    EXPECT_EQ(ReadBack()[1234], 0xFF102030u);
}

// The coordinate helpers on an 800 x 600 view and a 1024 x 1024 texture.
TEST_F(DeviceOnWindow, ClipAndTexCoordHelpers) {
    // The expected values fit (x - 0.125) / 400 and (0.125 - y) / 300, an eighth of a pixel off
    // the plain scale: x = 0 gives -0.0003125 and x = 400 gives 1 - 0.0003125. These are distances
    // in clip units, without the -1 of the left edge. The first two checks compare bits, so even a
    // rounding change in the formula shows.
    EXPECT_EQ(std::bit_cast<DWORD>(Dev->ClipX(0.0f) * -1.0f), 0x39A3D70Au);
    EXPECT_EQ(std::bit_cast<DWORD>(Dev->ClipY(0.0f)), 0x39DA740Eu);
    float hw = Dev->ClipX(400.0f), hh = -Dev->ClipY(300.0f);
    EXPECT_FLOAT_EQ(hw, 1.0f - 0.0003125f);
    EXPECT_FLOAT_EQ(hh, 1.0f - 0.00041666668f);
    EXPECT_NEAR(Dev->ClipX(0.0f) + hw - 1.0f, -0.000625f, 1e-7);
    EXPECT_NEAR(Dev->ClipY(0.0f) + 1.0f - hh, 0.00083333336f, 1e-7);
    CTexture* t = MakeSolidTexture(1024, 1024, 0);
    // Texture coordinates divide by the size less a quarter, 1024 - 0.25 = 1023.75 and below 600 -
    // 0.25 = 599.75, whereas ScaleForWidth divides by the plain width, 200 / 800.
    EXPECT_EQ(t->TexCoordU(800.0f), 800.0f / 1023.75f);
    EXPECT_EQ(t->TexCoordV(600.0f), 600.0f / 1023.75f);
    EXPECT_EQ(ScaleForWidth(200, 800), 0.25f);
    EXPECT_EQ(TexCoordForHeight(300, 600), 300.0f / 599.75f);
}

// A corner's alpha is the colour's alpha times the corner's, shifted right by 8: 0xFF * 255 =
// 65025 gives 0xFE, not 0xFF, and 0x7F * 2 = 254 gives 0. A null pointer passes the colour on
// unscaled, so it is not the same as four alphas of 255.
TEST(CornerColours, ScaleTheAlphaByteOnly) {
    struct Case {
        DWORD Colour;
        CornerAlphas Alphas;
        bool WithAlphas;
        DWORD Expected[4];
    } cases[] = {
        {0xFFFFFFFF, {{255, 0, 255, 0}}, true, {0xFEFFFFFF, 0x00FFFFFF, 0xFEFFFFFF, 0x00FFFFFF}},
        {0x80123456,
         {{128, 128, 128, 128}},
         true,
         {0x40123456, 0x40123456, 0x40123456, 0x40123456}},
        {0x80123456, {{0, 0, 0, 0}}, false, {0x80123456, 0x80123456, 0x80123456, 0x80123456}},
        {0x7F000000, {{255, 255, 1, 2}}, true, {0x7E000000, 0x7E000000, 0x00000000, 0x00000000}},
    };
    for (const Case& c : cases) {
        DWORD out[4];
        SpriteCornerColours(c.Colour, c.WithAlphas ? &c.Alphas : NULL, out);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.Expected[i]) << i;
    }
}

// Rows 0 and 1 weigh what is already drawn by the inverse source alpha; rows 2 and 3 keep it whole
// and add to it. Rows are compared by index, so reordering the table fails too.
TEST(BlendTable, RowsAreTheEngineBlends) {
    struct Row {
        DWORD AlphaOp, Source, Dest;
    } expected[4] = {
        {D3DTOP_DISABLE, D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCALPHA},
        {D3DTOP_MODULATE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
        {D3DTOP_MODULATE, D3DBLEND_SRCCOLOR, D3DBLEND_ONE},
        {D3DTOP_MODULATE, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(SpriteBlendTable[i].AlphaOp, expected[i].AlphaOp);
        EXPECT_EQ(SpriteBlendTable[i].SourceBlend, expected[i].Source);
        EXPECT_EQ(SpriteBlendTable[i].DestBlend, expected[i].Dest);
    }
}

// The D3DX helpers: a rotation about the quad's centre and the scene camera
// that maps z = 0 onto the view.
TEST(D3dxMath, TransformationRotatesAboutTheTranslation) {
    D3DXQUATERNION q;
    D3DXQuaternionRotationYawPitchRoll(&q, 0.0f, 0.0f, 1.5707964f);
    D3DXVECTOR3 centre = {0.5f, 0.25f, 0.0f};
    D3DXMATRIX m;
    // The null arguments leave out scaling and a rotation centre, so the matrix is the turn
    // followed by the move. Direct3D uses row vectors: row 0 is the image of the x axis and row 3
    // the translation, which gives x = 0 + 0.5 and y = 1 + 0.25.
    D3DXMatrixTransformation(&m, NULL, NULL, NULL, NULL, &q, &centre);
    // (1, 0, 0) rolls onto (0, 1, 0), then moves to the centre.
    float x = 1.0f * m.m[0][0] + m.m[3][0];
    float y = 1.0f * m.m[0][1] + m.m[3][1];
    EXPECT_NEAR(x, 0.5f, 1e-6);
    EXPECT_NEAR(y, 1.25f, 1e-6);
    // Yaw turns about y (x onto -z), pitch about x (y onto +z).
    D3DXQuaternionRotationYawPitchRoll(&q, 1.5707964f, 0.0f, 0.0f);
    D3DXMatrixTransformation(&m, NULL, NULL, NULL, NULL, &q, NULL);
    EXPECT_NEAR(m.m[0][2], -1.0f, 1e-6); // x axis onto -z
    D3DXQuaternionRotationYawPitchRoll(&q, 0.0f, 1.5707964f, 0.0f);
    D3DXMatrixTransformation(&m, NULL, NULL, NULL, NULL, &q, NULL);
    EXPECT_NEAR(m.m[1][2], 1.0f, 1e-6); // y axis onto +z
}

// The eye is 5 away from the plane and the projection scales x and y by 2 * 1 / 0.4 = 5, so
// dividing by w = 5 gives a point at z = 0 its own x and y back. Its depth is (5 - 1) * 1.2 / 5 =
// 0.96, between the near and far planes. Changing the eye distance, the view size or the near
// plane alone breaks the match.
TEST(D3dxMath, SceneCameraMapsThePlaneZeroOntoTheView) {
    D3DXVECTOR3 eye = {0.0f, 0.0f, -5.0f}, at = {0.0f, 0.0f, 0.0f}, up = {0.0f, 1.0f, 0.0f};
    D3DXMATRIX view, projection;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveLH(&projection, 0.4f, 0.4f, 1.0f, 6.0f);
    struct Case {
        float X, Y;
    } points[] = {{1.0f, 1.0f}, {-1.0f, 0.5f}, {0.25f, -1.0f}};
    for (const Case& p : points) {
        float in[4] = {p.X, p.Y, 0.0f, 1.0f}, v[4] = {}, c[4] = {};
        // Row vector times view, then times projection; swapping the matrix indices would apply
        // the transposes instead.
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) v[j] += in[k] * view.m[k][j];
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) c[j] += v[k] * projection.m[k][j];
        EXPECT_NEAR(c[0] / c[3], p.X, 1e-6);
        EXPECT_NEAR(c[1] / c[3], p.Y, 1e-6);
        EXPECT_GT(c[2] / c[3], 0.0f);
        EXPECT_LT(c[2] / c[3], 1.0f);
    }
}
