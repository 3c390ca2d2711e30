// CGraphicsDevice: the Direct3D 8 object and the program's one device, its
// 800 x 600 mode list, presentation, the view rectangle and the thin wrappers
// over the device calls the rest of the program uses.
#pragma once

#include "graphics/sprite.h"
#include "graphics/texture.h"
#include "platform/d3d8.h"
#include "platform/types.h"

// How many times Present resets and presents again while the device stays
// lost before it hands D3DERR_DEVICELOST to the frame driver.
constexpr int PresentRetryLimit = 3;

class CGraphicsDevice : public CTexture {
public:
    CGraphicsDevice();
    ~CGraphicsDevice() override;

    // The view rectangle's extents.
    int Width() override;
    int Height() override;
    virtual int ReleaseAll();

    HRESULT Init();
    // Init's work on a given Direct3D object (the device takes the reference).
    HRESULT InitWith(IDirect3D8* d3d);
    HRESULT CreateWindowed(HWND window, int width, int height);
    HRESULT CreateFullscreen(HWND window, int width, int height, int bitsPerPixel);
    HRESULT CreateDevice(HWND window, int width, int height, int windowed, int bitsPerPixel);
    D3DFORMAT BackBufferFormat();
    // S_OK, or S_FALSE when the frame equalled the one on screen and nothing
    // was presented.
    HRESULT Present();
    // How long a present of a changed frame made now would wait for its time
    // (milliseconds; 0 at once, also without a device).
    DWORD PresentWaitMilliseconds();
    HRESULT TestCooperativeLevel();
    HRESULT ResetDevice();
    int UpdateViewRect();
    void SetRenderTarget(IDirect3DSurface8* surface, IDirect3DSurface8* depthSurface);

    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    HRESULT SetTexture(DWORD stage, IDirect3DTexture8* texture);
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride);
    HRESULT SetVertexShader(DWORD handle);
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix);
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count);
    HRESULT GetRenderTarget(IDirect3DSurface8** surface);
    HRESULT GetDepthStencilSurface(IDirect3DSurface8** surface);
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z,
                  DWORD stencil);
    HRESULT ClearTarget(D3DCOLOR colour);
    HRESULT BeginScene();
    HRESULT EndScene();

    // Texture creation and image loading (slot: a pointer to a CTexture pointer).
    HRESULT CreateTexture(CTexture** slot, int width, int height, D3DPOOL pool);
    HRESULT CreateRenderTarget(CTexture** slot, int width, int height, D3DPOOL pool);
    HRESULT LoadImageTexture(CTexture** slot, LPCSTR path, D3DPOOL pool);
    // The texture of an image decoded already, as LoadImageTexture makes it;
    // decoded NULL stands for an image that did not decode (E_FAIL).
    HRESULT CreateImageTexture(CTexture** slot, const CMrlImage* decoded, D3DPOOL pool);
    // A Windows bitmap file (uncompressed, 8, 24 or 32 bits per pixel) at
    // name; cx, cy other than 0 stretch it. The program has no bitmap
    // resources, so only files are found.
    HRESULT LoadBitmapTexture(CTexture** slot, LPCSTR name, int cx, int cy, D3DPOOL pool);
    HRESULT CopyTexturePixels(CTexture* source, CTexture* destination);

    // Sprite drawing.
    HRESULT DrawSpriteScaled(int x, int y, UINT w, UINT h, CTexture* texture,
                             const RECT* sourceRect, DWORD blend, DWORD colour,
                             const CornerAlphas* cornerAlphas, float yaw, float pitch, float roll);
    HRESULT DrawSprite(int x, int y, CTexture* texture, const RECT* sourceRect, DWORD blend,
                       DWORD colour, const CornerAlphas* cornerAlphas, float yaw, float pitch,
                       float roll);
    HRESULT DrawSpriteRect16(int x, int y, CTexture* texture, const Rect16* sourceRect, DWORD blend,
                             DWORD colour, const CornerAlphas* cornerAlphas, float yaw, float pitch,
                             float roll);
    HRESULT DrawSpriteQuad(int x, int y, CSpriteQuad* quad, DWORD blend, float yaw, float pitch,
                           float roll);
    HRESULT DrawQuad(const D3DXVECTOR3* centre, IDirect3DTexture8* texture,
                     IDirect3DVertexBuffer8* vertexBuffer, DWORD blend, float yaw, float pitch,
                     float roll);

    IDirect3D8* D3D;
    IDirect3DDevice8* D3DDevice;
    D3DPRESENT_PARAMETERS PresentParams;
    IDirect3DVertexBuffer8* DeviceQuadBuffer;
    HWND Window;
    RECT ViewRect;
    int Windowed;
    D3DDISPLAYMODE DesktopMode;
    int ChosenMode;
    UINT ModeCount;
    D3DDISPLAYMODE* DisplayModeList;
};

// The one instance, created and deleted by the application shell.
extern CGraphicsDevice* Device;

// The qsort comparison of two display modes: width, height (unsigned), format
// (signed), refresh rate (unsigned); ascending.
int CompareDisplayModes(const void* a, const void* b);
// n rounded up to a multiple of 256.
UINT RoundUp256(UINT n);
