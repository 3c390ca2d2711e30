// Inside the Direct3D 8 area: textures, surfaces and vertex buffers.
//
// A texture keeps its pixels in memory: LockRect returns that memory (from
// any thread) and what a lock wrote is sent to GL at the next draw that uses
// the texture (Prepare, on the device's thread). Render targets, and the
// back-buffer stand-in, are render-target textures with a framebuffer object
// each, row 0 at the top as in Direct3D. A surface is level 0 of a texture
// or a depth buffer. A vertex buffer is memory only.
#pragma once

#include <epoxy/gl.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/d3d8.h"
#include "platform/d3d8/draw_list.h"
#include "platform/d3d8/gl_context.h"

// ---------------------------------------------------------------------------
// Formats

struct GlFormat {
    D3DFORMAT Format;
    UINT BytesPerPixel;
    GLenum InternalFormat;
    GLenum PixelFormat;
    GLenum PixelType;
    bool HasAlpha;
    bool Renderable;
};

const GlFormat* FindFormat(D3DFORMAT format);

// The largest texture side the layer accepts (Direct3D 8 hardware of the
// engine's time went no further).
constexpr UINT MaxTextureSide = 4096;

// ---------------------------------------------------------------------------
// Textures

class Texture8 final : public IDirect3DTexture8, public RefCounted {
public:
    Texture8(GlContextRef gl, UINT width, UINT height, const GlFormat* format, DWORD usage,
             D3DPOOL pool);

    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override {
        ULONG left;
        if (ReleaseImpl(&left)) delete this;
        return left;
    }

    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override {
        if (level != 0 || !desc) return D3DERR_INVALIDCALL;
        desc->Format = Format->Format;
        desc->Type = D3DRTYPE_SURFACE;
        desc->Usage = Usage;
        desc->Pool = Pool;
        desc->Size = W * H * Format->BytesPerPixel;
        desc->MultiSampleType = D3DMULTISAMPLE_NONE;
        desc->Width = W;
        desc->Height = H;
        return D3D_OK;
    }

    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface8** surface) override;

    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;

    bool IsRenderTarget() const { return (Usage & D3DUSAGE_RENDERTARGET) != 0; }

    // An X8R8G8B8 render target: GL stores the unused byte as alpha, and the
    // layer keeps it at 0xFF (the target is cleared opaque and its alpha is
    // never written), so its bytes are those of its opaque pixels and a
    // copy of them into another such target is the copy a draw would make.
    // (So sampling it reads alpha 1, as a texture without alpha must.)
    bool KeepsOpaqueAlpha() const {
        return IsRenderTarget() && !Format->HasAlpha && Format->BytesPerPixel == 4;
    }

    // The pixels go to GL as the bytes they are, in the storage's own order
    // for the 32-bit formats (see GlFormats), which GL copies without
    // converting.
    GLenum UploadFormat() const { return Format->PixelFormat; }
    GLenum UploadType() const { return Format->PixelType; }
    size_t Bytes() const { return static_cast<size_t>(W) * H * Format->BytesPerPixel; }

    // 1 when the next Prepare sends pixels to GL (owning thread).
    bool NeedsUpload() const { return !IsRenderTarget() && (!Name || Dirty.load()); }

    // A texture without alpha samples alpha 1 through the swizzle, whatever
    // its unused byte holds. A target that keeps that byte at 0xFF reads 1
    // without it too, and llvmpipe samples it then on a path about a fifth
    // cheaper; but that path (in Mesa 22.3) swapped red and blue in a draw
    // with border addressing. So the swizzle is left off (one false) only
    // for draws that sample inside the texture one to one, clamped to its
    // edge. No effect on any other texture. The texture is bound, context
    // current.
    void SwizzleAlpha(bool one);

    // The framebuffer that reads the texture's pixels, for a blit out of it:
    // a render target's own, and for any other one made at the first call
    // (which leaves it bound for reading). 0 when GL refuses. Owning thread,
    // context current, after Prepare.
    GLuint ReadFramebuffer();

    // Makes the GL texture (and for a render target its framebuffer) and
    // sends the pixels written since the last upload. Owning thread, context
    // current. The GL storage of a texture starts cleared to 0, as its memory.
    bool Prepare();

    GlContextRef Gl;
    UINT W, H;
    const GlFormat* Format;
    DWORD Usage;
    D3DPOOL Pool;
    // The pixels of a lockable texture, made at the first lock.
    BYTE* Pixels = NULL;
    std::mutex LockMutex;
    bool IsLocked = false;
    PixelRect LockedArea; // of the lock under way
    PixelRect DirtyArea;  // written since the last upload
    // A copy of the bytes most recently sent to GL in SentArea (small bands
    // only), to tell rows rewritten unchanged from changed ones.
    std::vector<BYTE> Sent;
    PixelRect SentArea;
    std::atomic<int> Dirty{0};
    GLuint Name = 0;
    GLuint Framebuffer = 0; // a render target's; of any other, ReadFramebuffer's
    // Identity and content version as draw records name them. The version
    // changes with every upload and every rasterisation into the texture
    // (owning thread).
    const std::uint64_t Serial;
    std::uint64_t Version = 0;
    // The rectangle outside which every 32-bit pixel is 0 (transparent
    // black), valid while ContentVersion equals Version (any other change of
    // the content, such as rendering into it, leaves it unknown).
    PixelRect Content;
    std::uint64_t ContentVersion = 0;
    // With Content, what each BlockSide x BlockSide block of texels holds, a
    // row of blocks after another: zeros only, some other pixel, or opaque
    // pixels only (alpha 0xFF).
    static constexpr int BlockSide = 16;
    enum : std::uint8_t { BlockEmpty = 0, BlockOccupied = 1, BlockOpaque = 2 };
    std::vector<std::uint8_t> Blocks;

    // While Content is valid: the parts of the rectangle texels (inside the
    // texture) that hold its pixels other than 0, as rectangles that do not
    // overlap, added to parts: on each row of blocks the runs of blocks that
    // hold such a pixel, cut to texels, and the rows with the same runs one
    // after another merged. With opaque, the blocks of opaque pixels only
    // make the rectangles added to *opaque instead, the same way. False when
    // the blocks are not known.
    bool OccupiedParts(const PixelRect& texels, std::vector<PixelRect>* parts,
                       std::vector<PixelRect>* opaque) const;

    // A render target: the records that made its present content, when they
    // start with a full clear (so the content depends on nothing else).
    DrawList Recipe;
    bool RecipeValid = false;
    // A render target's latest rasterisations: the texels each may have
    // changed, by the version it gave the target (the oldest go first), so
    // that a draw of the target is redone only where it changed.
    struct Change {
        std::uint64_t Version = 0;
        DamageRects Texels;
    };
    static constexpr int KeptChanges = 4;
    Change Changes[KeptChanges];
    int ChangeCount = 0;

private:
    // The rows of area whose bytes can differ from what GL holds, as one band
    // from the first such row to the last (empty when there is none): rows
    // that the kept copy of the last uploads covers are compared with it,
    // any other row counts as changed. Lock held.
    PixelRect ChangedRows(const PixelRect& area) const;

    // Keeps a copy of the bytes about to be sent when the band is small (the
    // text layer's rows, not a whole picture): inside the kept band its rows
    // are refreshed, else the copy starts again with this band. Lock held.
    void KeepSent(const PixelRect& area);

    // Updates Content for the pixels just sent from area (lock held): the
    // non-zero pixels of area, with what lies outside area as it was. The
    // blocks that area meets are looked at again whole.
    bool NoteContent(const PixelRect& area);
    int BlockColumns() const { return static_cast<int>((W + BlockSide - 1) / BlockSide); }
    int BlockRows() const { return static_cast<int>((H + BlockSide - 1) / BlockSide); }

    bool TracksContent() const;

    bool AlphaSwizzled = false; // the alpha swizzle as GL has it
    bool ReadFramebufferRefused = false;

    // Zeroes the new GL storage: through the clear-texture call where GL has
    // it, else by sending zeros.
    void ClearStorage();

    ~Texture8() override;
};

// ---------------------------------------------------------------------------
// Surfaces: level 0 of a texture (render targets and the back buffer are
// render-target textures) or a depth buffer.

class Surface8 final : public IDirect3DSurface8, public RefCounted {
public:
    explicit Surface8(Texture8* texture) : Texture(texture) { Texture->AddRef(); }
    Surface8(GlContextRef gl, UINT width, UINT height);

    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override {
        ULONG left;
        if (ReleaseImpl(&left)) delete this;
        return left;
    }

    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;

    Texture8* Texture = NULL; // colour surfaces
    GlContextRef Gl;          // depth surfaces
    UINT W = 0, H = 0;
    GLuint Depth = 0;

private:
    ~Surface8() override;
};

// ---------------------------------------------------------------------------
// Vertex buffers: memory only; a draw copies the vertices it uses into its
// record.

class VertexBuffer8 final : public IDirect3DVertexBuffer8, public RefCounted {
public:
    VertexBuffer8(GlContextRef gl, UINT length, DWORD fvf)
        : Gl(std::move(gl)), Bytes(length, 0), Fvf(fvf) {}

    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override {
        ULONG left;
        if (ReleaseImpl(&left)) delete this;
        return left;
    }

    HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD) override;
    HRESULT Unlock() override;

    GlContextRef Gl;
    std::vector<BYTE> Bytes;
    DWORD Fvf;
    bool IsLocked = false;
};
