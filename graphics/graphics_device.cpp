// CGraphicsDevice: mode list, device creation, presentation, the view
// rectangle, the thin device wrappers and the texture-creating operations.
#include "graphics/graphics_device.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/mrl_image.h"
#include "platform/files.h"
#include "platform/win32.h"

// Picks a display mode, creates a Direct3D 8 device for a window or the full screen, and builds
// textures from picture files. Init or InitWith has to come first, since it records the desktop
// mode and the list of 800 x 600 modes that CreateDevice and BackBufferFormat draw on.
// CreateWindowed and CreateFullscreen both end in CreateDevice, which replaces the old device,
// sets the drawing states and fills a vertex buffer with one quad covering the view. PresentParams
// is kept so that later resets ask for the same setup. ViewRect holds the size of the current
// drawing area and is what Width and Height report.
CGraphicsDevice* Device = NULL;

namespace {

// The full-view quad: top-left, top-right, bottom-left, bottom-right.
const QuadVertex FullViewQuad[4] = {
    {-1.0f, 1.0f, 0.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
    {1.0f, 1.0f, 0.0f, 0xFFFFFFFFu, 1.0f, 0.0f},
    {-1.0f, -1.0f, 0.0f, 0xFFFFFFFFu, 0.0f, 1.0f},
    {1.0f, -1.0f, 0.0f, 0xFFFFFFFFu, 1.0f, 1.0f},
};

// Formats are tried in this order, so an earlier one wins when the adapter offers several.
// CreateDevice carries the lengths of both lists as the plain numbers 3 and 4, which must change
// along with them.
const D3DFORMAT Candidates32[] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R8G8B8};
const D3DFORMAT Candidates16[] = {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_X4R4G4B4, D3DFMT_R3G3B2};

// Assembles the value byte by byte, so the pointer needs no alignment and the host's byte order
// does not matter. The bytes 36 00 00 00 (hex) give 54.
DWORD ReadLe32(const BYTE* p) {
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

// Reads an uncompressed Windows bitmap (8 bits with a palette, 24 or 32 bits)
// into width x height ARGB pixels, top row first: black is transparent and
// every other pixel opaque, as in a picture without alpha. A file cut short
// of its rows is refused. Sizes are checked before anything is allocated,
// and only the headers, the palette and the rows are read, each where the
// headers place it: a picture is at most the largest texture (MrlMaxDimension
// on a side), so a file of any size costs at most that picture's rows.
bool ReadBitmapFile(LPCSTR name, std::vector<DWORD>& pixels, int& width, int& height) {
    FILE* f = FileOpen(name, "rb");
    if (!f) return false;
    // Closes the file on every way out below, the early refusals included.
    struct Closer {
        FILE* File;
        ~Closer() { std::fclose(File); }
    } closer{f};
    if (std::fseek(f, 0, SEEK_END) != 0) return false;
    const long long fileSize = std::ftell(f);
    BYTE head[54];
    // 54 bytes are the 14-byte file header plus the smallest accepted info header of 40. A failed
    // ftell gives -1 and is refused here as too short.
    if (fileSize < 54 || std::fseek(f, 0, SEEK_SET) != 0 || std::fread(head, 1, 54, f) != 54 ||
        head[0] != 'B' || head[1] != 'M')
        return false;
    const BYTE* h = head + 14;
    DWORD headerSize = ReadLe32(h);
    if (headerSize < 40 || 14 + static_cast<long long>(headerSize) > fileSize) return false;
    long long w = static_cast<LONG>(ReadLe32(h + 4));
    // The sign extends into 64 bits, so negating the most negative 32-bit height below cannot
    // overflow. A negative height marks rows stored top first.
    long long rawHeight = static_cast<LONG>(ReadLe32(h + 8));
    unsigned bits = h[14] | h[15] << 8;
    DWORD compression = ReadLe32(h + 16);
    DWORD colours = ReadLe32(h + 32);
    bool topDown = rawHeight < 0;
    long long ht = topDown ? -rawHeight : rawHeight;
    if (w <= 0 || ht <= 0 || w > MrlMaxDimension || ht > MrlMaxDimension || compression != 0 ||
        (bits != 8 && bits != 24 && bits != 32))
        return false;
    // Rows are padded to a multiple of 4 bytes. With 3 pixels of 24 bits, (72 + 31) / 32 * 4 gives
    // 12 bytes for 9 bytes of pixels.
    size_t stride = static_cast<size_t>((w * bits + 31) / 32 * 4);
    long long offset = ReadLe32(head + 10);
    // The offset is tested first, so the subtraction cannot go negative. The product stays small
    // because both sides have already been limited to MrlMaxDimension.
    if (offset > fileSize || static_cast<long long>(stride) * ht > fileSize - offset) return false;
    // A colour count of 0 stands for the full 256 entries of an 8-bit bitmap.
    size_t paletteCount = colours ? colours : 256;
    BYTE palette[256 * 4] = {};
    if (bits == 8) {
        const long long paletteAt = 14 + static_cast<long long>(headerSize);
        // The count must fit the fixed array before anything is read into it, and the whole
        // palette must end before the rows begin. With a 40-byte header and 256 colours it runs
        // from 54 to 1078.
        if (paletteCount > 256 || paletteAt + static_cast<long long>(paletteCount) * 4 > offset ||
            std::fseek(f, static_cast<long>(paletteAt), SEEK_SET) != 0 ||
            std::fread(palette, 4, paletteCount, f) != paletteCount)
            return false;
    }
    std::vector<BYTE> rows(stride * static_cast<size_t>(ht));
    if (std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0 ||
        std::fread(rows.data(), 1, rows.size(), f) != rows.size())
        return false;
    // The output is first touched here, after the last refusal, so a caller that gets false finds
    // its arguments unchanged.
    pixels.assign(static_cast<size_t>(w * ht), 0);
    for (long long y = 0; y < ht; ++y) {
        // Bottom-up files store the last row first: with 4 rows, output row 0 comes from stored
        // row 3.
        const BYTE* row = rows.data() + stride * static_cast<size_t>(topDown ? y : ht - 1 - y);
        for (long long x = 0; x < w; ++x) {
            const BYTE* p;
            if (bits == 8) {
                size_t index = row[x];
                // A pixel may name an entry beyond a short palette; it takes the colour of entry
                // 0.
                if (index >= paletteCount) index = 0;
                p = palette + index * 4;
            } else {
                p = row + x * (bits / 8);
            }
            // Palette entries and pixels both store blue, green, red, so the bytes 10 20 30 (hex)
            // become 0xFF302010. The fourth byte of a 32-bit pixel is ignored.
            DWORD rgb = DWORD(p[2]) << 16 | DWORD(p[1]) << 8 | p[0];
            pixels[static_cast<size_t>(y * w + x)] = rgb ? 0xFF000000u | rgb : 0;
        }
    }
    width = static_cast<int>(w);
    height = static_cast<int>(ht);
    return true;
}

} // namespace

// Orders by width, height, format, then refresh rate, as qsort expects. It compares instead of
// subtracting because differences of unsigned sizes would wrap. In the list built by InitWith the
// sizes are equal and no format repeats, so the format alone decides.
int CompareDisplayModes(const void* a, const void* b) {
    const D3DDISPLAYMODE* x = static_cast<const D3DDISPLAYMODE*>(a);
    const D3DDISPLAYMODE* y = static_cast<const D3DDISPLAYMODE*>(b);
    if (x->Width != y->Width) return x->Width > y->Width ? 1 : -1;
    if (x->Height != y->Height) return x->Height > y->Height ? 1 : -1;
    if (x->Format != y->Format)
        return static_cast<int>(x->Format) > static_cast<int>(y->Format) ? 1 : -1;
    if (x->RefreshRate != y->RefreshRate) return x->RefreshRate > y->RefreshRate ? 1 : -1;
    return 0;
}

// Multiples of 256 stay as they are, 0 included: 256 gives 256, while 257 gives 512.
UINT RoundUp256(UINT n) {
    if ((n & 0xFF) == 0) return n;
    return (n & ~0xFFu) + 256;
}

CGraphicsDevice::CGraphicsDevice()
    : D3D(NULL), D3DDevice(NULL), DeviceQuadBuffer(NULL), Window(NULL), Windowed(0), ChosenMode(0),
      ModeCount(0), DisplayModeList(NULL) {
    std::memset(&PresentParams, 0, sizeof PresentParams);
    std::memset(&ViewRect, 0, sizeof ViewRect);
    std::memset(&DesktopMode, 0, sizeof DesktopMode);
}

CGraphicsDevice::~CGraphicsDevice() {
    ReleaseAll();
}

// Follows ViewRect, so after SetRenderTarget with a surface this is that surface's width, not the
// window's.
int CGraphicsDevice::Width() {
    return ViewRect.right - ViewRect.left;
}
int CGraphicsDevice::Height() {
    return ViewRect.bottom - ViewRect.top;
}

// Releases the buffer, then its device, then the Direct3D object, so that nothing outlives what it
// was made from. Each pointer is cleared, which makes repeated calls harmless. Window, ChosenMode,
// ViewRect and the stored parameters keep their last values.
int CGraphicsDevice::ReleaseAll() {
    if (DeviceQuadBuffer) DeviceQuadBuffer->Release();
    DeviceQuadBuffer = NULL;
    if (D3DDevice) D3DDevice->Release();
    D3DDevice = NULL;
    if (D3D) D3D->Release();
    D3D = NULL;
    std::free(DisplayModeList);
    DisplayModeList = NULL;
    ModeCount = 0;
    return 0;
}

HRESULT CGraphicsDevice::Init() {
    ReleaseAll();
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    if (!d3d) return E_FAIL;
    return InitWith(d3d);
}

// Takes over the caller's reference to d3d, which ReleaseAll later gives up. Whatever the object
// held before is released first, even when d3d is null and the call fails.
HRESULT CGraphicsDevice::InitWith(IDirect3D8* d3d) {
    ReleaseAll();
    if (!d3d) return E_FAIL;
    D3D = d3d;
    D3D->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &DesktopMode);
    UINT n = D3D->GetAdapterModeCount(D3DADAPTER_DEFAULT);
    // The extra element keeps the request above zero bytes: malloc(0) may return null, which would
    // look like lack of memory on an adapter that reports no modes.
    DisplayModeList = static_cast<D3DDISPLAYMODE*>(std::malloc((n + 1) * sizeof(D3DDISPLAYMODE)));
    if (!DisplayModeList) return E_OUTOFMEMORY;
    UINT count = 0;
    for (UINT k = 0; k < n; ++k) {
        D3DDISPLAYMODE mode;
        if (D3D->EnumAdapterModes(D3DADAPTER_DEFAULT, k, &mode) < 0) continue;
        if (mode.Width != 800 || mode.Height != 600) continue;
        // Each format keeps the refresh rate of its first 800 x 600 mode.
        UINT i = 0;
        while (i < count && DisplayModeList[i].Format != mode.Format) ++i;
        // There is at most one entry per format, so count never exceeds n. Sorting after each mode
        // does not disturb the search, which scans the whole list by format.
        if (i == count) DisplayModeList[count++] = mode;
        std::qsort(DisplayModeList, count, sizeof(D3DDISPLAYMODE), CompareDisplayModes);
    }
    ModeCount = count;
    return S_OK;
}

// The window manager draws frame and caption outside the window, so there is
// no style to change and the outer size is the client size with the menu bar
// when the window has one; the window is sized, then moved back onto the
// desktop (whose top-left corner is the work area's) when it lies left of or
// above it.
HRESULT CGraphicsDevice::CreateWindowed(HWND window, int width, int height) {
    RECT outer = {0, 0, width, height};
    AdjustWindowRectEx(&outer, 0, GetMenu(window) != NULL, 0);
    SetWindowPos(window, NULL, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE);
    RECT r;
    if (GetWindowRect(window, &r) && (r.left < 0 || r.top < 0))
        SetWindowPos(window, NULL, r.left < 0 ? 0 : r.left, r.top < 0 ? 0 : r.top, 0, 0,
                     SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOSIZE);
    // The depth is passed as 0 because a windowed back buffer takes the desktop's format.
    return CreateDevice(window, width, height, 1, 0);
}

HRESULT CGraphicsDevice::CreateFullscreen(HWND window, int width, int height, int bitsPerPixel) {
    return CreateDevice(window, width, height, 0, bitsPerPixel);
}

// The full-screen path can only find sizes in DisplayModeList, so anything but 800 x 600 returns
// E_INVALIDARG. That return comes before the old device is released.
HRESULT CGraphicsDevice::CreateDevice(HWND window, int width, int height, int windowed,
                                      int bitsPerPixel) {
    std::memset(&PresentParams, 0, sizeof PresentParams);
    D3DPRESENT_PARAMETERS& p = PresentParams;
    if (windowed) {
        // A width of 0 asks for the desktop's size in both directions.
        p.BackBufferWidth = width ? static_cast<UINT>(width) : DesktopMode.Width;
        p.BackBufferHeight = width ? static_cast<UINT>(height) : DesktopMode.Height;
        p.BackBufferFormat = DesktopMode.Format;
        p.FullScreen_RefreshRateInHz = 0;
    } else {
        p.BackBufferWidth = static_cast<UINT>(width);
        p.BackBufferHeight = static_cast<UINT>(height);
        const D3DFORMAT* candidates = bitsPerPixel == 32 ? Candidates32 : Candidates16;
        int candidateCount = bitsPerPixel == 32 ? 3 : 4;
        // The outer loop runs over formats and the inner one over modes, so preference among
        // formats counts for more than position in the mode list.
        int chosen = -1;
        for (int c = 0; c < candidateCount && chosen < 0; ++c)
            for (UINT i = 0; i < ModeCount; ++i)
                if (DisplayModeList[i].Format == candidates[c] &&
                    DisplayModeList[i].Width == static_cast<UINT>(width) &&
                    DisplayModeList[i].Height == static_cast<UINT>(height)) {
                    chosen = static_cast<int>(i);
                    break;
                }
        if (chosen < 0) return E_INVALIDARG;
        ChosenMode = chosen;
        p.BackBufferFormat = DisplayModeList[chosen].Format;
        p.FullScreen_RefreshRateInHz = 60;
    }
    p.BackBufferCount = 1;
    p.MultiSampleType = D3DMULTISAMPLE_NONE;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.hDeviceWindow = window;
    p.Windowed = windowed;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D16;
    p.Flags = 0;
    p.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;

    // The old buffer and device go before a new device is requested. If every attempt below fails,
    // the object is left with no device and the wrappers answer E_POINTER.
    if (DeviceQuadBuffer) DeviceQuadBuffer->Release();
    DeviceQuadBuffer = NULL;
    if (D3DDevice) D3DDevice->Release();
    D3DDevice = NULL;
    // Without a Direct3D object no device type can be made.
    if (!D3D) return E_FAIL;

    // From fastest to most compatible: hardware vertex processing, the same adapter with vertices
    // processed in software, then a software device.
    const struct {
        D3DDEVTYPE Type;
        DWORD Behaviour;
    } attempts[] = {
        {D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING},
        {D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
        {D3DDEVTYPE_SW, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
    };
    for (const auto& a : attempts) {
        // Direct3D may write to the structure it is given, so each attempt gets a fresh copy and
        // PresentParams stays as requested.
        D3DPRESENT_PARAMETERS params = PresentParams;
        if (D3D->CreateDevice(D3DADAPTER_DEFAULT, a.Type, window, a.Behaviour, &params,
                              &D3DDevice) >= 0)
            break;
        D3DDevice = NULL;
    }
    if (!D3DDevice) return E_FAIL;

    // Set up for flat pictures: both windings are drawn, vertex colours apply without lights,
    // alpha blends, and later draws cover earlier ones because depth is not tested.
    D3DDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    D3DDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
    D3DDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    D3DDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    // Both fields must be set before UpdateViewRect, which reads them to choose between the client
    // area and the back buffer size.
    Window = window;
    Windowed = windowed;
    UpdateViewRect();

    HRESULT hr = D3DDevice->CreateVertexBuffer(QuadBufferBytes, 0, QuadVertexFormat,
                                               D3DPOOL_DEFAULT, &DeviceQuadBuffer);
    if (hr < 0) {
        DeviceQuadBuffer = NULL;
        return hr;
    }
    BYTE* data = NULL;
    hr = DeviceQuadBuffer->Lock(0, 4 * sizeof(QuadVertex), &data, 0);
    if (hr < 0) return hr;
    std::memcpy(data, FullViewQuad, sizeof FullViewQuad);
    DeviceQuadBuffer->Unlock();
    return S_OK;
}

D3DFORMAT CGraphicsDevice::BackBufferFormat() {
    if (Windowed) return DesktopMode.Format;
    // ChosenMode survives ReleaseAll while the list does not, so the index is checked against the
    // current list before use.
    if (DisplayModeList && ChosenMode >= 0 && static_cast<UINT>(ChosenMode) < ModeCount)
        return DisplayModeList[ChosenMode].Format;
    return PresentParams.BackBufferFormat;
}

// A device that stays lost is handed back to the frame driver after a few
// resets: the loop pumps no messages and must not hold the main thread.
HRESULT CGraphicsDevice::Present() {
    if (!D3DDevice) return E_POINTER;
    HRESULT hr = S_OK;
    for (int attempt = 0; attempt < PresentRetryLimit; ++attempt) {
        hr = D3DDevice->Present(NULL, NULL, NULL, NULL);
        // S_FALSE: the frame equalled the one on screen and was not presented.
        if (hr >= 0) return hr;
        // Only a lost device is reset; other failures are simply presented again. The result
        // returned is that of the last Present, not of the Reset.
        if (hr == D3DERR_DEVICELOST) {
            D3DPRESENT_PARAMETERS params = PresentParams;
            D3DDevice->Reset(&params);
        }
    }
    return hr;
}

DWORD CGraphicsDevice::PresentWaitMilliseconds() {
    return D3DDevice ? D3DDevice->PresentWaitMilliseconds() : 0;
}

HRESULT CGraphicsDevice::TestCooperativeLevel() {
    if (!D3DDevice) return E_POINTER;
    return D3DDevice->TestCooperativeLevel();
}

HRESULT CGraphicsDevice::ResetDevice() {
    if (!D3DDevice) return E_POINTER;
    // Reset may change its argument, so it works on a copy, as in Present.
    D3DPRESENT_PARAMETERS params = PresentParams;
    return D3DDevice->Reset(&params);
}

// Full screen shows the back buffer as the whole screen, so the screen's size
// is the back buffer's.
int CGraphicsDevice::UpdateViewRect() {
    if (Windowed && GetClientRect(Window, &ViewRect)) return 0;
    ViewRect = RECT{0, 0, static_cast<LONG>(PresentParams.BackBufferWidth),
                    static_cast<LONG>(PresentParams.BackBufferHeight)};
    return 0;
}

// Moves ViewRect to the new target's size, so Width and Height follow it. A null surface leaves
// ViewRect alone. Calling UpdateViewRect brings back the window's or back buffer's size.
void CGraphicsDevice::SetRenderTarget(IDirect3DSurface8* surface, IDirect3DSurface8* depthSurface) {
    if (!D3DDevice) return;
    D3DDevice->SetRenderTarget(surface, depthSurface);
    D3DSURFACE_DESC desc;
    if (surface && surface->GetDesc(&desc) >= 0)
        ViewRect = RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
}

// This and the wrappers down to EndScene return E_POINTER when there is no device and otherwise
// pass on Direct3D's own result.
HRESULT CGraphicsDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    if (!D3DDevice) return E_POINTER;
    return D3DDevice->SetRenderState(state, value);
}

HRESULT CGraphicsDevice::SetTexture(DWORD stage, IDirect3DTexture8* texture) {
    if (!D3DDevice) return E_POINTER;
    return D3DDevice->SetTexture(stage, texture);
}

HRESULT CGraphicsDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                              DWORD value) {
    if (!D3DDevice) return E_POINTER;
    return D3DDevice->SetTextureStageState(stage, type, value);
}

HRESULT CGraphicsDevice::SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) {
    if (!D3DDevice) return E_POINTER;
    return D3DDevice->SetStreamSource(stream, buffer, stride);
}

HRESULT CGraphicsDevice::SetVertexShader(DWORD handle) {
    if (!D3DDevice) return E_POINTER;
    return D3DDevice->SetVertexShader(handle);
}

HRESULT CGraphicsDevice::SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix) {
    if (!D3DDevice) return E_POINTER;
    return D3DDevice->SetTransform(type, matrix);
}

HRESULT CGraphicsDevice::DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) {
    if (!D3DDevice) return E_POINTER;
    return D3DDevice->DrawPrimitive(type, start, count);
}

HRESULT CGraphicsDevice::GetRenderTarget(IDirect3DSurface8** surface) {
    if (!D3DDevice) return E_POINTER;
    return D3DDevice->GetRenderTarget(surface);
}

HRESULT CGraphicsDevice::GetDepthStencilSurface(IDirect3DSurface8** surface) {
    if (!D3DDevice) return E_POINTER;
    return D3DDevice->GetDepthStencilSurface(surface);
}

HRESULT CGraphicsDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour,
                               float z, DWORD stencil) {
    if (!D3DDevice) return E_POINTER;
    return D3DDevice->Clear(count, rects, flags, colour, z, stencil);
}

HRESULT CGraphicsDevice::ClearTarget(D3DCOLOR colour) {
    if (!D3DDevice) return E_POINTER;
    return D3DDevice->Clear(0, NULL, D3DCLEAR_TARGET, colour, 1.0f, 0);
}

HRESULT CGraphicsDevice::BeginScene() {
    if (!D3DDevice) return E_POINTER;
    return D3DDevice->BeginScene();
}

HRESULT CGraphicsDevice::EndScene() {
    if (!D3DDevice) return E_POINTER;
    return D3DDevice->EndScene();
}

// An existing texture object in the slot is reused, so its address stays the same on success. On
// failure it is deleted and the slot set to null, and any other pointer to it must not be used
// again.
HRESULT CGraphicsDevice::CreateTexture(CTexture** slot, int width, int height, D3DPOOL pool) {
    if (!D3D) return E_POINTER;
    if (!slot) return E_INVALIDARG;
    if (!*slot) *slot = new CTexture();
    HRESULT hr = (*slot)->Allocate(this, width, height, D3DFMT_A8R8G8B8, pool);
    if (hr < 0) {
        delete *slot;
        *slot = NULL;
        return hr;
    }
    return S_OK;
}

// Same handling of the slot as CreateTexture, but the format is that of the back buffer instead of
// a fixed one with alpha.
HRESULT CGraphicsDevice::CreateRenderTarget(CTexture** slot, int width, int height, D3DPOOL pool) {
    if (!D3D) return E_POINTER;
    if (!slot) return E_INVALIDARG;
    if (!*slot) *slot = new CTexture();
    HRESULT hr = (*slot)->AllocateRenderTarget(this, width, height, BackBufferFormat(), pool);
    if (hr < 0) {
        delete *slot;
        *slot = NULL;
        return hr;
    }
    return S_OK;
}

HRESULT CGraphicsDevice::LoadImageTexture(CTexture** slot, LPCSTR path, D3DPOOL pool) {
    if (!D3D || !path || !slot) return E_INVALIDARG;
    CMrlImage image;
    // A picture that fails to load is passed on as null, so CreateImageTexture still puts a
    // texture object in an empty slot before it returns E_FAIL.
    return CreateImageTexture(slot, image.Load(path) < 0 ? NULL : &image, pool);
}

HRESULT CGraphicsDevice::CreateImageTexture(CTexture** slot, const CMrlImage* decoded,
                                            D3DPOOL pool) {
    if (!D3D || !slot) return E_INVALIDARG;
    if (!*slot) *slot = new CTexture();
    if (!decoded) return E_FAIL;
    const CMrlImage& image = *decoded;
    // Sizes to try in turn: the picture's own, each side rounded up to a multiple of 256, then the
    // current view. A 300 x 200 picture is tried as 300 x 200, then 512 x 256.
    const int sizes[3][2] = {
        {static_cast<int>(image.Header.width), static_cast<int>(image.Header.height)},
        {static_cast<int>(RoundUp256(image.Header.width)),
         static_cast<int>(RoundUp256(image.Header.height))},
        {Width(), Height()},
    };
    bool created = false;
    for (int i = 0; i < 3 && !created; ++i) {
        if (!*slot) *slot = new CTexture();
        if ((*slot)->Allocate(this, sizes[i][0], sizes[i][1], D3DFMT_A8R8G8B8, pool) >= 0) {
            created = true;
        } else {
            // The object is dropped after a failed size, and the next round starts with a new one.
            // When all three fail, the slot ends up null.
            delete *slot;
            *slot = NULL;
        }
    }
    if (!created) return E_FAIL;
    (*slot)->Fill(0);
    // If the upload fails, its error is returned but the cleared texture stays in the slot.
    HRESULT hr = (*slot)->UploadImage(&image, 0, 0);
    return hr < 0 ? hr : S_OK;
}

HRESULT CGraphicsDevice::LoadBitmapTexture(CTexture** slot, LPCSTR name, int cx, int cy,
                                           D3DPOOL pool) {
    if (!D3DDevice || !name || !slot) return E_INVALIDARG;
    // The old texture is gone even if the bitmap then cannot be read; in that case the slot holds
    // a new object without pixels.
    delete *slot;
    *slot = new CTexture();
    std::vector<DWORD> pixels;
    int width = 0, height = 0;
    if (!ReadBitmapFile(name, pixels, width, height)) return E_FAIL;
    // A cx or cy of 0 or less keeps the bitmap's own size in that direction; the two are
    // independent.
    int w = cx > 0 ? cx : width, h = cy > 0 ? cy : height;
    HRESULT hr = CreateTexture(slot, w, h, pool);
    if (hr < 0) return hr;
    (*slot)->Fill(0);
    BYTE* bits = (*slot)->Lock(0);
    if (bits) {
        for (int y = 0; y < h; ++y) {
            // Rows are stepped by Pitch, in bytes, because a locked texture row may be longer than
            // its pixels.
            DWORD* row = reinterpret_cast<DWORD*>(bits + static_cast<size_t>(y) * (*slot)->Pitch);
            // Picks the nearest source row at or above the exact position. Scaling 100 rows to 50,
            // row 10 reads source row 20 and the last, 49, reads 98, so the index stays inside the
            // bitmap. Columns work the same way.
            int sy = static_cast<int>(static_cast<long long>(y) * height / h);
            for (int x = 0; x < w; ++x)
                row[x] = pixels[static_cast<size_t>(sy) * width +
                                static_cast<size_t>(static_cast<long long>(x) * width / w)];
        }
        (*slot)->Unlock(0);
    }
    return S_OK;
}

HRESULT CGraphicsDevice::CopyTexturePixels(CTexture* source, CTexture* destination) {
    if (!destination) return E_POINTER;
    return destination->CopyFrom(source);
}
