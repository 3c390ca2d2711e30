// Sprites: textured quads placed in view pixels, tinted, blended one of four
// ways and optionally rotated about their centre.
#pragma once

#include "platform/d3d8.h"
#include "platform/types.h"

class CGraphicsDevice;
class CTexture;

// One vertex of the fixed-function format XYZ | DIFFUSE | TEX1.
struct QuadVertex {
    float X;
    float Y;
    float Z;
    DWORD Colour;
    float U;
    float V;
};
static_assert(sizeof(QuadVertex) == 24, "QuadVertex is 24 bytes");

constexpr DWORD QuadVertexFormat = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1; // 0x142
constexpr UINT QuadBufferBytes = 216;      // room for nine vertices; the first four are used
constexpr UINT SpriteQuadBufferBytes = 96; // exactly four vertices

// Blend flags of every draw call: bits 0-1 pick the blend, bit 31 the filter.
// Bit 30 leaves the texture's alpha out of the draw: the source alpha is the
// colour's alone, as it is for a texture without alpha of its own (a render
// target in the back buffer's format). Such a texture draws the same pixels
// with or without the bit, and an opaque colour then lets the device copy
// instead of blending.
enum SpriteBlend : DWORD {
    BlendNoAlpha = 0,
    BlendAlpha = 1,
    BlendAddColour = 2,
    BlendAddAlpha = 3,
    BlendNoTextureAlpha = 0x40000000u,
    BlendLinearFilter = 0x80000000u,
};

// One row of the blend table: the stage-0 alpha operation and the frame
// buffer's source and destination factors.
struct SpriteBlendStates {
    DWORD AlphaOp;
    DWORD SourceBlend;
    DWORD DestBlend;
};
// The four rows, indexed by blend bits 0-1.
extern const SpriteBlendStates SpriteBlendTable[4];

// Alpha scales of the corners: top-left, bottom-left, top-right, bottom-right.
struct CornerAlphas {
    BYTE Scale[4];
};

// A rectangle of four signed 16-bit edges, the form of the layout records.
struct Rect16 {
    short Left;
    short Top;
    short Right;
    short Bottom;
};

// Free helpers with b taken as unsigned.
float ScaleForWidth(int a, int b);
float ScaleForHeight(int a, int b);
float TexCoordForWidth(int a, int b);
float TexCoordForHeight(int a, int b);

// The four corner colours (CornerAlphas order) of a draw with colour and
// optional corner alphas.
void SpriteCornerColours(DWORD colour, const CornerAlphas* alphas, DWORD out[4]);

// Writes the four vertices of a quad (top-left, top-right, bottom-left,
// bottom-right) with corner colours in CornerAlphas order.
void WriteQuadVertices(QuadVertex* v, float halfWidth, float halfHeight, float leftU, float rightU,
                       float topV, float bottomV, const DWORD colours[4]);

// A quad built once for one layout element, drawn each frame.
class CSpriteQuad {
public:
    CSpriteQuad();
    ~CSpriteQuad();
    CSpriteQuad(const CSpriteQuad&) = delete;
    CSpriteQuad& operator=(const CSpriteQuad&) = delete;

    HRESULT Init(CGraphicsDevice* device);
    HRESULT Update(CTexture* texture, const RECT* sourceRect, DWORD colour,
                   const CornerAlphas* cornerAlphas);

    IDirect3DVertexBuffer8* Buffer;
    int Dirty;
    int DeviceWidth;
    int DeviceHeight;
    int QuadWidth;
    int QuadHeight;
    RECT SourceRect;
    DWORD Colour;
    CornerAlphas Alphas;
    CTexture* Texture;
    // Whether the last write had a source rectangle and corner alphas (a
    // missing one is not the same as an all-zero one).
    int HasSourceRect;
    int HasAlphas;
};
