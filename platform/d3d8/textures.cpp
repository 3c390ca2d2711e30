// Textures, surfaces and vertex buffers of the Direct3D 8 layer.
#include "platform/d3d8/textures.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The 32-bit formats are stored as the bytes of their pixels in memory
// (blue, green, red, alpha): the unsized internal format lets Mesa take the
// storage from the bytes it is given, so uploads are plain copies, and
// sprites drawn from these textures into these targets, both in one byte
// order, take llvmpipe's fastest paths (a sized RGBA8 would be stored red
// first).
const GlFormat GlFormats[] = {
    {D3DFMT_A8R8G8B8, 4, GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE, true, true},
    {D3DFMT_X8R8G8B8, 4, GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE, false, true},
    {D3DFMT_R5G6B5, 2, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, false, true},
    {D3DFMT_A1R5G5B5, 2, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, true, false},
    {D3DFMT_X1R5G5B5, 2, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false, false},
    {D3DFMT_A4R4G4B4, 2, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, true, false},
};

// Every texture gets a serial of its own, never reused, so that a record of a
// draw names the texture it read even after the texture is gone.
std::atomic<std::uint64_t> NextTextureSerial{1};

} // namespace

// The result points into the static table, so textures can keep it without owning it. NULL means
// the layer has no GL equivalent for the format.
const GlFormat* FindFormat(D3DFORMAT format) {
    for (const GlFormat& f : GlFormats)
        if (f.Format == format) return &f;
    return NULL;
}

// ---------------------------------------------------------------------------
// Textures

Texture8::Texture8(GlContextRef gl, UINT width, UINT height, const GlFormat* format, DWORD usage,
                   D3DPOOL pool)
    : Gl(std::move(gl)), W(width), H(height), Format(format), Usage(usage), Pool(pool),
      Serial(NextTextureSerial.fetch_add(1)) {}

// Hands out a pointer into the texture's own memory and makes no GL call, which is why any thread
// may lock. One lock at a time is allowed, and render targets are refused because their pixels
// exist only in GL.
HRESULT Texture8::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    if (level != 0 || !locked || IsRenderTarget()) return D3DERR_INVALIDCALL;
    std::lock_guard<std::mutex> guard(LockMutex);
    if (IsLocked) return D3DERR_INVALIDCALL;
    PixelRect area{0, 0, static_cast<int>(W), static_cast<int>(H)};
    if (rect) {
        // Right and bottom are exclusive, so a rectangle may end exactly at W or H, while an empty
        // or inverted one is refused.
        if (rect->left < 0 || rect->top < 0 || rect->right > static_cast<LONG>(W) ||
            rect->bottom > static_cast<LONG>(H) || rect->left >= rect->right ||
            rect->top >= rect->bottom)
            return D3DERR_INVALIDCALL;
        area = PixelRect{static_cast<int>(rect->left), static_cast<int>(rect->top),
                         static_cast<int>(rect->right), static_cast<int>(rect->bottom)};
    }
    // The memory of a new texture comes zeroed from calloc, page by page
    // as it is first touched.
    if (!Pixels) {
        // The block is kept for the life of the texture, so later locks see what earlier ones
        // wrote.
        Pixels = static_cast<BYTE*>(std::calloc(Bytes(), 1));
        if (!Pixels) return D3DERR_OUTOFVIDEOMEMORY;
    }
    IsLocked = true;
    // A lock for reading changes nothing GL must hear of.
    LockedArea = (flags & D3DLOCK_READONLY) ? PixelRect() : area;
    // The pitch is that of a whole texture row even when only a part is locked. With W 256 and 4
    // bytes a pixel it is 1024, and a lock at left 10, top 2 starts 2 * 1024 + 40 = 2088 bytes in.
    locked->Pitch = static_cast<INT>(W * Format->BytesPerPixel);
    locked->pBits = Pixels + static_cast<size_t>(area.Top) * W * Format->BytesPerPixel +
                    static_cast<size_t>(area.Left) * Format->BytesPerPixel;
    return D3D_OK;
}

HRESULT Texture8::UnlockRect(UINT level) {
    if (level != 0) return D3DERR_INVALIDCALL;
    std::lock_guard<std::mutex> guard(LockMutex);
    if (!IsLocked) return D3DERR_INVALIDCALL;
    IsLocked = false;
    // Only what was locked goes to GL at the next draw.
    if (LockedArea.Empty()) return D3D_OK;
    // Several locks between two draws add up to one rectangle, which Prepare takes and empties.
    // The flag is set after the area and under the same mutex, so whoever sees the flag and then
    // takes the mutex finds the area complete.
    DirtyArea.Unite(LockedArea);
    Dirty.store(1);
    return D3D_OK;
}

// Works in two stages: the first call creates the storage, and every call then sends what
// UnlockRect has gathered. Version goes up when the storage is made and after each real upload, so
// an unchanged Version means this method left the content alone.
bool Texture8::Prepare() {
    if (!Name) {
        glGenTextures(1, &Name);
        glBindTexture(GL_TEXTURE_2D, Name);
        // There is only level 0. Without this limit GL's default mipmapping filter would treat the
        // texture as incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        if (!Format->HasAlpha) {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
            AlphaSwizzled = true;
        }
        glTexImage2D(GL_TEXTURE_2D, 0, Format->InternalFormat, W, H, 0, UploadFormat(),
                     UploadType(), NULL);
        ++Version;
        // New storage holds zeros only. (A texture without alpha samples
        // its zeros as opaque black, and a render target's content comes
        // from drawing: neither is tracked.)
        Content = PixelRect();
        // Version is at least 1 from here on, so a ContentVersion of 0 can never match it and
        // serves as "unknown".
        ContentVersion = TracksContent() ? Version : 0;
        if (TracksContent())
            Blocks.assign(static_cast<size_t>(BlockColumns()) * BlockRows(), BlockEmpty);
        if (IsRenderTarget()) {
            glGenFramebuffers(1, &Framebuffer);
            glBindFramebuffer(GL_FRAMEBUFFER, Framebuffer);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, Name, 0);
            if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
            // A target without alpha starts, and stays, opaque there.
            glClearColor(0, 0, 0, Format->HasAlpha ? 0.0f : 1.0f);
            // glClear obeys the scissor and the colour mask, so state left by an earlier draw
            // could leave part of the target uncleared. Both settings, and the framebuffer
            // binding, stay changed afterwards.
            glDisable(GL_SCISSOR_TEST);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glClear(GL_COLOR_BUFFER_BIT);
            return true;
        }
        // Storage the first upload covers whole needs no clearing.
        bool covered;
        {
            std::lock_guard<std::mutex> guard(LockMutex);
            // Another thread may be unlocking, hence the mutex. The answer still holds once it is
            // released, because DirtyArea can only grow until this thread empties it below.
            // Nothing has been sent yet either, so ChangedRows returns the area whole and the
            // upload really does cover the storage.
            covered = Pixels && DirtyArea.Left == 0 && DirtyArea.Top == 0 &&
                      DirtyArea.Right == static_cast<int>(W) &&
                      DirtyArea.Bottom == static_cast<int>(H);
        }
        if (!covered) ClearStorage();
    }
    // The flag is cleared before the area is read. If an unlock slips in between, its area is sent
    // now and the flag stays set, so the next call merely finds an empty area. Clearing the flag
    // after reading could lose that unlock's pixels.
    if (!IsRenderTarget() && Dirty.exchange(0)) {
        std::lock_guard<std::mutex> guard(LockMutex);
        PixelRect area = DirtyArea;
        DirtyArea = PixelRect();
        // Rows written again with the bytes GL holds already (text drawn
        // anew as it was) are not sent, and when none changed the
        // texture keeps its version, so draws of it stay equal.
        if (!area.Empty() && Pixels) area = ChangedRows(area);
        if (!area.Empty() && Pixels) {
            KeepSent(area);
            glBindTexture(GL_TEXTURE_2D, Name);
            // The source is a window into full-width rows, so GL must step W pixels from row to
            // row. Alignment 1 matters for 16-bit formats of odd width: 3 pixels take 6 bytes,
            // which the default alignment of 4 would round up to 8.
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(W));
            const size_t offset =
                (static_cast<size_t>(area.Top) * W + area.Left) * Format->BytesPerPixel;
            glTexSubImage2D(GL_TEXTURE_2D, 0, area.Left, area.Top, area.Right - area.Left,
                            area.Bottom - area.Top, UploadFormat(), UploadType(), Pixels + offset);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            // Must run before Version goes up, because it compares ContentVersion with the Version
            // from before this upload.
            const bool known = NoteContent(area);
            ++Version;
            ContentVersion = known ? Version : 0;
        }
    }
    return true;
}

void Texture8::SwizzleAlpha(bool one) {
    // AlphaSwizzled mirrors the GL state, so repeated requests for the same setting cost no GL
    // call.
    if (!KeepsOpaqueAlpha() || AlphaSwizzled == one) return;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, one ? GL_ONE : GL_ALPHA);
    AlphaSwizzled = one;
}

GLuint Texture8::ReadFramebuffer() {
    // A refusal is remembered so that GL is not asked again at every blit. A framebuffer that
    // exists already is returned without being bound, so callers cannot count on the binding.
    if (Framebuffer || ReadFramebufferRefused || !Name) return Framebuffer;
    glGenFramebuffers(1, &Framebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, Framebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, Name, 0);
    if (glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &Framebuffer);
        Framebuffer = 0;
        ReadFramebufferRefused = true;
    }
    return Framebuffer;
}

PixelRect Texture8::ChangedRows(const PixelRect& area) const {
    // The kept copy is packed to its own width, so its rows can be compared only when both the
    // left and right columns agree. Otherwise the whole area counts as changed.
    if (Sent.empty() || area.Left != SentArea.Left || area.Right != SentArea.Right) return area;
    const size_t rowBytes = static_cast<size_t>(area.Right - area.Left) * Format->BytesPerPixel;
    auto changed = [&](int y) {
        // Rows outside the kept band have nothing to be compared with, so they must be sent.
        if (y < SentArea.Top || y >= SentArea.Bottom) return true;
        const BYTE* mine =
            Pixels + (static_cast<size_t>(y) * W + area.Left) * Format->BytesPerPixel;
        return std::memcmp(Sent.data() + rowBytes * (y - SentArea.Top), mine, rowBytes) != 0;
    };
    // Trims unchanged rows from both ends only. If rows 10 to 19 were rewritten and only 12 and 15
    // differ, the result is the band from 12 up to but not including 16, with the unchanged rows
    // 13 and 14 inside it.
    int first = area.Top;
    while (first < area.Bottom && !changed(first)) ++first;
    if (first == area.Bottom) return PixelRect();
    int last = area.Bottom - 1;
    while (last > first && !changed(last)) --last;
    return PixelRect{area.Left, first, area.Right, last + 1};
}

// Must see every upload, since ChangedRows takes this copy for what GL holds; an upload missing
// here could make a changed row look unchanged. A band that does not fit inside the kept one
// replaces it, even where the two overlap.
void Texture8::KeepSent(const PixelRect& area) {
    // With 1024 pixels of 4 bytes, a row takes 4096 bytes, so a band of up to 256 rows is kept.
    // For a larger one the copy is dropped and its memory given back, and the next upload goes out
    // without comparison.
    constexpr size_t MaxKeptBytes = 1u << 20;
    const size_t rowBytes = static_cast<size_t>(area.Right - area.Left) * Format->BytesPerPixel;
    const bool inside = !Sent.empty() && area.Left == SentArea.Left &&
                        area.Right == SentArea.Right && area.Top >= SentArea.Top &&
                        area.Bottom <= SentArea.Bottom;
    if (!inside) {
        Sent.clear();
        const size_t bytes = rowBytes * static_cast<size_t>(area.Bottom - area.Top);
        if (bytes > MaxKeptBytes) {
            Sent.shrink_to_fit();
            return;
        }
        Sent.resize(bytes);
        SentArea = area;
    }
    for (int y = area.Top; y < area.Bottom; ++y)
        std::memcpy(Sent.data() + rowBytes * (y - SentArea.Top),
                    Pixels + (static_cast<size_t>(y) * W + area.Left) * Format->BytesPerPixel,
                    rowBytes);
}

// Returns whether Content and Blocks describe the texture after this upload. Prepare stores the
// answer as ContentVersion.
bool Texture8::NoteContent(const PixelRect& area) {
    if (!TracksContent()) return false;
    const bool whole = area.Left == 0 && area.Top == 0 && area.Right == static_cast<int>(W) &&
                       area.Bottom == static_cast<int>(H);
    // A partial upload can only refine knowledge that was valid before it. Once that is lost, only
    // an upload of the whole texture restores it.
    if (!whole && ContentVersion != Version) return false;
    PixelRect found;
    for (int y = area.Top; y < area.Bottom; ++y) {
        const std::uint32_t* row =
            reinterpret_cast<const std::uint32_t*>(Pixels) + static_cast<size_t>(y) * W;
        // Finds the first and last non-zero pixel of the row. The backward scan needs no bound of
        // its own, because it stops at row[first] at the latest.
        int first = area.Left;
        while (first < area.Right && row[first] == 0) ++first;
        if (first == area.Right) continue;
        int last = area.Right - 1;
        while (row[last] == 0) --last;
        found.Unite(PixelRect{first, y, last + 1, y + 1});
    }
    // When area covers the old Content, nothing of it survives and it can shrink to what was
    // found. Otherwise it only grows: clearing the right half of a 64 pixel wide Content leaves it
    // 64 wide, larger than needed but still zero outside.
    const bool replaced = area.Left <= Content.Left && area.Top <= Content.Top &&
                          area.Right >= Content.Right && area.Bottom >= Content.Bottom;
    if (replaced || whole)
        Content = found;
    else
        Content.Unite(found);
    const int columns = BlockColumns();
    Blocks.resize(static_cast<size_t>(columns) * BlockRows(), BlockEmpty);
    const int w = static_cast<int>(W), h = static_cast<int>(H);
    // Visits each block that area touches: rows 20 to 39 meet block rows 1 and 2, that is pixel
    // rows 16 to 47. Blocks are read whole, since pixels outside area help decide what they hold.
    for (int by = area.Top / BlockSide; by * BlockSide < area.Bottom; ++by)
        for (int bx = area.Left / BlockSide; bx * BlockSide < area.Right; ++bx) {
            const int x0 = bx * BlockSide, x1 = std::min(x0 + BlockSide, w);
            const int y1 = std::min((by + 1) * BlockSide, h);
            // Alpha is the top byte of an A8R8G8B8 pixel; an opaque one is
            // not 0, so a block of opaque pixels is occupied too.
            bool occupied = false, opaque = true;
            // Stops early once the block is known to hold both a non-zero pixel and one that is
            // not opaque, as further rows cannot change the result.
            for (int y = by * BlockSide; y < y1 && (opaque || !occupied); ++y) {
                const std::uint32_t* row =
                    reinterpret_cast<const std::uint32_t*>(Pixels) + static_cast<size_t>(y) * W;
                for (int x = x0; x < x1; ++x) {
                    occupied = occupied || row[x] != 0;
                    opaque = opaque && (row[x] >> 24) == 0xFF;
                }
            }
            Blocks[static_cast<size_t>(by) * columns + bx] = opaque     ? BlockOpaque
                                                             : occupied ? BlockOccupied
                                                                        : BlockEmpty;
        }
    return true;
}

// Goes down the rows of blocks, turns neighbouring matching blocks into runs, and extends the
// rectangles of the row above when the runs line up. It does not check ContentVersion, so the
// caller must know that Content is valid.
bool Texture8::OccupiedParts(const PixelRect& texels, std::vector<PixelRect>* parts,
                             std::vector<PixelRect>* opaque) const {
    if (texels.Empty()) return true;
    const int columns = BlockColumns();
    if (Blocks.size() != static_cast<size_t>(columns) * BlockRows() || texels.Left < 0 ||
        texels.Top < 0 || texels.Right > static_cast<int>(W) || texels.Bottom > static_cast<int>(H))
        return false;
    // bx1 is exclusive. A Right of 32 gives 31 / 16 + 1 = 2, and 33 gives 3, so a block touched by
    // a single texel is included.
    const int bx0 = texels.Left / BlockSide, bx1 = (texels.Right - 1) / BlockSide + 1;
    // One kind of part: which blocks it takes, where its rectangles go, and
    // the rectangles the runs of the row of blocks before grew (none after
    // a row without runs).
    struct Kind {
        // Open is the index in Out of the first rectangle that can still grow, and Opened is how
        // many there are. Indices stay good when push_back moves the vector's storage.
        bool Opaque;
        std::vector<PixelRect>* Out;
        size_t Open = 0, Opened = 0;
    };
    Kind kinds[2] = {{false, parts}, {true, opaque}};
    for (int by = texels.Top / BlockSide; by * BlockSide < texels.Bottom; ++by) {
        const std::uint8_t* row = Blocks.data() + static_cast<size_t>(by) * columns;
        const int top = std::max(by * BlockSide, texels.Top);
        const int bottom = std::min((by + 1) * BlockSide, texels.Bottom);
        for (Kind& kind : kinds) {
            if (!kind.Out) continue;
            std::vector<PixelRect>& out = *kind.Out;
            const auto takes = [&](std::uint8_t block) {
                if (kind.Opaque) return block == BlockOpaque;
                // With a separate list for opaque blocks, they are left out here, so no texel is
                // reported twice. Without one, they count as ordinary occupied blocks.
                return opaque ? block == BlockOccupied : block != BlockEmpty;
            };
            // This row's runs, cut to texels, after the rectangles so far.
            const size_t first = out.size();
            for (int bx = bx0; bx < bx1;) {
                if (!takes(row[bx])) {
                    ++bx;
                    continue;
                }
                int end = bx;
                while (end < bx1 && takes(row[end])) ++end;
                out.push_back(PixelRect{std::max(bx * BlockSide, texels.Left), top,
                                        std::min(end * BlockSide, texels.Right), bottom});
                bx = end;
            }
            const size_t n = out.size() - first;
            // Runs match only if their number and all their left and right edges agree. If two
            // rows both hold blocks 0 and 1, the second row's rectangle is dropped and the first
            // one's Bottom goes from 16 to 32. A row without runs never matches, so rectangles do
            // not grow across a gap.
            bool same = n == kind.Opened && n > 0;
            for (size_t i = 0; same && i < n; ++i)
                same = out[kind.Open + i].Left == out[first + i].Left &&
                       out[kind.Open + i].Right == out[first + i].Right;
            if (same) {
                for (size_t i = 0; i < n; ++i) out[kind.Open + i].Bottom = bottom;
                out.resize(first);
                continue;
            }
            // The new runs become the ones that can grow; those before them are final.
            kind.Open = first;
            kind.Opened = n;
        }
    }
    return true;
}

// In the format table only A8R8G8B8 passes. The scans read 32-bit words and take 0 to mean
// transparent, which would not hold for 16-bit pixels or for a format without alpha.
bool Texture8::TracksContent() const {
    return !IsRenderTarget() && Format->BytesPerPixel == 4 && Format->HasAlpha;
}

void Texture8::ClearStorage() {
    if (epoxy_has_gl_extension("GL_ARB_clear_texture")) {
        const unsigned char zero[4] = {0, 0, 0, 0};
        glClearTexImage(Name, 0, UploadFormat(), UploadType(), zero);
        return;
    }
    // This path writes to whatever texture is bound, so Prepare has to have bound this one. The
    // temporary buffer is as large as the texture: 4 MiB for 1024 x 1024 at 4 bytes.
    std::vector<BYTE> zeros(Bytes(), 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, W, H, UploadFormat(), UploadType(), zeros.data());
}

Texture8::~Texture8() {
    // Runs on whichever thread drops the last reference, so the GL names are handed to the context
    // instead of being deleted by GL calls here.
    Gl->Delete(&GlContext::PendingFramebuffers, Framebuffer);
    Gl->Delete(&GlContext::PendingTextures, Name);
    std::free(Pixels);
}

// ---------------------------------------------------------------------------
// Surfaces

Surface8::Surface8(GlContextRef gl, UINT width, UINT height)
    : Gl(std::move(gl)), W(width), H(height) {
    // GL calls need the context current on its own thread. Otherwise Depth stays 0, while W and H
    // are still set for GetDesc.
    if (Gl->OnOwnerThread() && Gl->MakeCurrent()) {
        glGenRenderbuffers(1, &Depth);
        glBindRenderbuffer(GL_RENDERBUFFER, Depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, W, H);
    }
}

HRESULT Surface8::GetDesc(D3DSURFACE_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    if (Texture) {
        HRESULT hr = Texture->GetLevelDesc(0, desc);
        desc->Type = D3DRTYPE_SURFACE;
        return hr;
    }
    desc->Format = D3DFMT_D16;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = D3DUSAGE_DEPTHSTENCIL;
    desc->Pool = D3DPOOL_DEFAULT;
    // D16 takes 2 bytes a pixel, so 640 x 480 reports 614400 bytes.
    desc->Size = W * H * 2;
    desc->MultiSampleType = D3DMULTISAMPLE_NONE;
    desc->Width = W;
    desc->Height = H;
    return D3D_OK;
}

Surface8::~Surface8() {
    if (Texture) Texture->Release();
    // A surface made from a texture never sets Gl, hence the test; it owns only its reference to
    // the texture.
    if (Gl) Gl->Delete(&GlContext::PendingRenderbuffers, Depth);
}

// Each call makes a new surface object, so two pointers to the same level differ. Each surface
// holds a reference that keeps the texture alive until the surface is destroyed.
HRESULT Texture8::GetSurfaceLevel(UINT level, IDirect3DSurface8** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = NULL;
    if (level != 0) return D3DERR_INVALIDCALL;
    *surface = new Surface8(this);
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// Vertex buffers

HRESULT VertexBuffer8::Lock(UINT offset, UINT size, BYTE** data, DWORD) {
    if (!data) return D3DERR_INVALIDCALL;
    *data = NULL;
    // Checking offset first keeps the unsigned subtractions below from wrapping.
    if (IsLocked || offset > Bytes.size()) return D3DERR_INVALIDCALL;
    // Size 0 means everything from offset to the end: in a buffer of 100 bytes, offset 40 gives
    // 60.
    if (size == 0) size = static_cast<UINT>(Bytes.size()) - offset;
    // Compares against the space left because offset + size could overflow 32 bits and pass.
    if (size > Bytes.size() - offset) return D3DERR_INVALIDCALL;
    IsLocked = true;
    *data = Bytes.data() + offset;
    return D3D_OK;
}

HRESULT VertexBuffer8::Unlock() {
    if (!IsLocked) return D3DERR_INVALIDCALL;
    IsLocked = false;
    return D3D_OK;
}
