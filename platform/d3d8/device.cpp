// The Direct3D 8 device over OpenGL: its states, the records of its clears
// and draws, and Present, which rasterises and shows only what changed.
#include "platform/d3d8/device.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/d3d8/d3d8_internal.h"
#include "platform/d3d8/draw_list.h"
#include "platform/d3d8/frame_pacing.h"
#include "platform/d3d8/pipeline.h"
#include "platform/d3d8/textures.h"
#include "platform/imm/imm_internal.h"
#include "platform/win32/window_internal.h"

namespace {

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

class Device8;
// The live devices (main thread), so that the window layer can have a
// window's last frame shown again while the engine's loop waits on a box.
std::vector<Device8*> LiveDevices;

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
        const char* full = std::getenv("BRIVALTE_FULL_REDRAW");
        FullRedraw = full && *full && std::strcmp(full, "0") != 0;
        LiveDevices.push_back(this);
    }

    // Builds the GL pipeline and the back buffer; false when GL refuses.
    bool Start() { return Raster.Start() && MakeBackBuffer(); }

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
        ForgetBase();
        ShownValid = false;
        FrameDone = 0;
        FrameFlushed = false;
        Params = *params;
        PlatformSetWindowFullscreen(Gl->Window, !Params.Windowed);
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
        // What the desktop painted over or threw away (an expose, a move, a
        // restore) is not in the window any more: it is shown whole again.
        const unsigned exposures = PlatformWindowDamageSerial();
        const bool exposed = exposures != ShownExposures;
        // The window's drawable as the window system has it now: when its
        // size is not the one the last present used (a switch of mode, a
        // window manager's late answer, a resize), or the X server refused a
        // request since, the window is shown whole, unchanged frame or not.
        // The size is asked (under X11 a round trip) only when the window is
        // presented anyway or may have changed since it was last asked.
        const unsigned xErrors = PlatformXErrorCount();
        int dw = WindowWidth, dh = WindowHeight;
        bool windowChanged = xErrors != ShownXErrors;
        bool asked = false;
        const auto askSize = [&] {
            SizeAskedSerial = PlatformWindowChangeSerial();
            PlatformDrawableSize(Gl->Window, &dw, &dh);
            windowChanged = windowChanged || dw != WindowWidth || dh != WindowHeight;
            asked = true;
        };
        const auto mayHaveChanged = [&] {
            return PlatformWindowChangeSerial() != SizeAskedSerial ||
                   PlatformWindowEventsWaiting(Gl->Window);
        };
        if (Frame.Records.empty() && ShownValid && !FrameFlushed && !FullRedraw &&
            !overlayChanged && !exposed && !windowChanged) {
            if (mayHaveChanged()) askSize();
            if (!windowChanged) return S_FALSE;
        }
        const bool drawWhole =
            FullRedraw || !ShownValid || FrameFlushed || !Frame.StartsWithFullClear(bw, bh);
        DamageRects damage;
        if (drawWhole)
            damage.Add(whole);
        else
            damage = DrawListDamage(Frame, Shown, bw, bh, ChangedTexels);
        if (damage.Empty() && !overlayChanged && !exposed && !windowChanged) {
            if (!asked && mayHaveChanged()) askSize();
            if (!windowChanged) {
                // The frame equals the one on screen.
                Frame.Reset();
                FrameDone = 0;
                return S_FALSE;
            }
        }
        if (!asked) askSize();
        if (drawWhole)
            Raster.Rasterise(Frame, FrameDone, Frame.Records.size(), BackBuffer, NULL);
        else
            Raster.Rasterise(Frame, CopyFromBase(damage), Frame.Records.size(), BackBuffer,
                             &damage);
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
        ShowOnWindow(damage, drawWhole || overlayChanged || exposed || composing, windowChanged, dw,
                     dh);
        ShownXErrors = xErrors;
        ShownExposures = exposures;
        PresentedOnce = true;
        ShownOverlaySerial = overlay;
        ShownMenuSerial = menu;
        Pacer.LogPresent(damage);
        BindTarget();
        return D3D_OK;
    }

    DWORD PresentWaitMilliseconds() override { return Pacer.MillisecondsToNextFrame(); }

    // Shows the last presented frame on the window again, whole, at once
    // (the desktop damaged it while the engine's loop could not present).
    // Nothing when the back buffer holds a part of a new frame already.
    void ShowAgain() {
        if (!PresentedOnce || FrameDone || FrameFlushed || !Gl->MakeCurrent()) return;
        int dw = 0, dh = 0;
        PlatformDrawableSize(Gl->Window, &dw, &dh);
        ShowOnWindow(DamageRects{}, true, dw != WindowWidth || dh != WindowHeight, dw, dh, false);
        ShownExposures = PlatformWindowDamageSerial();
        BindTarget();
    }

    SDL_Window* Window() const { return Gl->Window; }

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
        DrawRecord& kept = list.Records.back();
        kept.Bounds = Rasteriser::ChangingBounds(list, kept, texture, tw, th);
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
        std::erase(LiveDevices, this);
        bool live = Gl->MakeCurrent();
        Frame.Reset();
        Shown.Reset();
        ForgetBase();
        Offscreen.List.Reset();
        if (Offscreen.Target) Offscreen.Target->Release();
        if (BoundTexture) BoundTexture->Release();
        if (Stream) Stream->Release();
        if (Target) Target->Release();
        if (DepthTarget) DepthTarget->Release();
        if (BackBufferSurface) BackBufferSurface->Release();
        if (AutoDepth) AutoDepth->Release();
        if (BackBuffer) BackBuffer->Release();
        if (!live) return;
        Raster.Release();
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

    // Records [from, end) of list were just rasterised into t: t takes a new
    // version, which keeps the texels they may have changed (their bounds).
    static void NoteChange(Texture8* t, const DrawList& list, size_t from) {
        ++t->Version;
        Texture8::Change change;
        change.Version = t->Version;
        for (size_t i = from; i < list.Records.size(); ++i)
            change.Texels.Add(list.Records[i].Bounds);
        if (t->ChangeCount == Texture8::KeptChanges) {
            for (int i = 1; i < Texture8::KeptChanges; ++i) t->Changes[i - 1] = t->Changes[i];
            --t->ChangeCount;
        }
        t->Changes[t->ChangeCount++] = change;
    }

    // What the render target that record draws changed since its version
    // since: known while every version after it is among its kept changes.
    static bool ChangedTexels(const DrawRecord& record, std::uint64_t since, DamageRects* texels,
                              int* texW, int* texH) {
        const Texture8* t = static_cast<const Texture8*>(record.Texture);
        if (!t || !t->IsRenderTarget() || record.Key.TextureVersion != t->Version) return false;
        std::uint64_t next = since + 1;
        for (int i = 0; i < t->ChangeCount; ++i) {
            const Texture8::Change& c = t->Changes[i];
            if (c.Version < next) continue;
            if (c.Version != next) return false;
            texels->Add(c.Texels);
            ++next;
        }
        if (next != t->Version + 1) return false;
        *texW = static_cast<int>(t->W);
        *texH = static_cast<int>(t->H);
        return true;
    }

    // Rasterises the waiting records of the back buffer; the frame is then
    // presented whole.
    void FlushFrame() {
        if (FrameDone == Frame.Records.size()) return;
        Raster.Rasterise(Frame, FrameDone, Frame.Records.size(), BackBuffer, NULL);
        FrameDone = Frame.Records.size();
        FrameFlushed = true;
    }

    // Rasterises the waiting records of the render target now.
    void FlushSegment() {
        Texture8* t = Offscreen.Target;
        if (!t || Offscreen.Done == Offscreen.List.Records.size()) return;
        if (References(Frame, FrameDone, t)) FlushFrame();
        Raster.Rasterise(Offscreen.List, Offscreen.Done, Offscreen.List.Records.size(), t, NULL);
        NoteChange(t, Offscreen.List, Offscreen.Done);
        Offscreen.Done = Offscreen.List.Records.size();
        Offscreen.Forced = true;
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
            Raster.Rasterise(list, Offscreen.Done, list.Records.size(), t, NULL);
            NoteChange(t, list, Offscreen.Done);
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

    // The picture that the first records of a frame make, when those stay
    // the same from frame to frame (the clear and the background under
    // characters that move), is kept in a render target of its own: a frame
    // drawn in part copies it into the damage instead of drawing those
    // records there again. They drew it whole, as a whole frame draws them,
    // and a frame drawn in part starts with a clear of the whole target, so
    // its pixels follow from those records alone: the copy holds exactly
    // the pixels they give. Returns how many of the frame's records the copy
    // stands for (0 when none).
    size_t CopyFromBase(const DamageRects& damage) {
        const size_t n = Frame.Records.size();
        size_t kept = BaseRecipe.Records.size();
        bool same = Base && kept > 0 && kept <= n;
        for (size_t i = 0; same && i < kept; ++i)
            same = Frame.Same(Frame.Records[i], BaseRecipe, BaseRecipe.Records[i]);
        if (same) {
            // When it fails, the kept picture is still the one it was.
            if (HeadOutgrewBase(damage)) MakeBase(damage);
        } else if (!MakeBase(damage)) {
            return 0;
        }
        kept = BaseRecipe.Records.size();
        glBindFramebuffer(GL_READ_FRAMEBUFFER, Base->Framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, BackBuffer->Framebuffer);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // One format, no scaling: the rows are copied as they are.
        for (int i = 0; i < damage.Count; ++i) {
            const PixelRect& d = damage.Rects[i];
            glBlitFramebuffer(d.Left, d.Top, d.Right, d.Bottom, d.Left, d.Top, d.Right, d.Bottom,
                              GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        return kept;
    }

    // Draws the frame's first records that equal the last frame's into the
    // kept picture, when they draw where the frame changed and the change
    // is small enough that copying pays back the whole drawing within a few
    // frames; false when it does not pay or GL refuses.
    bool MakeBase(const DamageRects& damage) {
        const int bw = static_cast<int>(BackBuffer->W), bh = static_cast<int>(BackBuffer->H);
        long long changed = 0;
        for (int i = 0; i < damage.Count; ++i) {
            const PixelRect& d = damage.Rects[i];
            changed += static_cast<long long>(d.Right - d.Left) * (d.Bottom - d.Top);
        }
        if (changed * 2 > static_cast<long long>(bw) * bh) return false;
        const size_t head = HeadSameAsShown();
        bool drawsThere = false;
        for (size_t i = 0; i < head && !drawsThere; ++i)
            drawsThere = Frame.Records[i].Key.Kind == DrawRecordDraw &&
                         damage.Meets(Frame.Records[i].Bounds);
        if (!drawsThere) return false;
        if (!Base) {
            IDirect3DTexture8* texture = NULL;
            if (CreateTexture(BackBuffer->W, BackBuffer->H, 1, D3DUSAGE_RENDERTARGET,
                              Params.BackBufferFormat, D3DPOOL_DEFAULT, &texture) < 0)
                return false;
            Base = static_cast<Texture8*>(texture);
            if (!Base->Prepare()) {
                ForgetBase();
                return false;
            }
        }
        BaseRecipe.Reset();
        OutgrownHead = 0;
        Raster.Rasterise(Frame, 0, head, Base, NULL);
        for (size_t i = 0; i < head; ++i) {
            DrawRecord r = Frame.Records[i];
            r.Texture = nullptr;
            r.VertexOffset = static_cast<std::uint32_t>(BaseRecipe.Vertices.size());
            if (r.Key.Kind == DrawRecordDraw) {
                const unsigned char* v = Frame.Vertices.data() + Frame.Records[i].VertexOffset;
                BaseRecipe.Vertices.insert(BaseRecipe.Vertices.end(), v,
                                           v + static_cast<size_t>(r.Key.VertexCount) * 24);
            }
            BaseRecipe.Records.push_back(r);
        }
        return true;
    }

    // How many of the frame's first records equal those of the frame on
    // screen.
    size_t HeadSameAsShown() const {
        const size_t n = Frame.Records.size();
        size_t head = 0;
        while (head < n && head < Shown.Records.size() &&
               Frame.Same(Frame.Records[head], Shown, Shown.Records[head]))
            ++head;
        return head;
    }

    // 1 when more of the frame's first records than the kept picture holds
    // have stayed the same, some of those beyond it draw where the frame
    // changed, and the same was true of the last frame drawn in part. The
    // picture was kept while those records still changed (a window that
    // opened, say), and it is made again with them once they are still, so
    // that they are copied instead of drawn again in every frame. Asking
    // for two frames in a row keeps records that change every other frame
    // from making the picture again each time.
    bool HeadOutgrewBase(const DamageRects& damage) {
        const size_t kept = BaseRecipe.Records.size();
        const size_t head = HeadSameAsShown();
        bool drawsThere = false;
        for (size_t i = kept; i < head && !drawsThere; ++i)
            drawsThere = Frame.Records[i].Key.Kind == DrawRecordDraw &&
                         damage.Meets(Frame.Records[i].Bounds);
        const size_t before = OutgrownHead;
        OutgrownHead = drawsThere ? head : 0;
        if (!drawsThere || before != head) return false;
        OutgrownHead = 0;
        return true;
    }

    void ForgetBase() {
        OutgrownHead = 0;
        BaseRecipe.Reset();
        if (Base) Base->Release();
        Base = NULL;
    }

    // Copies the back buffer's changed part (or all of it) to the window,
    // whose drawable is dw x dh: only the part when the window keeps the rest
    // and has not changed since the last present. A picture shown at its own
    // size copies the part's pixels; a scaled one (full screen) scales the
    // whole picture as ever, clipped to where the part lands with the few
    // pixels around it that its filter reaches, so those pixels come out as
    // a whole present would make them.
    // A window that changed (resized) is shown whole and swapped twice: the
    // GL buffers take the drawable's new size only at a swap, so the first
    // may still show the picture in buffers of the old size, and copying a
    // rectangle of the new size out of those is refused by the X server.
    // paced: the copy or swap waits for the frame's time on the 60 Hz grid.
    void ShowOnWindow(const DamageRects& damage, bool whole, bool resized, int dw, int dh,
                      bool paced = true) {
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
        const bool scaled = w != bw || h != bh;
        const bool part = !whole && !resized && !FullRedraw &&
                          WindowMode != WindowPresentMode::Swap && w > 0 && h > 0;
        // Where each changed rectangle lands in the drawable (rows from its
        // top), and all of them.
        PixelRect landed[DamageRects::MaxRects];
        PixelRect bounds;
        if (part) {
            const PixelRect inPicture{x0, static_cast<int>(picture.top), x0 + w,
                                      static_cast<int>(picture.bottom)};
            const double sx = double(w) / bw, sy = double(h) / bh;
            const int reach = scaled ? static_cast<int>(std::ceil(std::max(sx, sy) / 2)) + 1 : 0;
            for (int i = 0; i < damage.Count; ++i) {
                const PixelRect& d = damage.Rects[i];
                const PixelRect r{static_cast<int>(std::floor(x0 + d.Left * sx)) - reach,
                                  static_cast<int>(std::floor(picture.top + d.Top * sy)) - reach,
                                  static_cast<int>(std::ceil(x0 + d.Right * sx)) + reach,
                                  static_cast<int>(std::ceil(picture.top + d.Bottom * sy)) + reach};
                landed[i] = r.Intersect(inPicture);
                if (i == 0)
                    bounds = landed[i];
                else
                    bounds.Unite(landed[i]);
            }
        }
        WindowWidth = dw;
        WindowHeight = dh;
        for (int pass = 0; pass < (resized ? 2 : 1); ++pass) {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, BackBuffer->Framebuffer);
            glDisable(GL_SCISSOR_TEST);
            glDisable(GL_BLEND);
            if (part && !scaled) {
                for (int i = 0; i < damage.Count; ++i) {
                    const PixelRect& d = damage.Rects[i];
                    glBlitFramebuffer(d.Left, d.Top, d.Right, d.Bottom, x0 + d.Left, y0 + h - d.Top,
                                      x0 + d.Right, y0 + h - d.Bottom, GL_COLOR_BUFFER_BIT,
                                      GL_NEAREST);
                }
            } else if (part) {
                glEnable(GL_SCISSOR_TEST);
                for (int i = 0; i < damage.Count; ++i) {
                    const PixelRect& r = landed[i];
                    if (r.Empty()) continue;
                    glScissor(r.Left, dh - r.Bottom, r.Right - r.Left, r.Bottom - r.Top);
                    glBlitFramebuffer(0, 0, bw, bh, x0, y0 + h, x0 + w, y0, GL_COLOR_BUFFER_BIT,
                                      GL_LINEAR);
                }
                glDisable(GL_SCISSOR_TEST);
            } else {
                // Only the bars of a letterbox (and the strip above the
                // picture) need clearing; a picture that fills the drawable
                // covers it all.
                if (x0 > 0 || y0 > 0 || w < dw || h < dh) {
                    glClearColor(0, 0, 0, 1);
                    glClear(GL_COLOR_BUFFER_BIT);
                }
                glBlitFramebuffer(0, 0, bw, bh, x0, y0 + h, x0 + w, y0, GL_COLOR_BUFFER_BIT,
                                  scaled ? GL_LINEAR : GL_NEAREST);
            }
            // The input method's composition over the picture, as the
            // system's own window would lie.
            ImmDrawCompositionOverlay(Gl->Window, picture, dh);
            // The menu bar and its open pop-up, drawn by the window layer:
            // after a part, only where they lie over it (the window's
            // framebuffer keeps the rest, and a change of the menu is shown
            // whole).
            const RECT changed{bounds.Left, bounds.Top, bounds.Right, bounds.Bottom};
            PlatformDrawMenuOverlay(Gl->Window, dw, dh, part ? &changed : nullptr);
            // The window shows the new picture from the copy or swap below:
            // everything is drawn first (the rasteriser would otherwise draw
            // it only then), and that step waits for the frame's time.
            if (pass == 0 && paced && Pacer.Paced()) {
                glFinish();
                Pacer.WaitForFrameTime();
            }
            if (WindowMode == WindowPresentMode::CopyRectangle && !resized) {
                if (part)
                    for (int i = 0; i < damage.Count; ++i) {
                        const PixelRect& r = landed[i];
                        if (!r.Empty())
                            D3D8CopyRectangleToWindow(Gl->Window, r.Left, dh - r.Bottom,
                                                      r.Right - r.Left, r.Bottom - r.Top);
                    }
                else
                    D3D8CopyRectangleToWindow(Gl->Window, 0, 0, dw, dh);
                glFlush();
                return;
            }
            SDL_GL_SwapWindow(Gl->Window);
        }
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
    bool FullRedraw = false;
    FramePacer Pacer;

    DrawList Frame;                  // the back buffer's records since the last Present
    size_t FrameDone = 0;            // of which rasterised already
    bool FrameFlushed = false;       // some were: the frame is presented whole
    unsigned ShownOverlaySerial = 0; // the composition last shown on the window
    unsigned ShownMenuSerial = 0;    // and the menu strip
    DrawList Shown;                  // the last presented frame's records, without textures
    bool ShownValid = false;
    Segment Offscreen;
    Texture8* Base = NULL;   // the picture the records of BaseRecipe make
    DrawList BaseRecipe;     // without textures
    size_t OutgrownHead = 0; // the longer head of the last frame drawn in part, 0 when none
    // How presents reach the window, its drawable size at the last one and
    // the count of X errors then.
    bool PresentModeKnown = false;
    WindowPresentMode WindowMode = WindowPresentMode::Swap;
    int WindowWidth = 0, WindowHeight = 0;
    unsigned ShownXErrors = 0;
    unsigned ShownExposures = 0; // the window layer's damage count then
    bool PresentedOnce = false;  // the back buffer holds a presented frame
    // The window layer's change count when the drawable's size was last
    // asked (one the layer never has first, so the first present asks).
    unsigned SizeAskedSerial = ~0u;

    Rasteriser Raster;
};

} // namespace

void D3D8ShowLastFrame(SDL_Window* window) {
    for (Device8* device : LiveDevices)
        if (window && device->Window() == window) device->ShowAgain();
}

IDirect3DDevice8* D3D8StartDevice(GlContextRef gl, const D3DPRESENT_PARAMETERS& params) {
    Device8* d = new Device8(std::move(gl), params);
    if (d->Start()) return d;
    d->Release();
    return NULL;
}
