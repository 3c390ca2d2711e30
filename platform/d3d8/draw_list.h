// Inside the Direct3D 8 area: the clears and draws of a frame as records.
//
// The device records what the engine draws instead of rasterising at once.
// A record holds everything its pixels depend on (the states, the vertices,
// the identity and content version of its texture), so two records that
// compare equal produce the same pixels on the same target content. At
// Present the device compares the frame with the last presented one and
// rasterises only the pixels that can differ.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3d8.h"

// A rectangle of target pixels, [Left, Right) x [Top, Bottom), rows counted
// from the top as Direct3D counts them.
struct PixelRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;

    bool Empty() const { return Right <= Left || Bottom <= Top; }
    void Unite(const PixelRect& other);
    PixelRect Intersect(const PixelRect& other) const;
};

// The parts of a target that can differ: at most MaxRects rectangles that
// never overlap (so a blended draw clipped to each in turn blends every
// pixel once). A rectangle added over one held takes it in; past the limit
// the two whose union adds the least area are merged.
struct DamageRects {
    static constexpr int MaxRects = 16;
    PixelRect Rects[MaxRects];
    int Count = 0;

    bool Empty() const { return Count == 0; }
    void Add(PixelRect r);
    void Add(const DamageRects& other);
    // The smallest rectangle holding them all.
    PixelRect Bounds() const;
    // 1 when some rectangle meets r.
    bool Meets(const PixelRect& r) const;
};

enum DrawRecordKind : std::uint32_t {
    DrawRecordClear = 1, // Key.ClearRect of the target
    DrawRecordDraw = 2,
};

// Everything but the vertices a record's pixels depend on. Compared byte for
// byte: no padding, every field written (zero when unused).
struct DrawKey {
    std::uint32_t Kind;
    std::uint32_t Primitive; // the GL primitive
    std::uint32_t VertexCount;
    std::uint32_t ClearColour;
    std::uint64_t TextureSerial; // 0 without a texture
    std::uint64_t TextureVersion;
    std::uint32_t Stage[12]; // colour op, args; alpha op, args; address u, v, w; border; filters
    std::uint32_t BlendEnabled, SourceBlend, DestBlend, CullMode;
    float Wvp[16];
    float PixelStep[2];
    std::int32_t ClearRect[4]; // left, top, right, bottom
};
static_assert(sizeof(DrawKey) == 184, "DrawKey must have no padding");

struct DrawRecord {
    DrawKey Key;
    std::uint32_t VertexOffset = 0;       // bytes into the list's vertex store
    PixelRect Bounds;                     // the target pixels the record may touch
    IDirect3DTexture8* Texture = nullptr; // held while the record waits to be rasterised
    // Whether the record draws the same pixels under any clip as whole: -1
    // until asked, then 1 or 0. An equal record of the next frame takes it
    // over instead of asking again.
    mutable std::int8_t SameUnderClip = -1;
};

struct DrawList {
    std::vector<DrawRecord> Records;
    std::vector<unsigned char> Vertices;

    // Same key and same vertex bytes.
    bool Same(const DrawRecord& a, const DrawList& otherList, const DrawRecord& b) const;
    // 1 when the first record clears the whole target: the list's pixels then
    // do not depend on what the target held before.
    bool StartsWithFullClear(int targetWidth, int targetHeight) const;
    // Releases the textures and forgets every record.
    void Reset();
    // Releases the textures but keeps the records for comparison.
    void DropTextures();
};

// The texels of the texture record draws that may have changed since its
// version since (the texture's size in *texW x *texH); false when that is
// not known.
using ChangedTexelsFn = bool (*)(const DrawRecord& record, std::uint64_t since, DamageRects* texels,
                                 int* texW, int* texH);

// Where two lists that both start with a full clear of the same
// targetW x targetH target can give different pixels: the bounds of the
// records that differ, after the common head and tail are matched. A pair
// at the same place that differs only in its texture's version (a render
// target drawn again after a part of it changed) adds only where the
// texels that changed land, when changed knows them and the quad maps them
// (square to the target, its texture clamped or bordered, so that no texel
// wraps around to the far edge). Empty when the lists are equal.
DamageRects DrawListDamage(const DrawList& now, const DrawList& before, int targetW, int targetH,
                           ChangedTexelsFn changed);

// The target pixels a triangle primitive can touch: its vertices (x, y, z
// floats at the start of each stride bytes) through the row-vector matrix
// wvp and the device's half-pixel shift, widened by a pixel and clipped to
// the target. The whole target when a vertex lies at or behind the eye.
PixelRect DrawBounds(const float wvp[16], const float pixelStep[2], const unsigned char* vertices,
                     unsigned count, unsigned stride, int targetWidth, int targetHeight);

// The target pixels a quad (a strip of four vertices: top-left, top-right,
// bottom-left, bottom-right) surely covers when it lies square to the
// target: those whose centres lie inside it by a margin, so that no
// rounding of the rasteriser can leave one out. Empty for any other shape.
PixelRect QuadCoverage(const float wvp[16], const float pixelStep[2], const unsigned char* vertices,
                       unsigned stride, int targetWidth, int targetHeight);

// Where a quad as QuadCoverage takes it, square to the target and with u
// following x and v following y, can show the texels of the rectangle
// texels of its texW x texH texture: the target pixels it may draw from
// them, widened by a texel and a pixel either side (for filtering and
// rounding). Returns false for any other quad.
bool QuadTexelArea(const float wvp[16], const float pixelStep[2], const unsigned char* vertices,
                   unsigned stride, int targetWidth, int targetHeight, int texW, int texH,
                   const PixelRect& texels, PixelRect* area);

// When a quad as QuadCoverage takes it, at one depth (w) throughout, maps
// target pixels one to one onto texels of its texW x texH texture, with its
// edges on pixel edges and its texel edges on them too: the target pixels it
// covers (*pixels, clipped to the target) and the offset from a pixel to the
// texel it samples there (texel x = pixel x + *dx, y likewise). Nearest
// sampling then reads, at each covered pixel, exactly that texel. Returns
// false for any other quad.
bool QuadTexelCopy(const float wvp[16], const float pixelStep[2], const unsigned char* vertices,
                   unsigned stride, int targetWidth, int targetHeight, int texW, int texH,
                   PixelRect* pixels, int* dx, int* dy);

// The part (target pixels, inside those QuadTexelCopy gives) of a quad that
// QuadTexelCopy takes with offsets dx and dy, as a quad of its own: four
// vertices in the quad's order (top left, top right, bottom left, bottom
// right) written to out, stride bytes apart, with positions on the part's
// edges, the texture coordinates of the texels mapped there and the first
// vertex's colour. Each pixel of the part samples the texel it samples in
// the quad. False when the quad's corners cannot be had.
bool QuadPartVertices(const float wvp[16], const float pixelStep[2], const unsigned char* vertices,
                      unsigned stride, int targetWidth, int targetHeight, int texW, int texH,
                      int dx, int dy, const PixelRect& part, unsigned char* out);

// True when a is empty or lies inside b.
bool RectInside(const PixelRect& a, const PixelRect& b);
