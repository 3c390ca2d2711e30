// Sprite and quad drawing: the clip-space helpers, the blend table, the
// sprite draw forms, the draw core and the pre-built layout quads.
#include "graphics/sprite.h"

#include <cstring>

#include "graphics/graphics_device.h"
#include "graphics/texture.h"

// Indexed by blend bits 0-1. Bit 0: source factor source alpha instead of
// source colour; bit 1: destination factor one instead of one minus source
// alpha; either bit turns the texture's alpha on. The first row is the
// engine's "no alpha" blend exactly as it draws: source colour against one
// minus the diffuse alpha.
const SpriteBlendStates SpriteBlendTable[4] = {
    {D3DTOP_DISABLE, D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCALPHA},  // BlendNoAlpha
    {D3DTOP_MODULATE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA}, // BlendAlpha
    {D3DTOP_MODULATE, D3DBLEND_SRCCOLOR, D3DBLEND_ONE},         // BlendAddColour
    {D3DTOP_MODULATE, D3DBLEND_SRCALPHA, D3DBLEND_ONE},         // BlendAddAlpha
};

// A quad is built around the origin and clip space is two units wide, so a size over the view size
// is directly the half extent: 320 over 640 gives 0.5, a quad from -0.5 to 0.5 that covers half
// the view. The cast makes a negative b a huge divisor, and b must not be zero.
float ScaleForWidth(int a, int b) {
    return static_cast<float>(a) / static_cast<float>(static_cast<UINT>(b));
}
float ScaleForHeight(int a, int b) {
    return ScaleForWidth(a, b);
}

// Dividing by a quarter less than b puts the far edge slightly past 1: 640 over 640 gives 640 /
// 639.75, about 1.0004.
float TexCoordForWidth(int a, int b) {
    return static_cast<float>(a) / (static_cast<float>(static_cast<UINT>(b)) - 0.25f);
}
float TexCoordForHeight(int a, int b) {
    return TexCoordForWidth(a, b);
}

// The texture coordinates of a sprite's source part: the whole texture
// without a rectangle; without a texture, the rectangle's right and bottom
// over the view's size (an untextured draw samples nothing).
static void SourceTexCoords(CTexture* texture, const RECT* sourceRect, int viewWidth,
                            int viewHeight, float* leftU, float* topV, float* rightU,
                            float* bottomV) {
    *leftU = *topV = 0.0f;
    if (!sourceRect) {
        if (texture) {
            *rightU = texture->TexCoordU(static_cast<float>(texture->Width()));
            *bottomV = texture->TexCoordV(static_cast<float>(texture->Height()));
        } else {
            *rightU = *bottomV = 1.0f;
        }
    } else if (texture) {
        *leftU = texture->TexCoordU(static_cast<float>(sourceRect->left));
        *topV = texture->TexCoordV(static_cast<float>(sourceRect->top));
        *rightU = texture->TexCoordU(static_cast<float>(sourceRect->right));
        *bottomV = texture->TexCoordV(static_cast<float>(sourceRect->bottom));
    } else {
        *rightU = TexCoordForWidth(sourceRect->right, viewWidth);
        *bottomV = TexCoordForHeight(sourceRect->bottom, viewHeight);
    }
}

void SpriteCornerColours(DWORD colour, const CornerAlphas* alphas, DWORD out[4]) {
    for (int i = 0; i < 4; ++i) {
        if (!alphas) {
            out[i] = colour;
            continue;
        }
        // Dividing by 256 rather than 255 means a scale of 255 still takes a little off: 255 * 255
        // / 256 is 254. Only a null alphas keeps the colour's alpha exact. The result fits in
        // eight bits, so the shift below loses nothing.
        DWORD alpha = (static_cast<DWORD>(alphas->Scale[i]) * (colour >> 24)) / 256;
        out[i] = (alpha << 24) + (colour & 0x00FFFFFFu);
    }
}

// Vertices go out in triangle-strip order, row by row, while colours come column by column, hence
// the swapped indices 1 and 2 in the middle. Positions are centred on the origin so that the world
// matrix can turn the quad about its own centre.
void WriteQuadVertices(QuadVertex* v, float halfWidth, float halfHeight, float leftU, float rightU,
                       float topV, float bottomV, const DWORD colours[4]) {
    v[0] = QuadVertex{-halfWidth, halfHeight, 0.0f, colours[0], leftU, topV};
    v[1] = QuadVertex{halfWidth, halfHeight, 0.0f, colours[2], rightU, topV};
    v[2] = QuadVertex{-halfWidth, -halfHeight, 0.0f, colours[1], leftU, bottomV};
    v[3] = QuadVertex{halfWidth, -halfHeight, 0.0f, colours[3], rightU, bottomV};
}

// The cache is updated only once the vertices are really written, so a draw
// after a failed lock writes them again.
IDirect3DVertexBuffer8* CTexture::UpdateQuad(float halfWidth, float halfHeight, float leftU,
                                             float rightU, float topV, float bottomV,
                                             const DWORD cornerColours[4]) {
    if (!QuadBuffer) return NULL;
    // The cache remembers one quad, the last one written. Repeating a draw skips the lock, but
    // alternating between two source parts of the same texture rewrites the vertices at each
    // change. The returned buffer stays the texture's own; callers do not release it.
    if (Cache.HalfWidth == halfWidth && Cache.HalfHeight == halfHeight && Cache.LeftU == leftU &&
        Cache.RightU == rightU && Cache.TopV == topV && Cache.BottomV == bottomV &&
        Cache.Colours[0] == cornerColours[0] && Cache.Colours[1] == cornerColours[1] &&
        Cache.Colours[2] == cornerColours[2] && Cache.Colours[3] == cornerColours[3])
        return QuadBuffer;
    BYTE* data = NULL;
    if (QuadBuffer->Lock(0, 4 * sizeof(QuadVertex), &data, 0) < 0) return NULL;
    WriteQuadVertices(reinterpret_cast<QuadVertex*>(data), halfWidth, halfHeight, leftU, rightU,
                      topV, bottomV, cornerColours);
    QuadBuffer->Unlock();
    Cache.HalfWidth = halfWidth;
    Cache.HalfHeight = halfHeight;
    Cache.LeftU = leftU;
    Cache.RightU = rightU;
    Cache.TopV = topV;
    Cache.BottomV = bottomV;
    std::memcpy(Cache.Colours, cornerColours, sizeof Cache.Colours);
    return QuadBuffer;
}

// Draws a source part stretched to w x h pixels with its unrotated top-left corner at x, y.
// Vertices carry only size, texture coordinates and colours; the position goes to DrawQuad as the
// centre, so moving a sprite does not invalidate the texture's cached quad.
HRESULT CGraphicsDevice::DrawSpriteScaled(int x, int y, UINT w, UINT h, CTexture* texture,
                                          const RECT* sourceRect, DWORD blend, DWORD colour,
                                          const CornerAlphas* cornerAlphas, float yaw, float pitch,
                                          float roll) {
    if (!D3DDevice) return E_POINTER;
    float cx = ClipX(static_cast<float>(x));
    float cy = ClipY(static_cast<float>(y));
    // Exact half sizes, so that a w x h part covers w x h pixels at 1:1 (a
    // rounded-down half would drop the last column or row of an odd size and
    // all of a part one pixel wide or high).
    float hw = ClipX(static_cast<float>(w) / 2.0f);
    // Negated because the view's y runs down while clip space runs up; the half height has to be
    // positive for the top vertices to lie above the centre.
    float hh = -ClipY(static_cast<float>(h) / 2.0f);

    float leftU, topV, rightU, bottomV;
    SourceTexCoords(texture, sourceRect, Width(), Height(), &leftU, &topV, &rightU, &bottomV);

    DWORD corners[4];
    SpriteCornerColours(colour, cornerAlphas, corners);
    // The half sizes cancel at the corner: the left edge is centre x - hw = cx - 1 and the top
    // edge is centre y + hh = cy + 1, whatever w and h are.
    D3DXVECTOR3 centre = {cx + hw - 1.0f, cy + 1.0f - hh, 0.0f};

    if (texture) {
        IDirect3DVertexBuffer8* buffer =
            texture->UpdateQuad(hw, hh, leftU, rightU, topV, bottomV, corners);
        DrawQuad(&centre, texture->Texture, buffer, blend, yaw, pitch, roll);
        return 0;
    }
    // Untextured quads share the device's one buffer, which has no cache and is therefore
    // rewritten for every draw. Without that buffer, or when the lock fails, nothing is drawn and
    // the error is returned.
    BYTE* data = NULL;
    HRESULT hr =
        DeviceQuadBuffer ? DeviceQuadBuffer->Lock(0, 4 * sizeof(QuadVertex), &data, 0) : E_POINTER;
    if (hr < 0) return hr;
    WriteQuadVertices(reinterpret_cast<QuadVertex*>(data), hw, hh, leftU, rightU, topV, bottomV,
                      corners);
    DeviceQuadBuffer->Unlock();
    DrawQuad(&centre, NULL, DeviceQuadBuffer, blend, yaw, pitch, roll);
    return 0;
}

// Picks the size for a 1:1 draw: the source rectangle first, then the whole texture, then the
// whole view.
HRESULT CGraphicsDevice::DrawSprite(int x, int y, CTexture* texture, const RECT* sourceRect,
                                    DWORD blend, DWORD colour, const CornerAlphas* cornerAlphas,
                                    float yaw, float pitch, float roll) {
    UINT w, h;
    if (sourceRect) {
        // The rectangle must have right >= left and bottom >= top: the difference becomes
        // unsigned, so a width of -1 would turn into 4294967295.
        w = static_cast<UINT>(sourceRect->right - sourceRect->left);
        h = static_cast<UINT>(sourceRect->bottom - sourceRect->top);
    } else if (texture) {
        w = static_cast<UINT>(texture->Width());
        h = static_cast<UINT>(texture->Height());
    } else {
        w = static_cast<UINT>(Width());
        h = static_cast<UINT>(Height());
    }
    return DrawSpriteScaled(x, y, w, h, texture, sourceRect, blend, colour, cornerAlphas, yaw,
                            pitch, roll);
}

HRESULT CGraphicsDevice::DrawSpriteRect16(int x, int y, CTexture* texture, const Rect16* sourceRect,
                                          DWORD blend, DWORD colour,
                                          const CornerAlphas* cornerAlphas, float yaw, float pitch,
                                          float roll) {
    // A missing rectangle has to stay NULL to mean the whole texture or view; an all-zero RECT
    // would give a sprite of size zero.
    if (!sourceRect)
        return DrawSprite(x, y, texture, NULL, blend, colour, cornerAlphas, yaw, pitch, roll);
    RECT r = {sourceRect->Left, sourceRect->Top, sourceRect->Right, sourceRect->Bottom};
    return DrawSprite(x, y, texture, &r, blend, colour, cornerAlphas, yaw, pitch, roll);
}

// Draws what the last CSpriteQuad::Update wrote, without touching the vertices. QuadWidth and
// QuadHeight serve only to turn the top-left x, y into a centre; the drawn size is already in the
// buffer.
HRESULT CGraphicsDevice::DrawSpriteQuad(int x, int y, CSpriteQuad* quad, DWORD blend, float yaw,
                                        float pitch, float roll) {
    if (!quad) return E_POINTER;
    float hw = ClipX(static_cast<float>(quad->QuadWidth / 2));
    float hh = -ClipY(static_cast<float>(quad->QuadHeight / 2));
    D3DXVECTOR3 centre = {ClipX(static_cast<float>(x)) + hw - 1.0f,
                          ClipY(static_cast<float>(y)) + 1.0f - hh, 0.0f};
    return DrawQuad(&centre, quad->Texture ? quad->Texture->Texture : NULL, quad->Buffer, blend,
                    yaw, pitch, roll);
}

// The common end of the sprite draws. It sets the stage, blend factors, stream and world matrix
// anew each time, so one sprite's settings do not carry into the next. It does not switch alpha
// blending on or set the view and projection matrices; those must already be in place.
HRESULT CGraphicsDevice::DrawQuad(const D3DXVECTOR3* centre, IDirect3DTexture8* texture,
                                  IDirect3DVertexBuffer8* vertexBuffer, DWORD blend, float yaw,
                                  float pitch, float roll) {
    if (!D3DDevice) return E_POINTER;
    IDirect3DDevice8* d = D3DDevice;
    // Unbinds whatever an earlier draw left, so that an untextured quad does not sample it.
    d->SetTexture(0, NULL);
    if (texture) {
        d->SetTextureStageState(0, D3DTSS_MAGFILTER,
                                (blend & BlendLinearFilter) ? D3DTEXF_LINEAR : D3DTEXF_POINT);
        d->SetTexture(0, texture);
    } else {
        d->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
    }
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // With border addressing and a zero border colour, samples outside the texture are transparent
    // black instead of wrapping round to the opposite edge.
    d->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_BORDER);
    d->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_BORDER);
    d->SetTextureStageState(0, D3DTSS_ADDRESSW, D3DTADDRESS_BORDER);
    d->SetTextureStageState(0, D3DTSS_BORDERCOLOR, 0);

    // The mask drops the flag bits and keeps the index within the table: 0x80000001 (linear filter
    // with BlendAlpha) selects row 1.
    const SpriteBlendStates& row = SpriteBlendTable[blend & 3];
    // BlendNoTextureAlpha changes nothing for BlendNoAlpha, whose row already disables the alpha
    // operation.
    d->SetTextureStageState(0, D3DTSS_ALPHAOP,
                            (blend & BlendNoTextureAlpha) ? DWORD{D3DTOP_DISABLE} : row.AlphaOp);
    d->SetRenderState(D3DRS_SRCBLEND, row.SourceBlend);
    d->SetRenderState(D3DRS_DESTBLEND, row.DestBlend);

    d->SetStreamSource(0, vertexBuffer, sizeof(QuadVertex));
    // Sprites leave no depth values behind that could hide later draws.
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d->SetRenderState(D3DRS_EDGEANTIALIAS, FALSE);
    d->SetVertexShader(QuadVertexFormat);

    D3DXQUATERNION rotation;
    D3DXQuaternionRotationYawPitchRoll(&rotation, yaw, pitch, roll);
    D3DXMATRIX world;
    // The NULL arguments mean no scaling and no separate rotation centre: the quad turns about the
    // origin, its own middle, and is then moved to centre.
    D3DXMatrixTransformation(&world, NULL, NULL, NULL, NULL, &rotation, centre);
    d->SetTransform(D3DTS_WORLD, &world);

    d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    // Linear filtering lasts for this one draw; the other states set above remain on the device.
    d->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
    return 0;
}

// Dirty starts at 1 so that the first Update writes the vertices even if its arguments equal these
// initial values.
CSpriteQuad::CSpriteQuad()
    : Buffer(NULL), Dirty(1), DeviceWidth(0), DeviceHeight(0), QuadWidth(0),
      QuadHeight(0), SourceRect{0, 0, 0, 0}, Colour(0xFFFFFFFFu), Alphas{{0, 0, 0, 0}},
      Texture(NULL), HasSourceRect(0), HasAlphas(0) {}

// Only the buffer is owned. Texture is a borrowed pointer that DrawSpriteQuad follows, so the
// texture must outlive the quad's last draw.
CSpriteQuad::~CSpriteQuad() {
    if (Buffer) Buffer->Release();
}

// Must succeed before Update can. Calling it again keeps the existing buffer but takes the current
// view size and marks the quad dirty, so the next Update recomputes sizes that depend on the view.
HRESULT CSpriteQuad::Init(CGraphicsDevice* device) {
    if (!device || !device->D3DDevice) return E_POINTER;
    HRESULT hr = 0;
    if (!Buffer) {
        hr = device->D3DDevice->CreateVertexBuffer(SpriteQuadBufferBytes, 0, QuadVertexFormat,
                                                   D3DPOOL_DEFAULT, &Buffer);
        // Keeps Buffer a reliable sign of success: Update refuses to run while it is NULL.
        if (hr < 0) Buffer = NULL;
    }
    Dirty = 1;
    DeviceWidth = device->Width();
    DeviceHeight = device->Height();
    return hr;
}

HRESULT CSpriteQuad::Update(CTexture* texture, const RECT* sourceRect, DWORD colour,
                            const CornerAlphas* cornerAlphas) {
    if (!Buffer) return E_FAIL;
    // The texture is compared by pointer only. If the same object changes size, Dirty must be set
    // for the coordinates to be recomputed.
    if (!Dirty && texture == Texture && colour == Colour &&
        (sourceRect != NULL) == (HasSourceRect != 0) &&
        (!sourceRect || std::memcmp(sourceRect, &SourceRect, sizeof SourceRect) == 0) &&
        (cornerAlphas != NULL) == (HasAlphas != 0) &&
        (!cornerAlphas || std::memcmp(cornerAlphas, &Alphas, sizeof Alphas) == 0))
        return 0;

    int width, height;
    if (sourceRect) {
        width = sourceRect->right - sourceRect->left;
        height = sourceRect->bottom - sourceRect->top;
    } else if (texture) {
        width = texture->Width();
        height = texture->Height();
    } else {
        width = DeviceWidth;
        height = DeviceHeight;
    }
    float sx = ScaleForWidth(width, DeviceWidth);
    float sy = ScaleForHeight(height, DeviceHeight);

    float leftU, topV, rightU, bottomV;
    SourceTexCoords(texture, sourceRect, DeviceWidth, DeviceHeight, &leftU, &topV, &rightU,
                    &bottomV);

    DWORD corners[4];
    SpriteCornerColours(colour, cornerAlphas, corners);
    BYTE* data = NULL;
    HRESULT hr = Buffer->Lock(0, SpriteQuadBufferBytes, &data, 0);
    // Returning before the fields below change keeps them describing what the buffer really holds,
    // so the next differing or dirty Update tries again.
    if (hr < 0) return hr;
    WriteQuadVertices(reinterpret_cast<QuadVertex*>(data), sx, sy, leftU, rightU, topV, bottomV,
                      corners);
    Buffer->Unlock();

    // Records the arguments for the comparison at the top, and the size in pixels for
    // DrawSpriteQuad. The rectangle and alphas are copied, so the caller's need not outlive the
    // call.
    Dirty = 0;
    QuadWidth = width;
    QuadHeight = height;
    Texture = texture;
    HasSourceRect = sourceRect != NULL;
    if (sourceRect)
        SourceRect = *sourceRect;
    else
        SourceRect = RECT{0, 0, 0, 0};
    Colour = colour;
    HasAlphas = cornerAlphas != NULL;
    if (cornerAlphas)
        Alphas = *cornerAlphas;
    else
        std::memset(&Alphas, 0, sizeof Alphas);
    return 0;
}
