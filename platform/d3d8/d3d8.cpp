// Direct3D 8 over OpenGL 3.3 core (libepoxy) on the SDL2 window.
//
// Textures keep their pixels in memory and are sent to GL at the next draw
// that uses them after a lock. Render targets and the 800 x 600 back-buffer
// stand-in are framebuffer objects whose row 0 is the top row, as in Direct3D;
// Present scales the back buffer into the window with letterboxing. The vertex
// shader moves GL's pixel centres onto Direct3D's integer ones and maps
// Direct3D's 0..w depth range onto GL's, so the engine's own coordinate
// formulas rasterise as they did. All GL work happens on the thread that made
// the device.
#include <SDL.h>
#include <epoxy/gl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/d3d8.h"
#include "platform/d3d8/d3d8_internal.h"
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

const GlFormat GlFormats[] = {
    {D3DFMT_A8R8G8B8, 4, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, true, true},
    {D3DFMT_X8R8G8B8, 4, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, false, true},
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

class Texture8 final : public IDirect3DTexture8, public RefCounted {
public:
    Texture8(GlContextRef gl, UINT width, UINT height, const GlFormat* format, DWORD usage,
             D3DPOOL pool)
        : Gl(std::move(gl)), W(width), H(height), Format(format), Usage(usage), Pool(pool) {
        if (!IsRenderTarget()) Pixels.assign(static_cast<size_t>(W) * H * Format->BytesPerPixel, 0);
        Dirty.store(1);
    }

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

    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD) override {
        if (level != 0 || !locked || IsRenderTarget()) return D3DERR_INVALIDCALL;
        std::lock_guard<std::mutex> guard(LockMutex);
        if (IsLocked) return D3DERR_INVALIDCALL;
        size_t offset = 0;
        if (rect) {
            if (rect->left < 0 || rect->top < 0 || rect->right > static_cast<LONG>(W) ||
                rect->bottom > static_cast<LONG>(H) || rect->left >= rect->right ||
                rect->top >= rect->bottom)
                return D3DERR_INVALIDCALL;
            offset = static_cast<size_t>(rect->top) * W * Format->BytesPerPixel +
                     static_cast<size_t>(rect->left) * Format->BytesPerPixel;
        }
        IsLocked = true;
        locked->Pitch = static_cast<INT>(W * Format->BytesPerPixel);
        locked->pBits = Pixels.data() + offset;
        return D3D_OK;
    }

    HRESULT UnlockRect(UINT level) override {
        if (level != 0) return D3DERR_INVALIDCALL;
        std::lock_guard<std::mutex> guard(LockMutex);
        if (!IsLocked) return D3DERR_INVALIDCALL;
        IsLocked = false;
        Dirty.store(1);
        return D3D_OK;
    }

    bool IsRenderTarget() const { return (Usage & D3DUSAGE_RENDERTARGET) != 0; }

    // Makes the GL texture (and for a render target its framebuffer) and
    // sends the pixels when they changed. Owning thread, context current.
    bool Prepare() {
        if (!Name) {
            glGenTextures(1, &Name);
            glBindTexture(GL_TEXTURE_2D, Name);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            if (!Format->HasAlpha) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
            glTexImage2D(GL_TEXTURE_2D, 0, Format->InternalFormat, W, H, 0, Format->PixelFormat,
                         Format->PixelType, NULL);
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
            }
        }
        if (!IsRenderTarget() && Dirty.exchange(0)) {
            std::lock_guard<std::mutex> guard(LockMutex);
            glBindTexture(GL_TEXTURE_2D, Name);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, W, H, Format->PixelFormat, Format->PixelType,
                            Pixels.data());
        }
        return true;
    }

    GlContextRef Gl;
    UINT W, H;
    const GlFormat* Format;
    DWORD Usage;
    D3DPOOL Pool;
    std::vector<BYTE> Pixels;
    std::mutex LockMutex;
    bool IsLocked = false;
    std::atomic<int> Dirty{0};
    GLuint Name = 0;
    GLuint Framebuffer = 0;

private:
    ~Texture8() override {
        Gl->Delete(&GlContext::PendingFramebuffers, Framebuffer);
        Gl->Delete(&GlContext::PendingTextures, Name);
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
// Vertex buffers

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
        Dirty = true;
        return D3D_OK;
    }

    void Prepare() {
        if (!Name) {
            glGenBuffers(1, &Name);
            Dirty = true;
        }
        glBindBuffer(GL_ARRAY_BUFFER, Name);
        if (Dirty) {
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(Bytes.size()), Bytes.data(),
                         GL_DYNAMIC_DRAW);
            Dirty = false;
        }
    }

    GlContextRef Gl;
    std::vector<BYTE> Bytes;
    DWORD Fvf;
    bool IsLocked = false;
    bool Dirty = true;
    GLuint Name = 0;

private:
    ~VertexBuffer8() override { Gl->Delete(&GlContext::PendingBuffers, Name); }
};

// ---------------------------------------------------------------------------
// The fixed-function pipeline of the engine's one vertex format and one
// texture stage.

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

const char* const FragmentShaderSource = R"(#version 330 core
in vec4 Diffuse;
in vec2 Uv;
uniform sampler2D Stage0;
uniform int HasTexture;
uniform ivec3 ColourStage; // operation, argument 1, argument 2
uniform ivec3 AlphaStage;
out vec4 Result;
vec4 Argument(int a, vec4 texel) { return a == 2 ? texel : Diffuse; }
vec4 Combine(ivec3 stage, vec4 texel) {
    if (stage.x == 2) return Argument(stage.y, texel);
    if (stage.x == 3) return Argument(stage.z, texel);
    if (stage.x == 4) return Argument(stage.y, texel) * Argument(stage.z, texel);
    return Diffuse; // disabled
}
void main() {
    vec4 texel = HasTexture != 0 ? texture(Stage0, Uv) : vec4(1.0);
    Result = vec4(Combine(ColourStage, texel).rgb, Combine(AlphaStage, texel).a);
}
)";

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

// ---------------------------------------------------------------------------
// The device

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
        NextFrame = std::chrono::steady_clock::now();
    }

    // Builds the GL pipeline and the back buffer; false when GL refuses.
    bool Start() {
        GLuint vs = CompileShader(GL_VERTEX_SHADER, VertexShaderSource);
        GLuint fs = CompileShader(GL_FRAGMENT_SHADER, FragmentShaderSource);
        if (!vs || !fs) return false;
        Program = glCreateProgram();
        glAttachShader(Program, vs);
        glAttachShader(Program, fs);
        glLinkProgram(Program);
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint ok = 0;
        glGetProgramiv(Program, GL_LINK_STATUS, &ok);
        if (!ok) return false;
        glUseProgram(Program);
        UniformWvp = glGetUniformLocation(Program, "WorldViewProjection");
        UniformPixelStep = glGetUniformLocation(Program, "PixelStep");
        UniformHasTexture = glGetUniformLocation(Program, "HasTexture");
        UniformColourStage = glGetUniformLocation(Program, "ColourStage");
        UniformAlphaStage = glGetUniformLocation(Program, "AlphaStage");
        glUniform1i(glGetUniformLocation(Program, "Stage0"), 0);
        glGenVertexArrays(1, &VertexArray);
        glBindVertexArray(VertexArray);
        glGenSamplers(1, &Sampler);
        glBindSampler(0, Sampler);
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
        Params = *params;
        SDL_SetWindowFullscreen(Gl->Window, Params.Windowed ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        return MakeBackBuffer() ? D3D_OK : D3DERR_NOTAVAILABLE;
    }

    HRESULT Present(const RECT*, const RECT*, HWND, const void*) override {
        if (InScene) return D3DERR_INVALIDCALL;
        if (!Gl->MakeCurrent()) return D3DERR_DEVICELOST;
        Gl->FlushPending();
        int dw = 0, dh = 0;
        SDL_GL_GetDrawableSize(Gl->Window, &dw, &dh);
        int bw = static_cast<int>(BackBuffer->W), bh = static_cast<int>(BackBuffer->H);
        // Letterbox as the window layer maps the mouse. GL's rows count from
        // the bottom, so the picture's top edge is the rectangle's bottom.
        // The window layer's menu strip, when shown, takes the top rows.
        RECT picture = PlatformDrawablePictureRect(Gl->Window, dw, dh);
        int w = picture.right - picture.left, h = picture.bottom - picture.top;
        int x0 = picture.left, y0 = dh - picture.bottom;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, BackBuffer->Framebuffer);
        glBlitFramebuffer(0, 0, bw, bh, x0, y0 + h, x0 + w, y0, GL_COLOR_BUFFER_BIT,
                          (w == bw && h == bh) ? GL_NEAREST : GL_LINEAR);
        // The input method's composition lies over the picture, as the
        // system's own window would.
        ImmDrawCompositionOverlay(Gl->Window, picture, dh);
        // The menu bar and its open pop-up, drawn by the window layer.
        PlatformDrawMenuOverlay(Gl->Window, dw, dh);
        SDL_GL_SwapWindow(Gl->Window);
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
        BindTarget();
        glClearColor(((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f,
                     (colour & 0xFF) / 255.0f, (colour >> 24) / 255.0f);
        if (count == 0) {
            glDisable(GL_SCISSOR_TEST);
            glClear(GL_COLOR_BUFFER_BIT);
            return D3D_OK;
        }
        glEnable(GL_SCISSOR_TEST);
        for (DWORD i = 0; i < count; ++i) {
            const D3DRECT& r = rects[i];
            if (r.x2 <= r.x1 || r.y2 <= r.y1) continue;
            // Rows are stored top first, so GL's y is the Direct3D row.
            glScissor(r.x1, r.y1, r.x2 - r.x1, r.y2 - r.y1);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        glDisable(GL_SCISSOR_TEST);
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
        VertexShader = handle;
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
        if (!Stream || VertexShader != FvfQuad || StreamStride != FvfQuadStride || Stream->IsLocked)
            return D3DERR_INVALIDCALL;
        if (static_cast<unsigned long long>(start) + vertices >
            Stream->Bytes.size() / FvfQuadStride)
            return D3DERR_INVALIDCALL;
        if (BoundTexture && BoundTexture == Target->Texture) return D3DERR_INVALIDCALL;
        if (!Gl->MakeCurrent()) return D3DERR_DEVICELOST;
        Gl->FlushPending();
        BindTarget();
        glUseProgram(Program);
        glBindVertexArray(VertexArray);

        // Stage 0.
        if (BoundTexture) {
            if (!BoundTexture->Prepare()) return D3DERR_INVALIDCALL;
            BindTarget(); // Prepare may have bound a new framebuffer
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, BoundTexture->Name);
            glSamplerParameteri(Sampler, GL_TEXTURE_WRAP_S, AddressMode(Stage[D3DTSS_ADDRESSU]));
            glSamplerParameteri(Sampler, GL_TEXTURE_WRAP_T, AddressMode(Stage[D3DTSS_ADDRESSV]));
            glSamplerParameteri(Sampler, GL_TEXTURE_WRAP_R, AddressMode(Stage[D3DTSS_ADDRESSW]));
            DWORD b = Stage[D3DTSS_BORDERCOLOR];
            GLfloat border[4] = {((b >> 16) & 0xFF) / 255.0f, ((b >> 8) & 0xFF) / 255.0f,
                                 (b & 0xFF) / 255.0f, (b >> 24) / 255.0f};
            glSamplerParameterfv(Sampler, GL_TEXTURE_BORDER_COLOR, border);
            glSamplerParameteri(Sampler, GL_TEXTURE_MAG_FILTER,
                                Stage[D3DTSS_MAGFILTER] == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
            glSamplerParameteri(Sampler, GL_TEXTURE_MIN_FILTER,
                                Stage[D3DTSS_MINFILTER] == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
        }
        glUniform1i(UniformHasTexture, BoundTexture ? 1 : 0);
        glUniform3i(UniformColourStage, Stage[D3DTSS_COLOROP], Stage[D3DTSS_COLORARG1],
                    Stage[D3DTSS_COLORARG2]);
        glUniform3i(UniformAlphaStage, Stage[D3DTSS_ALPHAOP], Stage[D3DTSS_ALPHAARG1],
                    Stage[D3DTSS_ALPHAARG2]);

        // Transforms: row vectors, so v W V P; uploaded as stored, GL reads
        // the rows as columns, which is the transpose GL's column vectors need.
        D3DMATRIX wvp = Multiply(Multiply(World, View), Projection);
        glUniformMatrix4fv(UniformWvp, 1, GL_FALSE, &wvp.m[0][0]);
        glUniform2f(UniformPixelStep, 1.0f / Target->Texture->W, 1.0f / Target->Texture->H);

        // Frame buffer operations.
        if (BlendEnabled) {
            glEnable(GL_BLEND);
            glBlendFunc(BlendFactor(SourceBlend), BlendFactor(DestBlend));
        } else {
            glDisable(GL_BLEND);
        }
        if (CullMode == D3DCULL_NONE) {
            glDisable(GL_CULL_FACE);
        } else {
            // Target rows are stored top first, so a triangle Direct3D sees
            // clockwise is counter-clockwise to GL.
            glEnable(GL_CULL_FACE);
            glFrontFace(GL_CCW);
            glCullFace(CullMode == D3DCULL_CCW ? GL_BACK : GL_FRONT);
        }

        Stream->Prepare();
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, FvfQuadStride, (const void*)0);
        glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, FvfQuadStride,
                              (const void*)12);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, FvfQuadStride, (const void*)16);
        glDrawArrays(type == D3DPT_TRIANGLESTRIP ? GL_TRIANGLE_STRIP : GL_TRIANGLES,
                     static_cast<GLint>(start), static_cast<GLsizei>(vertices));
        return D3D_OK;
    }

    HRESULT ReadRenderTargetPixels(DWORD* pixels, UINT width, UINT height) override {
        if (!pixels || width != Target->Texture->W || height != Target->Texture->H)
            return D3DERR_INVALIDCALL;
        if (!Gl->MakeCurrent()) return D3DERR_DEVICELOST;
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
        if (BoundTexture) BoundTexture->Release();
        if (Stream) Stream->Release();
        if (Target) Target->Release();
        if (DepthTarget) DepthTarget->Release();
        if (BackBufferSurface) BackBufferSurface->Release();
        if (AutoDepth) AutoDepth->Release();
        if (BackBuffer) BackBuffer->Release();
        if (!live) return;
        if (Sampler) glDeleteSamplers(1, &Sampler);
        if (VertexArray) glDeleteVertexArrays(1, &VertexArray);
        if (Program) glDeleteProgram(Program);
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
    DWORD VertexShader = 0;
    D3DMATRIX World, View, Projection;
    DWORD Stage[32] = {};
    bool BlendEnabled = false;
    DWORD SourceBlend = D3DBLEND_ONE;
    DWORD DestBlend = D3DBLEND_ZERO;
    DWORD CullMode = D3DCULL_CCW;
    bool InScene = false;
    bool NoWait = false;
    std::chrono::steady_clock::time_point NextFrame;
    GLuint Program = 0, VertexArray = 0, Sampler = 0;
    GLint UniformWvp = -1, UniformPixelStep = -1, UniformHasTexture = -1;
    GLint UniformColourStage = -1, UniformAlphaStage = -1;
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
