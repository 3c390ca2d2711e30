// Inside the Direct3D 8 area: the shaders and the GL state that rasterise
// the recorded draws.
//
// The fixed-function pipeline of the engine's one vertex format and one
// texture stage: one vertex shader, and a small fragment shader for each
// combination of texture and stage operations in use. The rasteriser draws
// records of a draw list into a target, setting only the GL state that
// changed since its last draw.
#pragma once

#include <epoxy/gl.h>

#include <deque>
#include <vector>

#include "platform/d3d8.h"
#include "platform/d3d8/draw_list.h"
#include "platform/d3d8/textures.h"

// The one vertex format: position, diffuse colour, one pair of texture
// coordinates (QuadVertex).
constexpr DWORD FvfQuad = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr UINT FvfQuadStride = 24;

// What stage 0 computes, as the fragment shader's source: the texel (white
// without a texture), the arguments and the operation of the colour and the
// alpha part.
struct StageProgram {
    bool Textured;
    DWORD ColourOp, ColourArg1, ColourArg2, AlphaOp, AlphaArg1, AlphaArg2;
    // Every vertex of the draw has the same colour: the diffuse colour is a
    // uniform instead of an interpolated input. The value is the same, and
    // Mesa's software rasteriser then takes its fixed-point path for
    // screen-aligned rectangles, which shades only a texture fetch times
    // constants.
    bool UniformDiffuse;
    // That colour is opaque white: the products with it are left out (they
    // change nothing, and a multiply per pixel costs llvmpipe about as much
    // as the blend).
    bool WhiteDiffuse;
    // The blend's source factor is the source colour and its destination
    // factor zero: the shader squares its result and blending is off.
    bool Squared;

    bool operator==(const StageProgram&) const = default;
};

// The GL blend factor of a Direct3D blend, 0 for one GL lacks.
GLenum BlendFactor(DWORD blend);
// The GL wrap mode of a Direct3D texture address mode, 0 for none.
GLint AddressMode(DWORD mode);

// One linked program of the vertex shader and a stage's fragment shader,
// with the uniform values it was last given (GL keeps them per program).
struct ProgramVariant {
    StageProgram Stage;
    GLuint Program = 0;
    GLint UniformWvp = -1, UniformPixelStep = -1, UniformDiffuse = -1;
    bool UniformsKnown = false;
    float Wvp[16];
    float PixelStep[2];
    DWORD Diffuse = 0; // the colour in UniformDiffuse, once known
};

// The GL state the rasteriser last set within one pass over a list, so that
// nothing is set again that has not changed.
struct GlStateCache {
    GLuint Program = 0;
    GLuint Texture = 0;
    int Blend = -1;
    DWORD SourceBlend = 0, DestBlend = 0; // FadeBlend for the constant alpha's
    int FadeAlpha = -1;                   // the blend colour's alpha byte
    DWORD CullMode = 0;
    int Scissor = -1;
    PixelRect ScissorRect{-1, -1, -1, -1};
};

// The sampler's parameters, kept across passes (only the rasteriser sets
// them).
struct SamplerCache {
    bool Known = false;
    DWORD AddressU = 0, AddressV = 0, AddressW = 0, Border = 0, Mag = 0, Min = 0;
};

// Draws records of a draw list into a target with the program variant each
// needs, keeping the GL state it set.
class Rasteriser {
public:
    // Compiles the vertex shader and one stage program (the others when a
    // draw first needs them), makes the vertex stream and the sampler, and
    // sets the GL state that stays fixed; false when GL refuses. The context
    // is current.
    bool Start();
    // Deletes the GL objects (the context is current).
    void Release();
    // Rasterises records [from, end) of list into target; with clip, only
    // the pixels inside its rectangles.
    void Rasterise(const DrawList& list, size_t from, size_t end, Texture8* target,
                   const DamageRects* clip);

    // The part of r's bounds (r drawn into a target of targetW x targetH
    // with texture, the record's own) where its pixels can change anything:
    // a blended quad whose transparent black texels keep the target changes
    // only where the rest of its texture lands. The bounds as they are for
    // any other record.
    static PixelRect ChangingBounds(const DrawList& list, const DrawRecord& r,
                                    const Texture8* texture, int targetW, int targetH);

private:
    ProgramVariant* Variant(const StageProgram& stage);

    void SetScissor(GlStateCache& cache, const PixelRect* area);

    // With the result's alpha 1 everywhere, one minus source alpha is zero:
    // the blended draw r covers what lay below, and the blend reduces to its
    // source factor, which the shader applies instead. The pixels are the
    // same (the product rounds to a byte once either way), and an unblended
    // draw takes llvmpipe's faster paths.
    static bool OpaqueBlend(const DrawList& list, const DrawRecord& r);

    // 1 when the draw r writes, at each pixel it covers, the colour of one
    // texel as it is: an unblended (or opaque) quad from a render target
    // without alpha into a target of its format, nearest sampled, the
    // texel's colour taken alone or times white.
    static bool CopiesTexels(const DrawList& list, const DrawRecord& r, const Texture8* target,
                             bool opaque);

    // 1 when the draw r is a texture without alpha of 8-bit channels, point
    // sampled, faded over a target whose alpha is never written by the alpha
    // blend of one diffuse colour, white with some alpha: the texel's colour
    // times that alpha over the rest. The texture alone blended by that
    // alpha as a constant gives the same bytes (both blends take the same
    // byte of alpha), and llvmpipe shades a bare texture fetch at about
    // three quarters of the modulated program's cost per pixel.
    static bool FadesOpaqueTexels(const DrawKey& k, const Texture8* texture, const Texture8* target,
                                  bool uniform, DWORD diffuse);

    // How a draw's quad meets its texture, worked out once for each record.
    // OneToOne when it is a point-sampled quad that maps target pixels one
    // to one onto texels inside its texture (QuadTexelCopy): then Pixels are
    // the target pixels it covers, and texel x = pixel x + Dx, y likewise.
    struct TexelMapping {
        bool OneToOne = false;
        PixelRect Pixels{};
        int Dx = 0, Dy = 0;
    };
    static TexelMapping MapTexels(const DrawList& list, const DrawRecord& r, const Texture8* target,
                                  const Texture8* texture);

    // Draws such a record inside area as a copy of the texels, when its
    // quad maps pixels one to one (mapping): the same pixels, and the
    // software rasteriser copies rows instead of running the shader on each
    // pixel. False when the quad is not such.
    bool CopyTexels(GlStateCache& cache, Texture8* texture, Texture8* target,
                    const TexelMapping& mapping, const PixelRect& area, const DamageRects* clip);

    // Copies the texels of texture at pixels + (dx, dy) to each of the
    // count rectangles pixels of target, which the scissor no longer limits.
    void BlitTexels(GlStateCache& cache, Texture8* texture, Texture8* target,
                    const PixelRect* pixels, size_t count, int dx, int dy);

    // 1 when the draw k of texture (with alpha, tracked content) writes an
    // opaque texel into target as that texel's colour alone, so that a copy
    // of the texture's opaque texels is the draw there: the alpha blend of
    // the texel's colour and alpha, times opaque white, into a target of
    // its format whose alpha is never written (at alpha 1 the blend is the
    // source exactly), on both sides drawn, and the texture can be read by
    // a blit (its read framebuffer is made here).
    static bool CopiesOpaqueTexels(const DrawKey& k, Texture8* texture, const Texture8* target,
                                   DWORD diffuse);

    // Marks in Hidden the records of [from, end) whose every pixel a later
    // draw replaces without reading it (an unblended or opaque quad square
    // to the target): a clear before a full-screen background, say. Leaving
    // them out changes no pixel.
    void MarkHidden(const DrawList& list, size_t from, size_t end, const Texture8* target);

    // 1 when a texel of 0 (transparent black) gives a result of 0 in colour
    // and alpha, and the blend then keeps the target's pixel: the source
    // counts for nothing whatever its factor, and the destination factor is
    // one.
    static bool KeepsTargetOnZeroTexels(const DrawKey& k);

    // 1 when the alpha that stage 0 gives is the diffuse alpha alone (the
    // texture's alpha does not enter it).
    static bool OpaqueAlpha(const DrawKey& k, const IDirect3DTexture8* texture);

    // Where the vertices of a record lie in the stream buffer.
    struct StreamedDraw {
        GLenum Primitive;
        GLint First;
        GLsizei Count;
    };

    // Sends the vertices of records [from, end) of list to the stream
    // buffer. A quad (a strip of four vertices) goes as the list of the same
    // two triangles, vertices in the order the strip gives them (0 1 2, then
    // 2 1 3): the same pixels, and Mesa's software rasteriser recognises two
    // triangles of a list as a screen-aligned rectangle, which it fills far
    // faster than triangles, while it takes a strip triangle by triangle.
    // A record drawn in pieces goes as the two triangles of each piece.
    void StreamVertices(const DrawList& list, size_t from, size_t end, const Texture8* target);

    // 1 when every vertex of the draw r has the same colour, given in
    // *colour.
    static bool SameDiffuse(const DrawList& list, const DrawRecord& r, DWORD* colour);

    // How one record of the pass is drawn.
    struct DrawPlan {
        PixelRect Area;       // the pixels it may change; empty: it is left out
        bool Uniform = false; // one diffuse colour, Diffuse
        DWORD Diffuse = 0;
        bool Opaque = false;  // OpaqueBlend
        bool Limited = false; // Area is cut to where its texture's content lands
        TexelMapping Mapping;
        // Drawn as the quads of PieceRects [FirstPiece, + PieceCount), cut
        // to the clip already, after the copies of CopyRects [FirstCopy, +
        // CopyCount) from its texture (CopiesOpaqueTexels).
        bool InPieces = false;
        std::uint32_t FirstPiece = 0, PieceCount = 0, FirstCopy = 0, CopyCount = 0;
    };

    // Plans records [from, end) into target under clip (Hidden marked).
    void PlanDraws(const DrawList& list, size_t from, size_t end, Texture8* target,
                   const DamageRects* clip);

    // The pieces of a blended quad whose transparent black texels keep the
    // target, whose texture's content is known and that maps pixels one to
    // one (plan's Mapping), inside area: where its texels hold pixels other
    // than 0 (Texture8::OccupiedParts), the opaque ones copied when the
    // draw allows. A record of more pieces than pay is drawn whole over
    // area. False when it draws nothing.
    bool PlanPieces(const DrawKey& k, Texture8* texture, const Texture8* target,
                    const DamageRects* clip, const PixelRect& area, DrawPlan* plan);

    // The most quads a record is drawn in, and the most copies made for it,
    // so that a texture of scattered content cannot make a draw of
    // thousands: with more quads the record is drawn whole over its area,
    // with more copies its opaque blocks are drawn as quads too.
    static constexpr size_t MaxPieces = 256;
    static constexpr size_t MaxCopies = 64;

    // The sampler's states for the draw k. Inside (a one-to-one mapping,
    // which samples only texels inside the texture, so its address modes
    // change nothing), the texture is sampled clamped to its edge whatever
    // address modes k names: llvmpipe samples that faster than the border.
    void SetSampler(const DrawKey& k, bool inside);

    GLuint VertexShader = 0, VertexArray = 0, StreamBuffer = 0, Sampler = 0;
    std::deque<ProgramVariant> Variants; // stable addresses
    std::vector<StreamedDraw> Streamed;  // of the records being rasterised
    std::vector<char> Hidden;            // of the records being rasterised
    std::vector<unsigned char> StreamBytes;
    std::vector<DrawPlan> Plans;                  // of the records being rasterised
    std::vector<PixelRect> PieceRects, CopyRects; // of the plans
    std::vector<PixelRect> Parts, OpaqueParts;    // PlanPieces' own
    SamplerCache SamplerState;
};
