// Direct3D 8 over OpenGL 3.3 core (libepoxy) on the SDL2 window.
//
// Textures keep their pixels in memory; what a lock wrote is sent to GL at
// the next draw that uses the texture. Render targets and the 800 x 600
// back-buffer stand-in are framebuffer objects whose row 0 is the top row, as
// in Direct3D; Present scales the back buffer into the window with
// letterboxing. Clears and draws are recorded and rasterised later, only
// where the picture changes (see the device below). The vertex shader moves
// GL's pixel centres onto Direct3D's integer ones and maps Direct3D's 0..w
// depth range onto GL's, so the engine's own coordinate formulas rasterise as
// they did. All GL work happens on the thread that made the device.
#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/d3d8.h"
#include "platform/d3d8/d3d8_internal.h"
#include "platform/d3d8/draw_list.h"
#include "platform/imm/imm_internal.h"
#include "platform/win32/window_internal.h"

SDL_Window* D3D8SdlWindow(HWND hwnd) {
    if (!hwnd) return NULL;
    if (SDL_Window* test = D3D8TestWindowSdl(hwnd)) return test;
    return PlatformSdlWindow(hwnd);
}

namespace {

constexpr DWORD FvfQuad = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr UINT FvfQuadStride = 24;

// ---------------------------------------------------------------------------
// The GL context shared by a device and every resource made on it. The last
// owner destroys it. GL objects released on other threads wait in Pending
// until the owning thread next draws or presents.
struct GlContext {
    SDL_Window* Window = NULL;
    Uint32 WindowId = 0;
    SDL_GLContext Context = NULL;
    std::thread::id Owner;
    std::mutex PendingLock;
    std::vector<GLuint> PendingTextures;
    std::vector<GLuint> PendingBuffers;
    std::vector<GLuint> PendingFramebuffers;
    std::vector<GLuint> PendingRenderbuffers;

    bool OnOwnerThread() const { return std::this_thread::get_id() == Owner; }

    // The window may be destroyed before the device and its resources are
    // released (the engine closes its window first): then nothing more is
    // drawn, and the GL objects go with the context.
    bool WindowAlive() const { return SDL_GetWindowFromID(WindowId) == Window; }

    bool MakeCurrent() {
        if (!WindowAlive()) return false;
        if (SDL_GL_GetCurrentContext() == Context) return true;
        return SDL_GL_MakeCurrent(Window, Context) == 0;
    }

    void FlushPending() {
        std::lock_guard<std::mutex> guard(PendingLock);
        if (!PendingTextures.empty())
            glDeleteTextures(static_cast<GLsizei>(PendingTextures.size()), PendingTextures.data());
        if (!PendingBuffers.empty())
            glDeleteBuffers(static_cast<GLsizei>(PendingBuffers.size()), PendingBuffers.data());
        if (!PendingFramebuffers.empty())
            glDeleteFramebuffers(static_cast<GLsizei>(PendingFramebuffers.size()),
                                 PendingFramebuffers.data());
        if (!PendingRenderbuffers.empty())
            glDeleteRenderbuffers(static_cast<GLsizei>(PendingRenderbuffers.size()),
                                  PendingRenderbuffers.data());
        PendingTextures.clear();
        PendingBuffers.clear();
        PendingFramebuffers.clear();
        PendingRenderbuffers.clear();
    }

    // Deletes now on the owning thread, else later.
    void Delete(std::vector<GLuint> GlContext::*list, GLuint name) {
        if (!name) return;
        if (OnOwnerThread()) {
            if (!MakeCurrent()) return;
            if (list == &GlContext::PendingTextures)
                glDeleteTextures(1, &name);
            else if (list == &GlContext::PendingBuffers)
                glDeleteBuffers(1, &name);
            else if (list == &GlContext::PendingFramebuffers)
                glDeleteFramebuffers(1, &name);
            else
                glDeleteRenderbuffers(1, &name);
            return;
        }
        std::lock_guard<std::mutex> guard(PendingLock);
        (this->*list).push_back(name);
    }

    ~GlContext() {
        if (!Context) return;
        if (MakeCurrent()) {
            FlushPending();
            SDL_GL_MakeCurrent(Window, NULL);
        } else if (SDL_GL_GetCurrentContext() == Context) {
            SDL_GL_MakeCurrent(NULL, NULL);
        }
        SDL_GL_DeleteContext(Context);
    }
};

typedef std::shared_ptr<GlContext> GlContextRef;

// A reference count as COM keeps it.
class RefCounted {
public:
    ULONG AddRefImpl() { return ++Refs; }
    bool ReleaseImpl(ULONG* left) {
        *left = --Refs;
        return *left == 0;
    }

private:
    std::atomic<ULONG> Refs{1};
};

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

const GlFormat* FindFormat(D3DFORMAT format) {
    for (const GlFormat& f : GlFormats)
        if (f.Format == format) return &f;
    return NULL;
}

// The largest texture side the layer accepts (Direct3D 8 hardware of the
// engine's time went no further).
constexpr UINT MaxTextureSide = 4096;

class Device8;

// ---------------------------------------------------------------------------
// Textures

// Every texture gets a serial of its own, never reused, so that a record of a
// draw names the texture it read even after the texture is gone.
std::atomic<std::uint64_t> NextTextureSerial{1};

class Texture8 final : public IDirect3DTexture8, public RefCounted {
public:
    Texture8(GlContextRef gl, UINT width, UINT height, const GlFormat* format, DWORD usage,
             D3DPOOL pool)
        : Gl(std::move(gl)), W(width), H(height), Format(format), Usage(usage), Pool(pool),
          Serial(NextTextureSerial.fetch_add(1)) {}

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

    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override {
        if (level != 0 || !locked || IsRenderTarget()) return D3DERR_INVALIDCALL;
        std::lock_guard<std::mutex> guard(LockMutex);
        if (IsLocked) return D3DERR_INVALIDCALL;
        PixelRect area{0, 0, static_cast<int>(W), static_cast<int>(H)};
        if (rect) {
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
            Pixels = static_cast<BYTE*>(std::calloc(Bytes(), 1));
            if (!Pixels) return D3DERR_OUTOFVIDEOMEMORY;
        }
        IsLocked = true;
        // A lock for reading changes nothing GL must hear of.
        LockedArea = (flags & D3DLOCK_READONLY) ? PixelRect() : area;
        locked->Pitch = static_cast<INT>(W * Format->BytesPerPixel);
        locked->pBits = Pixels + static_cast<size_t>(area.Top) * W * Format->BytesPerPixel +
                        static_cast<size_t>(area.Left) * Format->BytesPerPixel;
        return D3D_OK;
    }

    HRESULT UnlockRect(UINT level) override {
        if (level != 0) return D3DERR_INVALIDCALL;
        std::lock_guard<std::mutex> guard(LockMutex);
        if (!IsLocked) return D3DERR_INVALIDCALL;
        IsLocked = false;
        // Only what was locked goes to GL at the next draw.
        if (LockedArea.Empty()) return D3D_OK;
        DirtyArea.Unite(LockedArea);
        Dirty.store(1);
        return D3D_OK;
    }

    bool IsRenderTarget() const { return (Usage & D3DUSAGE_RENDERTARGET) != 0; }

    // The pixels go to GL as the bytes they are, in the storage's own order
    // for the 32-bit formats (see GlFormats), which GL copies without
    // converting.
    GLenum UploadFormat() const { return Format->PixelFormat; }
    GLenum UploadType() const { return Format->PixelType; }
    size_t Bytes() const { return static_cast<size_t>(W) * H * Format->BytesPerPixel; }

    // 1 when the next Prepare sends pixels to GL (owning thread).
    bool NeedsUpload() const { return !IsRenderTarget() && (!Name || Dirty.load()); }

    // Makes the GL texture (and for a render target its framebuffer) and
    // sends the pixels written since the last upload. Owning thread, context
    // current. The GL storage of a texture starts cleared to 0, as its memory.
    bool Prepare() {
        if (!Name) {
            glGenTextures(1, &Name);
            glBindTexture(GL_TEXTURE_2D, Name);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            if (!Format->HasAlpha) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
            glTexImage2D(GL_TEXTURE_2D, 0, Format->InternalFormat, W, H, 0, UploadFormat(),
                         UploadType(), NULL);
            ++Version;
            // New storage holds zeros only. (A texture without alpha samples
            // its zeros as opaque black, and a render target's content comes
            // from drawing: neither is tracked.)
            Content = PixelRect();
            ContentVersion = TracksContent() ? Version : 0;
            if (IsRenderTarget()) {
                glGenFramebuffers(1, &Framebuffer);
                glBindFramebuffer(GL_FRAMEBUFFER, Framebuffer);
                glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, Name,
                                       0);
                if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
                    return false;
                glClearColor(0, 0, 0, 0);
                glDisable(GL_SCISSOR_TEST);
                glClear(GL_COLOR_BUFFER_BIT);
                return true;
            }
            // Storage the first upload covers whole needs no clearing.
            bool covered;
            {
                std::lock_guard<std::mutex> guard(LockMutex);
                covered = Pixels && DirtyArea.Left == 0 && DirtyArea.Top == 0 &&
                          DirtyArea.Right == static_cast<int>(W) &&
                          DirtyArea.Bottom == static_cast<int>(H);
            }
            if (!covered) ClearStorage();
        }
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
                glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
                glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(W));
                const size_t offset =
                    (static_cast<size_t>(area.Top) * W + area.Left) * Format->BytesPerPixel;
                glTexSubImage2D(GL_TEXTURE_2D, 0, area.Left, area.Top, area.Right - area.Left,
                                area.Bottom - area.Top, UploadFormat(), UploadType(),
                                Pixels + offset);
                glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
                const bool known = NoteContent(area);
                ++Version;
                ContentVersion = known ? Version : 0;
            }
        }
        return true;
    }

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
    GLuint Framebuffer = 0;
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

    // A render target: the records that made its present content, when they
    // start with a full clear (so the content depends on nothing else).
    DrawList Recipe;
    bool RecipeValid = false;

private:
    // The rows of area whose bytes can differ from what GL holds, as one band
    // from the first such row to the last (empty when there is none): rows
    // that the kept copy of the last uploads covers are compared with it,
    // any other row counts as changed. Lock held.
    PixelRect ChangedRows(const PixelRect& area) const {
        if (Sent.empty() || area.Left != SentArea.Left || area.Right != SentArea.Right) return area;
        const size_t rowBytes = static_cast<size_t>(area.Right - area.Left) * Format->BytesPerPixel;
        auto changed = [&](int y) {
            if (y < SentArea.Top || y >= SentArea.Bottom) return true;
            const BYTE* mine =
                Pixels + (static_cast<size_t>(y) * W + area.Left) * Format->BytesPerPixel;
            return std::memcmp(Sent.data() + rowBytes * (y - SentArea.Top), mine, rowBytes) != 0;
        };
        int first = area.Top;
        while (first < area.Bottom && !changed(first)) ++first;
        if (first == area.Bottom) return PixelRect();
        int last = area.Bottom - 1;
        while (last > first && !changed(last)) --last;
        return PixelRect{area.Left, first, area.Right, last + 1};
    }

    // Keeps a copy of the bytes about to be sent when the band is small (the
    // text layer's rows, not a whole picture): inside the kept band its rows
    // are refreshed, else the copy starts again with this band. Lock held.
    void KeepSent(const PixelRect& area) {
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

    // Updates Content for the pixels just sent from area (lock held): the
    // non-zero pixels of area, with what lies outside area as it was.
    bool NoteContent(const PixelRect& area) {
        if (!TracksContent()) return false;
        const bool whole = area.Left == 0 && area.Top == 0 && area.Right == static_cast<int>(W) &&
                           area.Bottom == static_cast<int>(H);
        if (!whole && ContentVersion != Version) return false;
        PixelRect found;
        for (int y = area.Top; y < area.Bottom; ++y) {
            const std::uint32_t* row =
                reinterpret_cast<const std::uint32_t*>(Pixels) + static_cast<size_t>(y) * W;
            int first = area.Left;
            while (first < area.Right && row[first] == 0) ++first;
            if (first == area.Right) continue;
            int last = area.Right - 1;
            while (row[last] == 0) --last;
            found.Unite(PixelRect{first, y, last + 1, y + 1});
        }
        const bool replaced = area.Left <= Content.Left && area.Top <= Content.Top &&
                              area.Right >= Content.Right && area.Bottom >= Content.Bottom;
        if (replaced || whole)
            Content = found;
        else
            Content.Unite(found);
        return true;
    }

    bool TracksContent() const {
        return !IsRenderTarget() && Format->BytesPerPixel == 4 && Format->HasAlpha;
    }

    // Zeroes the new GL storage: through the clear-texture call where GL has
    // it, else by sending zeros.
    void ClearStorage() {
        if (epoxy_has_gl_extension("GL_ARB_clear_texture")) {
            const unsigned char zero[4] = {0, 0, 0, 0};
            glClearTexImage(Name, 0, UploadFormat(), UploadType(), zero);
            return;
        }
        std::vector<BYTE> zeros(Bytes(), 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, W, H, UploadFormat(), UploadType(), zeros.data());
    }

    ~Texture8() override {
        Gl->Delete(&GlContext::PendingFramebuffers, Framebuffer);
        Gl->Delete(&GlContext::PendingTextures, Name);
        std::free(Pixels);
    }
};

// ---------------------------------------------------------------------------
// Surfaces: level 0 of a texture (render targets and the back buffer are
// render-target textures) or a depth buffer.

class Surface8 final : public IDirect3DSurface8, public RefCounted {
public:
    explicit Surface8(Texture8* texture) : Texture(texture) { Texture->AddRef(); }
    Surface8(GlContextRef gl, UINT width, UINT height) : Gl(std::move(gl)), W(width), H(height) {
        if (Gl->OnOwnerThread() && Gl->MakeCurrent()) {
            glGenRenderbuffers(1, &Depth);
            glBindRenderbuffer(GL_RENDERBUFFER, Depth);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, W, H);
        }
    }

    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override {
        ULONG left;
        if (ReleaseImpl(&left)) delete this;
        return left;
    }

    HRESULT GetDesc(D3DSURFACE_DESC* desc) override {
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
        desc->Size = W * H * 2;
        desc->MultiSampleType = D3DMULTISAMPLE_NONE;
        desc->Width = W;
        desc->Height = H;
        return D3D_OK;
    }

    Texture8* Texture = NULL; // colour surfaces
    GlContextRef Gl;          // depth surfaces
    UINT W = 0, H = 0;
    GLuint Depth = 0;

private:
    ~Surface8() override {
        if (Texture) Texture->Release();
        if (Gl) Gl->Delete(&GlContext::PendingRenderbuffers, Depth);
    }
};

HRESULT Texture8::GetSurfaceLevel(UINT level, IDirect3DSurface8** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = NULL;
    if (level != 0) return D3DERR_INVALIDCALL;
    *surface = new Surface8(this);
    return D3D_OK;
}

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

    HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD) override {
        if (!data) return D3DERR_INVALIDCALL;
        *data = NULL;
        if (IsLocked || offset > Bytes.size()) return D3DERR_INVALIDCALL;
        if (size == 0) size = static_cast<UINT>(Bytes.size()) - offset;
        if (size > Bytes.size() - offset) return D3DERR_INVALIDCALL;
        IsLocked = true;
        *data = Bytes.data() + offset;
        return D3D_OK;
    }

    HRESULT Unlock() override {
        if (!IsLocked) return D3DERR_INVALIDCALL;
        IsLocked = false;
        return D3D_OK;
    }

    GlContextRef Gl;
    std::vector<BYTE> Bytes;
    DWORD Fvf;
    bool IsLocked = false;
};

// ---------------------------------------------------------------------------
// The fixed-function pipeline of the engine's one vertex format and one
// texture stage: one vertex shader, and a small fragment shader for each
// combination of texture and stage operations in use.

const char* const VertexShaderSource = R"(#version 330 core
layout(location = 0) in vec3 Position;
layout(location = 1) in vec4 Colour;
layout(location = 2) in vec2 TexCoord;
uniform mat4 WorldViewProjection;
uniform vec2 PixelStep; // 1 / target width, 1 / target height
out vec4 Diffuse;
out vec2 Uv;
void main() {
    vec4 p = WorldViewProjection * vec4(Position, 1.0);
    // Direct3D samples pixel centres at integer coordinates, GL at half
    // integers: shift by half a pixel. Row 0 of every target is the top row,
    // so y is mirrored. Depth 0..w becomes GL's -w..w.
    gl_Position = vec4(p.x + p.w * PixelStep.x, -p.y + p.w * PixelStep.y, 2.0 * p.z - p.w, p.w);
    Diffuse = Colour;
    Uv = TexCoord;
}
)";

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

std::string StageArgument(DWORD argument) {
    return argument == D3DTA_TEXTURE ? "texel" : "diffuse";
}

std::string StageOperation(DWORD op, DWORD arg1, DWORD arg2) {
    switch (op) {
    case D3DTOP_SELECTARG1:
        return StageArgument(arg1);
    case D3DTOP_SELECTARG2:
        return StageArgument(arg2);
    case D3DTOP_MODULATE:
        return StageArgument(arg1) + " * " + StageArgument(arg2);
    default:
        return "diffuse"; // disabled
    }
}

std::string FragmentShaderSource(const StageProgram& s) {
    std::string source = "#version 330 core\n";
    if (!s.WhiteDiffuse)
        source += s.UniformDiffuse ? "uniform vec4 DiffuseColour;\n" : "in vec4 Diffuse;\n";
    source += "in vec2 Uv;\nuniform sampler2D Stage0;\nout vec4 Result;\nvoid main() {\n";
    source += s.WhiteDiffuse     ? "    const vec4 diffuse = vec4(1.0);\n"
              : s.UniformDiffuse ? "    vec4 diffuse = DiffuseColour;\n"
                                 : "    vec4 diffuse = Diffuse;\n";
    source +=
        s.Textured ? "    vec4 texel = texture(Stage0, Uv);\n" : "    vec4 texel = vec4(1.0);\n";
    source += "    vec4 result = vec4((" + StageOperation(s.ColourOp, s.ColourArg1, s.ColourArg2) +
              ").rgb, (" + StageOperation(s.AlphaOp, s.AlphaArg1, s.AlphaArg2) + ").a);\n";
    source += s.Squared ? "    Result = result * result;\n}\n" : "    Result = result;\n}\n";
    return source;
}

GLuint CompileShader(GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, NULL);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024];
        glGetShaderInfoLog(shader, sizeof log, NULL, log);
        std::fprintf(stderr, "d3d8: shader does not compile: %s\n", log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

GLenum BlendFactor(DWORD blend) {
    switch (blend) {
    case D3DBLEND_ZERO:
        return GL_ZERO;
    case D3DBLEND_ONE:
        return GL_ONE;
    case D3DBLEND_SRCCOLOR:
        return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA:
        return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA:
        return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR:
        return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR:
        return GL_ONE_MINUS_DST_COLOR;
    default:
        return 0;
    }
}

GLint AddressMode(DWORD mode) {
    switch (mode) {
    case D3DTADDRESS_WRAP:
        return GL_REPEAT;
    case D3DTADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
        return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER:
        return GL_CLAMP_TO_BORDER;
    default:
        return 0;
    }
}

D3DMATRIX IdentityMatrix() {
    D3DMATRIX m;
    std::memset(&m, 0, sizeof m);
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

// One frame every 1/60 s when the swap does not wait for the display.
constexpr auto FramePeriod = std::chrono::microseconds(16667);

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
    DWORD SourceBlend = 0, DestBlend = 0;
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

// ---------------------------------------------------------------------------
// The device
//
// Clears and draws are recorded (draw_list.h), not rasterised at once. The
// records into the back buffer wait for Present, which compares them with the
// last presented frame: an equal frame is neither drawn nor presented
// (Present returns S_FALSE); a frame that differs in a part is rasterised
// only there, with a scissor, into the back-buffer stand-in, which keeps its
// pixels between frames. The records into another render target are
// rasterised when the target is left, unless they equal those that made its
// present content. A texture's content may change while records that read
// its old content wait: those records are rasterised first, and the frame is
// then drawn whole. BRIVALTE_FULL_REDRAW=1 rasterises and presents every
// frame whole.

class Device8 final : public IDirect3DDevice8, public RefCounted {
public:
    Device8(GlContextRef gl, const D3DPRESENT_PARAMETERS& params)
        : Gl(std::move(gl)), Params(params) {
        World = View = Projection = IdentityMatrix();
        Stage[D3DTSS_COLOROP] = D3DTOP_MODULATE;
        Stage[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        Stage[D3DTSS_COLORARG2] = D3DTA_DIFFUSE;
        Stage[D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
        Stage[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        Stage[D3DTSS_ALPHAARG2] = D3DTA_DIFFUSE;
        Stage[D3DTSS_ADDRESSU] = Stage[D3DTSS_ADDRESSV] = Stage[D3DTSS_ADDRESSW] = D3DTADDRESS_WRAP;
        Stage[D3DTSS_BORDERCOLOR] = 0;
        Stage[D3DTSS_MAGFILTER] = Stage[D3DTSS_MINFILTER] = D3DTEXF_POINT;
        Stage[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
        NoWait = std::getenv("BRIVALTE_PRESENT_NOWAIT") != NULL;
        const char* full = std::getenv("BRIVALTE_FULL_REDRAW");
        FullRedraw = full && *full && std::strcmp(full, "0") != 0;
        if (const char* log = std::getenv("BRIVALTE_FRAME_LOG"))
            if (*log) FrameLog = std::fopen(log, "a");
        NextFrame = std::chrono::steady_clock::now();
    }

    // Builds the GL pipeline and the back buffer; false when GL refuses.
    bool Start() {
        VertexShader = CompileShader(GL_VERTEX_SHADER, VertexShaderSource);
        if (!VertexShader) return false;
        // The variants every frame of the engine uses: a textured sprite with
        // and without alpha, and an untextured rectangle.
        for (DWORD alphaOp : {D3DTOP_MODULATE, D3DTOP_DISABLE})
            for (bool textured : {true, false})
                for (bool uniform : {true, false})
                    if (!Variant(StageProgram{textured, D3DTOP_MODULATE, D3DTA_TEXTURE,
                                              D3DTA_DIFFUSE, alphaOp, D3DTA_TEXTURE, D3DTA_DIFFUSE,
                                              uniform, uniform, false}))
                        return false;
        // The opaque form of the "no alpha" blend (background layers).
        for (bool textured : {true, false})
            if (!Variant(StageProgram{textured, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
                                      D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_DIFFUSE, true, true,
                                      true}))
                return false;
        glGenVertexArrays(1, &VertexArray);
        glBindVertexArray(VertexArray);
        glGenBuffers(1, &StreamBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, StreamBuffer);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, FvfQuadStride, (const void*)0);
        glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, FvfQuadStride,
                              (const void*)12);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, FvfQuadStride, (const void*)16);
        glGenSamplers(1, &Sampler);
        glBindSampler(0, Sampler);
        glActiveTexture(GL_TEXTURE0);
        glDisable(GL_DITHER);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        return MakeBackBuffer();
    }

    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override {
        ULONG left;
        if (ReleaseImpl(&left)) delete this;
        return left;
    }

    HRESULT TestCooperativeLevel() override { return D3D_OK; }

    HRESULT Reset(D3DPRESENT_PARAMETERS* params) override {
        if (!params || params->BackBufferWidth == 0 || params->BackBufferHeight == 0 ||
            params->BackBufferWidth > MaxTextureSide || params->BackBufferHeight > MaxTextureSide ||
            !FindFormat(params->BackBufferFormat))
            return D3DERR_INVALIDCALL;
        if (InScene) return D3DERR_INVALIDCALL;
        if (!Gl->MakeCurrent()) return D3DERR_DEVICELOST;
        EndSegment();
        // The back buffer's pixels and what waited for it are gone.
        Frame.Reset();
        Shown.Reset();
        ShownValid = false;
        FrameDone = 0;
        FrameFlushed = false;
        Params = *params;
        SDL_SetWindowFullscreen(Gl->Window, Params.Windowed ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        return MakeBackBuffer() ? D3D_OK : D3DERR_NOTAVAILABLE;
    }

    HRESULT Present(const RECT*, const RECT*, HWND, const void*) override {
        if (InScene) return D3DERR_INVALIDCALL;
        if (!Gl->MakeCurrent()) return D3DERR_DEVICELOST;
        Gl->FlushPending();
        // A render target still set keeps its records apart from the frame.
        if (Offscreen.Target) {
            Texture8* still = Offscreen.Target;
            still->AddRef();
            EndSegment();
            BeginSegment(still);
            still->Release();
        }
        const int bw = static_cast<int>(BackBuffer->W), bh = static_cast<int>(BackBuffer->H);
        const PixelRect whole{0, 0, bw, bh};
        // Nothing drawn since the last present: the back buffer still holds
        // what the window shows.
        // The input method's composition lies over the picture: a change of it
        // is a change of what the window shows.
        // So do the window layer's menu strip and its pop-up.
        const unsigned overlay = ImmOverlaySerial();
        const unsigned menu = PlatformMenuSerial();
        const bool overlayChanged = overlay != ShownOverlaySerial || menu != ShownMenuSerial;
        if (Frame.Records.empty() && ShownValid && !FrameFlushed && !FullRedraw && !overlayChanged)
            return S_FALSE;
        const bool drawWhole =
            FullRedraw || !ShownValid || FrameFlushed || !Frame.StartsWithFullClear(bw, bh);
        PixelRect damage = drawWhole ? whole : DrawListDamage(Frame, Shown);
        if (damage.Empty() && !overlayChanged) {
            // The frame equals the one on screen.
            Frame.Reset();
            FrameDone = 0;
            return S_FALSE;
        }
        if (drawWhole)
            Rasterise(Frame, FrameDone, BackBuffer, NULL);
        else
            Rasterise(Frame, 0, BackBuffer, &damage);
        Frame.DropTextures();
        std::swap(Shown, Frame);
        Frame.Reset();
        // The next frame is compared with this one only when this one's
        // pixels follow from its records alone.
        ShownValid = Shown.StartsWithFullClear(bw, bh);
        FrameDone = 0;
        FrameFlushed = false;
        // While a composition shows, the window is shown whole, so that no
        // part of an old composition stays behind.
        const DWORD* composed = nullptr;
        int composedW = 0, composedH = 0;
        POINT composedAt{};
        const bool composing = ImmCompositionBitmap(&composed, &composedW, &composedH, &composedAt);
        ShowOnWindow(damage, drawWhole || overlayChanged || composing);
        ShownOverlaySerial = overlay;
        ShownMenuSerial = menu;
        LogPresent();
        BindTarget();
        if (!NoWait) {
            auto now = std::chrono::steady_clock::now();
            if (now < NextFrame) {
                std::this_thread::sleep_until(NextFrame);
                NextFrame += FramePeriod;
            } else {
                NextFrame = now + FramePeriod;
            }
        }
        return D3D_OK;
    }

    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture8** texture) override {
        if (!texture) return D3DERR_INVALIDCALL;
        *texture = NULL;
        const GlFormat* f = FindFormat(format);
        if (!f || width == 0 || height == 0 || width > MaxTextureSide || height > MaxTextureSide ||
            levels > 1 || (usage & ~D3DUSAGE_RENDERTARGET) != 0)
            return D3DERR_INVALIDCALL;
        if ((usage & D3DUSAGE_RENDERTARGET) && (!f->Renderable || pool != D3DPOOL_DEFAULT))
            return D3DERR_INVALIDCALL;
        *texture = new Texture8(Gl, width, height, f, usage, pool);
        return D3D_OK;
    }

    HRESULT CreateVertexBuffer(UINT length, DWORD, DWORD fvf, D3DPOOL,
                               IDirect3DVertexBuffer8** buffer) override {
        if (!buffer) return D3DERR_INVALIDCALL;
        *buffer = NULL;
        if (length == 0) return D3DERR_INVALIDCALL;
        *buffer = new VertexBuffer8(Gl, length, fvf);
        return D3D_OK;
    }

    HRESULT SetRenderTarget(IDirect3DSurface8* target, IDirect3DSurface8* depth) override {
        Surface8* colour = static_cast<Surface8*>(target);
        Surface8* z = static_cast<Surface8*>(depth);
        if (colour &&
            (!colour->Texture || !colour->Texture->IsRenderTarget() || colour->Texture->Gl != Gl))
            return D3DERR_INVALIDCALL;
        if (z && z->Texture) return D3DERR_INVALIDCALL;
        Surface8* next = colour ? colour : Target;
        if (z && (z->W < next->Texture->W || z->H < next->Texture->H)) return D3DERR_INVALIDCALL;
        if (!Gl->MakeCurrent()) return D3DERR_DEVICELOST;
        if (!next->Texture->Prepare()) return D3DERR_INVALIDCALL;
        if (colour && colour != Target) {
            if (colour->Texture != Target->Texture) {
                EndSegment();
                if (colour->Texture != BackBuffer) BeginSegment(colour->Texture);
            }
            colour->AddRef();
            Target->Release();
            Target = colour;
        }
        if (z != DepthTarget) {
            if (z) z->AddRef();
            if (DepthTarget) DepthTarget->Release();
            DepthTarget = z;
        }
        BindTarget();
        return D3D_OK;
    }

    HRESULT GetRenderTarget(IDirect3DSurface8** target) override {
        if (!target) return D3DERR_INVALIDCALL;
        Target->AddRef();
        *target = Target;
        return D3D_OK;
    }

    HRESULT GetDepthStencilSurface(IDirect3DSurface8** depth) override {
        if (!depth) return D3DERR_INVALIDCALL;
        *depth = DepthTarget;
        if (!DepthTarget) return D3DERR_NOTAVAILABLE;
        DepthTarget->AddRef();
        return D3D_OK;
    }

    HRESULT BeginScene() override {
        if (InScene) return D3DERR_INVALIDCALL;
        InScene = true;
        return D3D_OK;
    }

    HRESULT EndScene() override {
        if (!InScene) return D3DERR_INVALIDCALL;
        InScene = false;
        return D3D_OK;
    }

    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float,
                  DWORD) override {
        if ((count && !rects) || (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER)) != 0)
            return D3DERR_INVALIDCALL;
        if (!(flags & D3DCLEAR_TARGET)) return D3D_OK; // depth is never tested
        if (!Gl->MakeCurrent()) return D3DERR_DEVICELOST;
        const PixelRect whole{0, 0, static_cast<int>(Target->Texture->W),
                              static_cast<int>(Target->Texture->H)};
        auto record = [&](const PixelRect& area) {
            DrawRecord r;
            std::memset(&r.Key, 0, sizeof r.Key);
            r.Key.Kind = DrawRecordClear;
            r.Key.ClearColour = colour;
            r.Key.ClearRect[0] = area.Left;
            r.Key.ClearRect[1] = area.Top;
            r.Key.ClearRect[2] = area.Right;
            r.Key.ClearRect[3] = area.Bottom;
            r.Bounds = area;
            RecordingList().Records.push_back(r);
        };
        if (count == 0) {
            record(whole);
            return D3D_OK;
        }
        for (DWORD i = 0; i < count; ++i) {
            const D3DRECT& d = rects[i];
            if (d.x2 <= d.x1 || d.y2 <= d.y1) continue;
            // Rows are stored top first, so GL's y is the Direct3D row.
            PixelRect area = PixelRect{static_cast<int>(d.x1), static_cast<int>(d.y1),
                                       static_cast<int>(d.x2), static_cast<int>(d.y2)}
                                 .Intersect(whole);
            if (!area.Empty()) record(area);
        }
        return D3D_OK;
    }

    HRESULT SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix) override {
        if (!matrix) return D3DERR_INVALIDCALL;
        switch (type) {
        case D3DTS_WORLD:
            World = *matrix;
            return D3D_OK;
        case D3DTS_VIEW:
            View = *matrix;
            return D3D_OK;
        case D3DTS_PROJECTION:
            Projection = *matrix;
            return D3D_OK;
        default:
            return D3DERR_INVALIDCALL;
        }
    }

    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
        switch (state) {
        case D3DRS_ZENABLE:
            // There is no depth test: only "off" is offered.
            return value == D3DZB_FALSE ? D3D_OK : D3DERR_INVALIDCALL;
        case D3DRS_ZWRITEENABLE:
        case D3DRS_LIGHTING:
        case D3DRS_EDGEANTIALIAS:
        case D3DRS_DITHERENABLE:
            return D3D_OK; // nothing to light, write or smooth
        case D3DRS_SRCBLEND:
            if (!BlendFactor(value)) return D3DERR_INVALIDCALL;
            SourceBlend = value;
            return D3D_OK;
        case D3DRS_DESTBLEND:
            if (!BlendFactor(value)) return D3DERR_INVALIDCALL;
            DestBlend = value;
            return D3D_OK;
        case D3DRS_CULLMODE:
            if (value < D3DCULL_NONE || value > D3DCULL_CCW) return D3DERR_INVALIDCALL;
            CullMode = value;
            return D3D_OK;
        case D3DRS_ALPHABLENDENABLE:
            BlendEnabled = value != 0;
            return D3D_OK;
        default:
            return D3DERR_INVALIDCALL;
        }
    }

    HRESULT SetTexture(DWORD stage, IDirect3DTexture8* texture) override {
        if (stage != 0) return D3DERR_INVALIDCALL;
        Texture8* t = static_cast<Texture8*>(texture);
        if (t && t->Gl != Gl) return D3DERR_INVALIDCALL; // made on another device
        if (t) t->AddRef();
        if (BoundTexture) BoundTexture->Release();
        BoundTexture = t;
        return D3D_OK;
    }

    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
        if (stage != 0) return D3DERR_INVALIDCALL;
        switch (type) {
        case D3DTSS_COLOROP:
        case D3DTSS_ALPHAOP:
            if (value < D3DTOP_DISABLE || value > D3DTOP_MODULATE) return D3DERR_INVALIDCALL;
            break;
        case D3DTSS_COLORARG1:
        case D3DTSS_COLORARG2:
        case D3DTSS_ALPHAARG1:
        case D3DTSS_ALPHAARG2:
            if (value > D3DTA_TEXTURE) return D3DERR_INVALIDCALL;
            break;
        case D3DTSS_ADDRESSU:
        case D3DTSS_ADDRESSV:
        case D3DTSS_ADDRESSW:
            if (!AddressMode(value)) return D3DERR_INVALIDCALL;
            break;
        case D3DTSS_BORDERCOLOR:
            break;
        case D3DTSS_MAGFILTER:
        case D3DTSS_MINFILTER:
            if (value != D3DTEXF_POINT && value != D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
            break;
        case D3DTSS_MIPFILTER:
            break; // textures have one level
        default:
            return D3DERR_INVALIDCALL;
        }
        Stage[type] = value;
        return D3D_OK;
    }

    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) override {
        if (stream != 0) return D3DERR_INVALIDCALL;
        VertexBuffer8* b = static_cast<VertexBuffer8*>(buffer);
        if (b && b->Gl != Gl) return D3DERR_INVALIDCALL; // made on another device
        if (b) b->AddRef();
        if (Stream) Stream->Release();
        Stream = b;
        StreamStride = stride;
        return D3D_OK;
    }

    HRESULT SetVertexShader(DWORD handle) override {
        if (handle != FvfQuad) return D3DERR_INVALIDCALL;
        VertexShaderHandle = handle;
        return D3D_OK;
    }

    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) override {
        if (count == 0) return D3D_OK;
        UINT vertices;
        if (type == D3DPT_TRIANGLESTRIP)
            vertices = count + 2;
        else if (type == D3DPT_TRIANGLELIST)
            vertices = count * 3;
        else
            return D3DERR_INVALIDCALL;
        if (!Stream || VertexShaderHandle != FvfQuad || StreamStride != FvfQuadStride ||
            Stream->IsLocked)
            return D3DERR_INVALIDCALL;
        if (static_cast<unsigned long long>(start) + vertices >
            Stream->Bytes.size() / FvfQuadStride)
            return D3DERR_INVALIDCALL;
        if (BoundTexture && BoundTexture == Target->Texture) return D3DERR_INVALIDCALL;
        if (!Gl->MakeCurrent()) return D3DERR_DEVICELOST;
        Gl->FlushPending();

        Texture8* texture = BoundTexture;
        if (texture) {
            // New pixels replace what waiting records read: those go first.
            if (texture->NeedsUpload()) Settle(texture);
            if (!texture->Prepare()) return D3DERR_INVALIDCALL;
        }

        DrawRecord r;
        DrawKey& k = r.Key;
        std::memset(&k, 0, sizeof k);
        k.Kind = DrawRecordDraw;
        k.Primitive = type == D3DPT_TRIANGLESTRIP ? GL_TRIANGLE_STRIP : GL_TRIANGLES;
        k.VertexCount = vertices;
        const DWORD stageStates[12] = {D3DTSS_COLOROP,     D3DTSS_COLORARG1, D3DTSS_COLORARG2,
                                       D3DTSS_ALPHAOP,     D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2,
                                       D3DTSS_ADDRESSU,    D3DTSS_ADDRESSV,  D3DTSS_ADDRESSW,
                                       D3DTSS_BORDERCOLOR, D3DTSS_MAGFILTER, D3DTSS_MINFILTER};
        // Without a texture the sampler's states change nothing.
        for (int i = 0; i < (texture ? 12 : 6); ++i) k.Stage[i] = Stage[stageStates[i]];
        if (texture) {
            k.TextureSerial = texture->Serial;
            k.TextureVersion = texture->Version;
        }
        k.BlendEnabled = BlendEnabled ? 1 : 0;
        k.SourceBlend = SourceBlend;
        k.DestBlend = DestBlend;
        k.CullMode = CullMode;
        // Transforms: row vectors, so v W V P.
        D3DMATRIX wvp = Multiply(Multiply(World, View), Projection);
        std::memcpy(k.Wvp, &wvp.m[0][0], sizeof k.Wvp);
        const int tw = static_cast<int>(Target->Texture->W),
                  th = static_cast<int>(Target->Texture->H);
        k.PixelStep[0] = 1.0f / tw;
        k.PixelStep[1] = 1.0f / th;

        DrawList& list = RecordingList();
        const BYTE* from = Stream->Bytes.data() + static_cast<size_t>(start) * FvfQuadStride;
        r.VertexOffset = static_cast<std::uint32_t>(list.Vertices.size());
        list.Vertices.insert(list.Vertices.end(), from,
                             from + static_cast<size_t>(vertices) * FvfQuadStride);
        r.Bounds = DrawBounds(k.Wvp, k.PixelStep, from, vertices, FvfQuadStride, tw, th);
        if (texture) {
            texture->AddRef();
            r.Texture = texture;
        }
        list.Records.push_back(r);
        return D3D_OK;
    }

    HRESULT ReadRenderTargetPixels(DWORD* pixels, UINT width, UINT height) override {
        if (!pixels || width != Target->Texture->W || height != Target->Texture->H)
            return D3DERR_INVALIDCALL;
        if (!Gl->MakeCurrent()) return D3DERR_DEVICELOST;
        if (Offscreen.Target)
            FlushSegment();
        else
            FlushFrame();
        BindTarget();
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
        if (!Target->Texture->Format->HasAlpha)
            for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i)
                pixels[i] |= 0xFF000000u;
        return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_INVALIDCALL;
    }

private:
    ~Device8() override {
        bool live = Gl->MakeCurrent();
        Frame.Reset();
        Shown.Reset();
        Offscreen.List.Reset();
        if (Offscreen.Target) Offscreen.Target->Release();
        if (BoundTexture) BoundTexture->Release();
        if (Stream) Stream->Release();
        if (Target) Target->Release();
        if (DepthTarget) DepthTarget->Release();
        if (BackBufferSurface) BackBufferSurface->Release();
        if (AutoDepth) AutoDepth->Release();
        if (BackBuffer) BackBuffer->Release();
        if (FrameLog) std::fclose(FrameLog);
        if (!live) return;
        if (Sampler) glDeleteSamplers(1, &Sampler);
        if (StreamBuffer) glDeleteBuffers(1, &StreamBuffer);
        if (VertexArray) glDeleteVertexArrays(1, &VertexArray);
        for (ProgramVariant& v : Variants) glDeleteProgram(v.Program);
        if (VertexShader) glDeleteShader(VertexShader);
    }

    // With BRIVALTE_FRAME_LOG naming a file, each presented frame appends a
    // line "present <CLOCK_MONOTONIC nanoseconds>" to it (benchmarks read the
    // time of the first frame from it).
    void LogPresent() {
        if (!FrameLog) return;
        timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        std::fprintf(FrameLog, "present %lld\n",
                     static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec);
        std::fflush(FrameLog);
    }

    // ----- Records and their rasterisation

    // The records of the current render target when it is not the back
    // buffer.
    struct Segment {
        Texture8* Target = NULL; // held
        DrawList List;
        size_t Done = 0;     // records already rasterised
        bool Forced = false; // rasterised in part: the rest follows in any case
    };

    DrawList& RecordingList() { return Offscreen.Target ? Offscreen.List : Frame; }

    void BeginSegment(Texture8* target) {
        target->AddRef();
        Offscreen.Target = target;
        Offscreen.List.Reset();
        Offscreen.Done = 0;
        Offscreen.Forced = false;
    }

    static bool References(const DrawList& list, size_t from, const Texture8* texture) {
        for (size_t i = from; i < list.Records.size(); ++i)
            if (list.Records[i].Texture == texture) return true;
        return false;
    }

    static bool SameLists(const DrawList& a, const DrawList& b) {
        if (a.Records.size() != b.Records.size()) return false;
        for (size_t i = 0; i < a.Records.size(); ++i)
            if (!a.Same(a.Records[i], b, b.Records[i])) return false;
        return true;
    }

    // The content of texture is about to change: records that wait and read
    // it are rasterised now.
    void Settle(Texture8* texture) {
        if (References(Frame, FrameDone, texture)) FlushFrame();
        if (Offscreen.Target && References(Offscreen.List, Offscreen.Done, texture)) FlushSegment();
    }

    // Rasterises the waiting records of the back buffer; the frame is then
    // presented whole.
    void FlushFrame() {
        if (FrameDone == Frame.Records.size()) return;
        Rasterise(Frame, FrameDone, BackBuffer, NULL);
        FrameDone = Frame.Records.size();
        FrameFlushed = true;
    }

    // Rasterises the waiting records of the render target now.
    void FlushSegment() {
        Texture8* t = Offscreen.Target;
        if (!t || Offscreen.Done == Offscreen.List.Records.size()) return;
        if (References(Frame, FrameDone, t)) FlushFrame();
        Rasterise(Offscreen.List, Offscreen.Done, t, NULL);
        Offscreen.Done = Offscreen.List.Records.size();
        Offscreen.Forced = true;
        ++t->Version;
        t->RecipeValid = false;
    }

    // The render target is left: its records are rasterised unless they
    // made exactly its present content.
    void EndSegment() {
        Texture8* t = Offscreen.Target;
        if (!t) return;
        DrawList& list = Offscreen.List;
        const bool selfContained =
            list.StartsWithFullClear(static_cast<int>(t->W), static_cast<int>(t->H));
        if (!Offscreen.Forced && !FullRedraw && selfContained && t->RecipeValid &&
            SameLists(list, t->Recipe)) {
            // Nothing new: the target keeps its content and version.
        } else if (Offscreen.Done < list.Records.size()) {
            if (References(Frame, FrameDone, t)) FlushFrame();
            Rasterise(list, Offscreen.Done, t, NULL);
            ++t->Version;
            t->RecipeValid = selfContained && !Offscreen.Forced;
            if (t->RecipeValid) {
                list.DropTextures();
                std::swap(t->Recipe, list);
            }
        }
        list.Reset();
        Offscreen.Target = NULL;
        Offscreen.Done = 0;
        Offscreen.Forced = false;
        t->Release();
    }

    ProgramVariant* Variant(const StageProgram& stage) {
        for (ProgramVariant& v : Variants)
            if (v.Stage == stage) return &v;
        const std::string source = FragmentShaderSource(stage);
        GLuint fs = CompileShader(GL_FRAGMENT_SHADER, source.c_str());
        if (!fs) return NULL;
        GLuint program = glCreateProgram();
        glAttachShader(program, VertexShader);
        glAttachShader(program, fs);
        glLinkProgram(program);
        glDetachShader(program, VertexShader);
        glDeleteShader(fs);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            glDeleteProgram(program);
            return NULL;
        }
        ProgramVariant v;
        v.Stage = stage;
        v.Program = program;
        v.UniformWvp = glGetUniformLocation(program, "WorldViewProjection");
        v.UniformPixelStep = glGetUniformLocation(program, "PixelStep");
        v.UniformDiffuse = glGetUniformLocation(program, "DiffuseColour");
        glUseProgram(program);
        GLint sampler = glGetUniformLocation(program, "Stage0");
        if (sampler >= 0) glUniform1i(sampler, 0);
        Variants.push_back(v);
        return &Variants.back();
    }

    void SetScissor(GlStateCache& cache, const PixelRect* area) {
        if (!area) {
            if (cache.Scissor != 0) glDisable(GL_SCISSOR_TEST);
            cache.Scissor = 0;
            return;
        }
        if (cache.Scissor != 1) glEnable(GL_SCISSOR_TEST);
        cache.Scissor = 1;
        if (std::memcmp(&cache.ScissorRect, area, sizeof *area) != 0) {
            glScissor(area->Left, area->Top, area->Right - area->Left, area->Bottom - area->Top);
            cache.ScissorRect = *area;
        }
    }

    // Rasterises records [from, end) of list into target; with clip, only
    // the pixels inside it.
    void Rasterise(const DrawList& list, size_t from, Texture8* target, const PixelRect* clip) {
        if (from >= list.Records.size()) return;
        glBindFramebuffer(GL_FRAMEBUFFER, target->Framebuffer);
        glViewport(0, 0, target->W, target->H);
        glBindVertexArray(VertexArray);
        glBindBuffer(GL_ARRAY_BUFFER, StreamBuffer);
        StreamVertices(list, from);
        MarkHidden(list, from, target);
        GlStateCache cache;
        for (size_t i = from; i < list.Records.size(); ++i) {
            const DrawRecord& r = list.Records[i];
            if (Hidden[i - from]) continue;
            PixelRect area = r.Bounds;
            if (clip) area = area.Intersect(*clip);
            if (area.Empty()) continue;
            const DrawKey& k = r.Key;
            if (k.Kind == DrawRecordClear) {
                const bool whole = area.Left == 0 && area.Top == 0 &&
                                   area.Right == static_cast<int>(target->W) &&
                                   area.Bottom == static_cast<int>(target->H);
                SetScissor(cache, whole ? NULL : &area);
                const DWORD c = k.ClearColour;
                glClearColor(((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f,
                             (c & 0xFF) / 255.0f, (c >> 24) / 255.0f);
                glClear(GL_COLOR_BUFFER_BIT);
                continue;
            }
            Texture8* texture = static_cast<Texture8*>(r.Texture);
            DWORD diffuse = 0;
            const bool uniform = SameDiffuse(list, r, &diffuse);
            const bool opaque = k.BlendEnabled && OpaqueBlend(list, r);
            // Transparent black texels leave such a draw's target as it was:
            // only where the texture's content lands is drawn.
            bool limited = false;
            if (texture && !opaque && KeepsTargetOnZeroTexels(k) &&
                texture->ContentVersion == texture->Version &&
                k.TextureVersion == texture->Version && k.Primitive == GL_TRIANGLE_STRIP &&
                k.VertexCount == 4) {
                PixelRect shown;
                if (QuadTexelArea(k.Wvp, k.PixelStep, list.Vertices.data() + r.VertexOffset,
                                  FvfQuadStride, static_cast<int>(target->W),
                                  static_cast<int>(target->H), static_cast<int>(texture->W),
                                  static_cast<int>(texture->H), texture->Content, &shown)) {
                    area = area.Intersect(shown);
                    if (area.Empty()) continue;
                    limited = true;
                }
            }
            ProgramVariant* v = Variant(StageProgram{texture != NULL, k.Stage[0], k.Stage[1],
                                                     k.Stage[2], k.Stage[3], k.Stage[4], k.Stage[5],
                                                     uniform, uniform && diffuse == 0xFFFFFFFFu,
                                                     opaque && k.SourceBlend == D3DBLEND_SRCCOLOR});
            if (!v) continue;
            if (cache.Program != v->Program) {
                glUseProgram(v->Program);
                cache.Program = v->Program;
            }
            if (!v->UniformsKnown || std::memcmp(v->Wvp, k.Wvp, sizeof v->Wvp) != 0) {
                // GL reads the stored rows as columns, which is the transpose
                // its column vectors need.
                glUniformMatrix4fv(v->UniformWvp, 1, GL_FALSE, k.Wvp);
                std::memcpy(v->Wvp, k.Wvp, sizeof v->Wvp);
            }
            if (!v->UniformsKnown || std::memcmp(v->PixelStep, k.PixelStep, sizeof v->PixelStep)) {
                glUniform2f(v->UniformPixelStep, k.PixelStep[0], k.PixelStep[1]);
                std::memcpy(v->PixelStep, k.PixelStep, sizeof v->PixelStep);
            }
            if (v->UniformDiffuse >= 0 && (!v->UniformsKnown || v->Diffuse != diffuse)) {
                // k / 255 as a float times 255 gives k back exactly, so a
                // fixed-point rasteriser that scales it to a byte gets the
                // colour's own byte.
                glUniform4f(v->UniformDiffuse, ((diffuse >> 16) & 0xFF) / 255.0f,
                            ((diffuse >> 8) & 0xFF) / 255.0f, (diffuse & 0xFF) / 255.0f,
                            (diffuse >> 24) / 255.0f);
                v->Diffuse = diffuse;
            }
            v->UniformsKnown = true;
            if (texture) {
                if (cache.Texture != texture->Name) {
                    glBindTexture(GL_TEXTURE_2D, texture->Name);
                    cache.Texture = texture->Name;
                }
                SetSampler(k);
            }
            const int blend = k.BlendEnabled && !opaque ? 1 : 0;
            if (cache.Blend != blend) {
                if (blend)
                    glEnable(GL_BLEND);
                else
                    glDisable(GL_BLEND);
                cache.Blend = blend;
            }
            if (blend && (cache.SourceBlend != k.SourceBlend || cache.DestBlend != k.DestBlend)) {
                glBlendFunc(BlendFactor(k.SourceBlend), BlendFactor(k.DestBlend));
                cache.SourceBlend = k.SourceBlend;
                cache.DestBlend = k.DestBlend;
            }
            if (cache.CullMode != k.CullMode) {
                if (k.CullMode == D3DCULL_NONE) {
                    glDisable(GL_CULL_FACE);
                } else {
                    // Target rows are stored top first, so a triangle
                    // Direct3D sees clockwise is counter-clockwise to GL.
                    glEnable(GL_CULL_FACE);
                    glFrontFace(GL_CCW);
                    glCullFace(k.CullMode == D3DCULL_CCW ? GL_BACK : GL_FRONT);
                }
                cache.CullMode = k.CullMode;
            }
            SetScissor(cache, clip || limited ? &area : NULL);
            const StreamedDraw& d = Streamed[i - from];
            glDrawArrays(d.Primitive, d.First, d.Count);
        }
        SetScissor(cache, NULL);
        glDisable(GL_CULL_FACE);
    }

    // With the result's alpha 1 everywhere, one minus source alpha is zero:
    // the blended draw r covers what lay below, and the blend reduces to its
    // source factor, which the shader applies instead. The pixels are the
    // same (the product rounds to a byte once either way), and an unblended
    // draw takes llvmpipe's faster paths.
    static bool OpaqueBlend(const DrawList& list, const DrawRecord& r) {
        const DrawKey& k = r.Key;
        DWORD diffuse = 0;
        return k.Kind == DrawRecordDraw && SameDiffuse(list, r, &diffuse) &&
               (diffuse >> 24) == 0xFF && OpaqueAlpha(k, r.Texture) &&
               k.DestBlend == D3DBLEND_INVSRCALPHA &&
               (k.SourceBlend == D3DBLEND_ONE || k.SourceBlend == D3DBLEND_SRCALPHA ||
                k.SourceBlend == D3DBLEND_SRCCOLOR);
    }

    // Marks in Hidden the records of [from, end) whose every pixel a later
    // draw replaces without reading it (an unblended or opaque quad square
    // to the target): a clear before a full-screen background, say. Leaving
    // them out changes no pixel.
    void MarkHidden(const DrawList& list, size_t from, const Texture8* target) {
        const size_t n = list.Records.size() - from;
        Hidden.assign(n, 0);
        PixelRect covers[4];
        int count = 0;
        for (size_t i = list.Records.size(); i-- > from;) {
            const DrawRecord& r = list.Records[i];
            for (int c = 0; c < count; ++c)
                if (RectInside(r.Bounds, covers[c])) {
                    Hidden[i - from] = 1;
                    break;
                }
            const DrawKey& k = r.Key;
            if (Hidden[i - from] || k.Kind != DrawRecordDraw || count == 4 ||
                k.Primitive != GL_TRIANGLE_STRIP || k.VertexCount != 4)
                continue;
            if (k.BlendEnabled && !OpaqueBlend(list, r)) continue;
            PixelRect covered = QuadCoverage(
                k.Wvp, k.PixelStep, list.Vertices.data() + r.VertexOffset, FvfQuadStride,
                static_cast<int>(target->W), static_cast<int>(target->H));
            if (!covered.Empty()) covers[count++] = covered;
        }
    }

    // 1 when a texel of 0 (transparent black) gives a result of 0 in colour
    // and alpha, and the blend then keeps the target's pixel: the source
    // counts for nothing whatever its factor, and the destination factor is
    // one.
    static bool KeepsTargetOnZeroTexels(const DrawKey& k) {
        auto zero = [](DWORD op, DWORD arg1, DWORD arg2) {
            switch (op) {
            case D3DTOP_SELECTARG1:
                return arg1 == D3DTA_TEXTURE;
            case D3DTOP_SELECTARG2:
                return arg2 == D3DTA_TEXTURE;
            case D3DTOP_MODULATE:
                return arg1 == D3DTA_TEXTURE || arg2 == D3DTA_TEXTURE;
            default:
                return false;
            }
        };
        return k.BlendEnabled && zero(k.Stage[0], k.Stage[1], k.Stage[2]) &&
               zero(k.Stage[3], k.Stage[4], k.Stage[5]) &&
               (k.DestBlend == D3DBLEND_ONE || k.DestBlend == D3DBLEND_INVSRCALPHA ||
                k.DestBlend == D3DBLEND_INVSRCCOLOR);
    }

    // 1 when the alpha that stage 0 gives is the diffuse alpha alone (the
    // texture's alpha does not enter it).
    static bool OpaqueAlpha(const DrawKey& k, const IDirect3DTexture8* texture) {
        const DWORD op = k.Stage[3], arg1 = k.Stage[4], arg2 = k.Stage[5];
        auto diffuse = [&](DWORD arg) { return arg != D3DTA_TEXTURE || !texture; };
        switch (op) {
        case D3DTOP_SELECTARG1:
            return diffuse(arg1);
        case D3DTOP_SELECTARG2:
            return diffuse(arg2);
        case D3DTOP_MODULATE:
            return diffuse(arg1) && diffuse(arg2);
        default:
            return true; // disabled: the diffuse alpha
        }
    }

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
    void StreamVertices(const DrawList& list, size_t from) {
        Streamed.clear();
        StreamBytes.clear();
        for (size_t i = from; i < list.Records.size(); ++i) {
            const DrawRecord& r = list.Records[i];
            const GLint first = static_cast<GLint>(StreamBytes.size() / FvfQuadStride);
            if (r.Key.Kind != DrawRecordDraw) {
                Streamed.push_back(StreamedDraw{GL_TRIANGLES, first, 0});
                continue;
            }
            const unsigned char* v = list.Vertices.data() + r.VertexOffset;
            if (r.Key.Primitive == GL_TRIANGLE_STRIP && r.Key.VertexCount == 4) {
                for (int corner : {0, 1, 2, 2, 1, 3})
                    StreamBytes.insert(StreamBytes.end(), v + corner * FvfQuadStride,
                                       v + (corner + 1) * FvfQuadStride);
                Streamed.push_back(StreamedDraw{GL_TRIANGLES, first, 6});
                continue;
            }
            StreamBytes.insert(StreamBytes.end(), v,
                               v + static_cast<size_t>(r.Key.VertexCount) * FvfQuadStride);
            Streamed.push_back(
                StreamedDraw{r.Key.Primitive, first, static_cast<GLsizei>(r.Key.VertexCount)});
        }
        if (!StreamBytes.empty())
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(StreamBytes.size()),
                         StreamBytes.data(), GL_STREAM_DRAW);
    }

    // 1 when every vertex of the draw r has the same colour, given in
    // *colour.
    static bool SameDiffuse(const DrawList& list, const DrawRecord& r, DWORD* colour) {
        const unsigned char* v = list.Vertices.data() + r.VertexOffset;
        DWORD first;
        std::memcpy(&first, v + 12, sizeof first);
        for (std::uint32_t i = 1; i < r.Key.VertexCount; ++i) {
            DWORD c;
            std::memcpy(&c, v + static_cast<size_t>(i) * FvfQuadStride + 12, sizeof c);
            if (c != first) return false;
        }
        *colour = first;
        return true;
    }

    void SetSampler(const DrawKey& k) {
        const DWORD u = k.Stage[6], v = k.Stage[7], w = k.Stage[8], border = k.Stage[9];
        const DWORD mag = k.Stage[10], min = k.Stage[11];
        SamplerCache& s = SamplerState;
        if (!s.Known || s.AddressU != u)
            glSamplerParameteri(Sampler, GL_TEXTURE_WRAP_S, AddressMode(u));
        if (!s.Known || s.AddressV != v)
            glSamplerParameteri(Sampler, GL_TEXTURE_WRAP_T, AddressMode(v));
        if (!s.Known || s.AddressW != w)
            glSamplerParameteri(Sampler, GL_TEXTURE_WRAP_R, AddressMode(w));
        if (!s.Known || s.Border != border) {
            GLfloat colour[4] = {((border >> 16) & 0xFF) / 255.0f, ((border >> 8) & 0xFF) / 255.0f,
                                 (border & 0xFF) / 255.0f, (border >> 24) / 255.0f};
            glSamplerParameterfv(Sampler, GL_TEXTURE_BORDER_COLOR, colour);
        }
        if (!s.Known || s.Mag != mag)
            glSamplerParameteri(Sampler, GL_TEXTURE_MAG_FILTER,
                                mag == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
        if (!s.Known || s.Min != min)
            glSamplerParameteri(Sampler, GL_TEXTURE_MIN_FILTER,
                                min == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
        s = SamplerCache{true, u, v, w, border, mag, min};
    }

    // Copies the back buffer's changed part (or all of it) to the window:
    // only the part when the window keeps the rest and shows the picture at
    // its own size, as it did at the last present.
    void ShowOnWindow(const PixelRect& damage, bool whole) {
        int dw = 0, dh = 0;
        SDL_GL_GetDrawableSize(Gl->Window, &dw, &dh);
        int bw = static_cast<int>(BackBuffer->W), bh = static_cast<int>(BackBuffer->H);
        // Letterbox as the window layer maps the mouse. GL's rows count from
        // the bottom, so the picture's top edge is the rectangle's bottom.
        // The window layer's menu strip, when shown, takes the top rows.
        RECT picture = PlatformDrawablePictureRect(Gl->Window, dw, dh);
        int w = picture.right - picture.left, h = picture.bottom - picture.top;
        int x0 = picture.left, y0 = dh - picture.bottom;
        if (!PresentModeKnown) {
            WindowMode = D3D8WindowPresentMode(Gl->Window);
            PresentModeKnown = true;
        }
        const bool part = !whole && !FullRedraw && WindowMode != WindowPresentMode::Swap &&
                          w == bw && h == bh && dw == WindowWidth && dh == WindowHeight;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, BackBuffer->Framebuffer);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
        if (part) {
            glBlitFramebuffer(damage.Left, damage.Top, damage.Right, damage.Bottom,
                              x0 + damage.Left, y0 + h - damage.Top, x0 + damage.Right,
                              y0 + h - damage.Bottom, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        } else {
            // Only the bars of a letterbox (and the strip above the picture)
            // need clearing; a picture that fills the drawable covers it all.
            if (x0 > 0 || y0 > 0 || w < dw || h < dh) {
                glClearColor(0, 0, 0, 1);
                glClear(GL_COLOR_BUFFER_BIT);
            }
            glBlitFramebuffer(0, 0, bw, bh, x0, y0 + h, x0 + w, y0, GL_COLOR_BUFFER_BIT,
                              (w == bw && h == bh) ? GL_NEAREST : GL_LINEAR);
        }
        // The input method's composition over the picture, as the system's
        // own window would lie.
        ImmDrawCompositionOverlay(Gl->Window, picture, dh);
        // The menu bar and its open pop-up, drawn by the window layer.
        PlatformDrawMenuOverlay(Gl->Window, dw, dh);
        // A window whose size changed since the last present (the menu strip
        // coming or going, a resize) is swapped whole: the GL buffers take the
        // new size only then, and copying a rectangle of the new size out of
        // buffers of the old one is refused by the X server.
        const bool resized = dw != WindowWidth || dh != WindowHeight;
        WindowWidth = dw;
        WindowHeight = dh;
        if (WindowMode == WindowPresentMode::CopyRectangle && !resized) {
            if (part)
                D3D8CopyRectangleToWindow(Gl->Window, x0 + damage.Left, y0 + h - damage.Bottom,
                                          damage.Right - damage.Left, damage.Bottom - damage.Top);
            else
                D3D8CopyRectangleToWindow(Gl->Window, 0, 0, dw, dh);
            glFlush();
            return;
        }
        SDL_GL_SwapWindow(Gl->Window);
    }

    bool MakeBackBuffer() {
        IDirect3DTexture8* texture = NULL;
        D3DFORMAT format = Params.BackBufferFormat;
        if (CreateTexture(Params.BackBufferWidth, Params.BackBufferHeight, 1, D3DUSAGE_RENDERTARGET,
                          format, D3DPOOL_DEFAULT, &texture) < 0)
            return false;
        Texture8* t = static_cast<Texture8*>(texture);
        if (!t->Prepare()) {
            t->Release();
            return false;
        }
        if (BackBufferSurface) BackBufferSurface->Release();
        if (BackBuffer) BackBuffer->Release();
        BackBuffer = t;
        BackBufferSurface = new Surface8(t);
        if (Target) Target->Release();
        Target = BackBufferSurface;
        Target->AddRef();
        if (DepthTarget) DepthTarget->Release();
        DepthTarget = NULL;
        if (AutoDepth) AutoDepth->Release();
        AutoDepth = NULL;
        if (Params.EnableAutoDepthStencil) {
            AutoDepth = new Surface8(Gl, Params.BackBufferWidth, Params.BackBufferHeight);
            DepthTarget = AutoDepth;
            DepthTarget->AddRef();
        }
        BindTarget();
        return true;
    }

    void BindTarget() {
        glBindFramebuffer(GL_FRAMEBUFFER, Target->Texture->Framebuffer);
        glViewport(0, 0, Target->Texture->W, Target->Texture->H);
    }

    GlContextRef Gl;
    D3DPRESENT_PARAMETERS Params;
    Texture8* BackBuffer = NULL;
    Surface8* BackBufferSurface = NULL;
    Surface8* AutoDepth = NULL;
    Surface8* Target = NULL;
    Surface8* DepthTarget = NULL;
    Texture8* BoundTexture = NULL;
    VertexBuffer8* Stream = NULL;
    UINT StreamStride = 0;
    DWORD VertexShaderHandle = 0;
    D3DMATRIX World, View, Projection;
    DWORD Stage[32] = {};
    bool BlendEnabled = false;
    DWORD SourceBlend = D3DBLEND_ONE;
    DWORD DestBlend = D3DBLEND_ZERO;
    DWORD CullMode = D3DCULL_CCW;
    bool InScene = false;
    bool NoWait = false;
    bool FullRedraw = false;
    FILE* FrameLog = NULL;
    std::chrono::steady_clock::time_point NextFrame;

    DrawList Frame;                  // the back buffer's records since the last Present
    size_t FrameDone = 0;            // of which rasterised already
    bool FrameFlushed = false;       // some were: the frame is presented whole
    unsigned ShownOverlaySerial = 0; // the composition last shown on the window
    unsigned ShownMenuSerial = 0;    // and the menu strip
    DrawList Shown;                  // the last presented frame's records, without textures
    bool ShownValid = false;
    Segment Offscreen;
    // How presents reach the window, and its drawable size at the last one.
    bool PresentModeKnown = false;
    WindowPresentMode WindowMode = WindowPresentMode::Swap;
    int WindowWidth = 0, WindowHeight = 0;

    GLuint VertexShader = 0, VertexArray = 0, StreamBuffer = 0, Sampler = 0;
    std::deque<ProgramVariant> Variants; // stable addresses
    std::vector<StreamedDraw> Streamed;  // of the records being rasterised
    std::vector<char> Hidden;            // of the records being rasterised
    std::vector<unsigned char> StreamBytes;
    SamplerCache SamplerState;
};

// ---------------------------------------------------------------------------
// The Direct3D object: one adapter with 800 x 600 at 60 Hz in X8R8G8B8 and
// R5G6B5.

const D3DDISPLAYMODE AdapterModes[] = {
    {800, 600, 60, D3DFMT_X8R8G8B8},
    {800, 600, 60, D3DFMT_R5G6B5},
};
constexpr UINT AdapterModeCount = sizeof AdapterModes / sizeof AdapterModes[0];

std::mutex IdentifierLock;
std::string RendererName, VendorName;
// The first four numbers of GL_VERSION ("4.5 (Core Profile) Mesa 22.3.6"
// gives 4, 5, 22, 3): the GL version and the driver's own, as the four
// 16-bit parts of a driver version.
LONGLONG DriverVersion = 0;

LONGLONG ParseDriverVersion(const char* text) {
    unsigned long long version = 0;
    int parts = 0;
    for (const char* p = text; p && *p && parts < 4;) {
        if (*p < '0' || *p > '9') {
            ++p;
            continue;
        }
        unsigned value = 0;
        while (*p >= '0' && *p <= '9') {
            value = value * 10 + static_cast<unsigned>(*p - '0');
            if (value > 0xFFFF) value = 0xFFFF;
            ++p;
        }
        version |= static_cast<unsigned long long>(value) << (48 - 16 * parts);
        ++parts;
    }
    return static_cast<LONGLONG>(version);
}

void RecordIdentifier() {
    std::lock_guard<std::mutex> guard(IdentifierLock);
    if (!RendererName.empty()) return;
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    RendererName = renderer ? renderer : "OpenGL";
    VendorName = vendor ? vendor : "OpenGL";
    DriverVersion = ParseDriverVersion(reinterpret_cast<const char*>(glGetString(GL_VERSION)));
}

void SetCoreAttributes() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

class Direct3D8 final : public IDirect3D8, public RefCounted {
public:
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override {
        ULONG left;
        if (ReleaseImpl(&left)) delete this;
        return left;
    }

    UINT GetAdapterModeCount(UINT adapter) override { return adapter == 0 ? AdapterModeCount : 0; }

    HRESULT EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* out) override {
        if (adapter != 0 || mode >= AdapterModeCount || !out) return D3DERR_INVALIDCALL;
        *out = AdapterModes[mode];
        return D3D_OK;
    }

    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) override {
        if (adapter != 0 || !out) return D3DERR_INVALIDCALL;
        out->Width = 800;
        out->Height = 600;
        out->RefreshRate = 60;
        out->Format = D3DFMT_X8R8G8B8;
        SDL_DisplayMode desktop;
        if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
            out->Width = desktop.w;
            out->Height = desktop.h;
            if (desktop.refresh_rate > 0) out->RefreshRate = desktop.refresh_rate;
        }
        return D3D_OK;
    }

    HRESULT GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER8* out) override {
        if (adapter != 0 || !out) return D3DERR_INVALIDCALL;
        bool known;
        {
            std::lock_guard<std::mutex> guard(IdentifierLock);
            known = !RendererName.empty();
        }
        if (!known && !ProbeIdentifier()) return D3DERR_NOTAVAILABLE;
        std::lock_guard<std::mutex> guard(IdentifierLock);
        std::memset(out, 0, sizeof *out);
        std::snprintf(out->Driver, sizeof out->Driver, "%s", VendorName.c_str());
        std::snprintf(out->Description, sizeof out->Description, "%s", RendererName.c_str());
        out->DriverVersion = DriverVersion;
        return D3D_OK;
    }

    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviour,
                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice8** device) override {
        if (!device) return D3DERR_INVALIDCALL;
        *device = NULL;
        if (adapter != 0 || !params) return D3DERR_INVALIDCALL;
        // The hardware device only; no software rasteriser is registered.
        if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
        if (!(behaviour &
              (D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_SOFTWARE_VERTEXPROCESSING)))
            return D3DERR_INVALIDCALL;
        HWND hwnd = params->hDeviceWindow ? params->hDeviceWindow : focusWindow;
        SDL_Window* window = D3D8SdlWindow(hwnd);
        if (!window || params->MultiSampleType != D3DMULTISAMPLE_NONE ||
            params->BackBufferCount > 1)
            return D3DERR_INVALIDCALL;
        if (params->Windowed) {
            D3DDISPLAYMODE desktop;
            GetAdapterDisplayMode(0, &desktop);
            if (params->BackBufferFormat != desktop.Format) return D3DERR_INVALIDCALL;
            if (params->BackBufferWidth == 0 || params->BackBufferHeight == 0) {
                int w = 0, h = 0;
                SDL_GetWindowSize(window, &w, &h);
                if (params->BackBufferWidth == 0) params->BackBufferWidth = w;
                if (params->BackBufferHeight == 0) params->BackBufferHeight = h;
            }
        } else {
            bool listed = false;
            for (const D3DDISPLAYMODE& m : AdapterModes)
                if (m.Width == params->BackBufferWidth && m.Height == params->BackBufferHeight &&
                    m.Format == params->BackBufferFormat &&
                    (params->FullScreen_RefreshRateInHz == 0 ||
                     params->FullScreen_RefreshRateInHz == m.RefreshRate))
                    listed = true;
            if (!listed) return D3DERR_INVALIDCALL;
        }
        if (params->BackBufferCount == 0) params->BackBufferCount = 1;

        SetCoreAttributes();
        SDL_GLContext context = SDL_GL_CreateContext(window);
        if (!context) {
            std::fprintf(stderr, "d3d8: no OpenGL 3.3 core context: %s\n", SDL_GetError());
            return D3DERR_NOTAVAILABLE;
        }
        auto gl = std::make_shared<GlContext>();
        gl->Window = window;
        gl->WindowId = SDL_GetWindowID(window);
        gl->Context = context;
        gl->Owner = std::this_thread::get_id();
        gl->MakeCurrent();
        // Wait for the display when the driver can; Present paces itself
        // either way.
        SDL_GL_SetSwapInterval(1);
        RecordIdentifier();
        SDL_SetWindowFullscreen(window, params->Windowed ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        Device8* d = new Device8(gl, *params);
        if (!d->Start()) {
            d->Release();
            return D3DERR_NOTAVAILABLE;
        }
        *device = d;
        return D3D_OK;
    }

private:
    // The GL strings before any device exists: a hidden window of our own.
    static bool ProbeIdentifier() {
        if (!PlatformEnsureVideo()) return false;
        SDL_GLContext previous = SDL_GL_GetCurrentContext();
        SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
        SDL_Window* w = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        bool ok = false;
        if (w) {
            SetCoreAttributes();
            SDL_GLContext c = SDL_GL_CreateContext(w);
            if (c) {
                RecordIdentifier();
                ok = true;
                SDL_GL_DeleteContext(c);
            }
            SDL_DestroyWindow(w);
        }
        if (previous) SDL_GL_MakeCurrent(previousWindow, previous);
        return ok;
    }
};

} // namespace

IDirect3D8* Direct3DCreate8(UINT sdkVersion) {
    if (sdkVersion != D3D_SDK_VERSION) return NULL;
    return new Direct3D8();
}
