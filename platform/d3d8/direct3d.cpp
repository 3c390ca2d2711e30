// The Direct3D 8 object: one adapter, its modes and identifier, and device
// creation on the engine's SDL window with a GL context of its own.
#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/d3d8.h"
#include "platform/d3d8/d3d8_internal.h"
#include "platform/d3d8/device.h"
#include "platform/d3d8/gl_context.h"
#include "platform/win32/window_internal.h"

// Direct3DCreate8 hands out a Direct3D8 object whose queries answer from a fixed mode table, the
// SDL desktop mode and cached GL strings. CreateDevice checks the request, fills gaps in the
// presentation parameters, makes a GL 3.3 core context on the caller's window, binds it to the
// calling thread and passes it to D3D8StartDevice. The identifier strings are process-wide state
// under IdentifierLock, filled by whichever comes first: a CreateDevice call or a hidden-window
// probe from GetAdapterIdentifier. GL strings can be read only while a context is current, which
// fixes the order of steps in both paths.
SDL_Window* D3D8SdlWindow(HWND hwnd) {
    if (!hwnd) return NULL;
    if (SDL_Window* test = D3D8TestWindowSdl(hwnd)) return test;
    return PlatformSdlWindow(hwnd);
}

namespace {

// ---------------------------------------------------------------------------
// The Direct3D object: one adapter with 800 x 600 at 60 Hz in X8R8G8B8 and
// R5G6B5.

const D3DDISPLAYMODE AdapterModes[] = {
    {800, 600, 60, D3DFMT_X8R8G8B8},
    {800, 600, 60, D3DFMT_R5G6B5},
};
constexpr UINT AdapterModeCount = sizeof AdapterModes / sizeof AdapterModes[0];

// Guards RendererName, VendorName and DriverVersion, which all Direct3D8 objects share.
std::mutex IdentifierLock;
// An empty RendererName means that nothing has been recorded yet.
std::string RendererName, VendorName;
// The first four numbers of GL_VERSION ("4.5 (Core Profile) Mesa 22.3.6"
// gives 4, 5, 22, 3): the GL version and the driver's own, as the four
// 16-bit parts of a driver version.
LONGLONG DriverVersion = 0;

// Digit runs fill the parts from the top down, at shifts 48, 32, 16 and 0, and everything between
// them is skipped. Parts not found stay zero: "4.6.0" gives 0x0004000600000000. A null text gives
// 0.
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
            // Clamping at each digit keeps a long number from spilling into the part above it and
            // the multiplication from overflowing: 70000 becomes 65535.
            if (value > 0xFFFF) value = 0xFFFF;
            ++p;
        }
        version |= static_cast<unsigned long long>(value) << (48 - 16 * parts);
        ++parts;
    }
    return static_cast<LONGLONG>(version);
}

// Needs a GL context current on the calling thread. The first successful call decides the values;
// later calls return early.
void RecordIdentifier() {
    std::lock_guard<std::mutex> guard(IdentifierLock);
    if (!RendererName.empty()) return;
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    // The fallback also keeps the name non-empty, so a driver that returns no string still counts
    // as recorded.
    RendererName = renderer ? renderer : "OpenGL";
    VendorName = vendor ? vendor : "OpenGL";
    DriverVersion = ParseDriverVersion(reinterpret_cast<const char*>(glGetString(GL_VERSION)));
}

// SDL holds these as global state and reads the version and profile when a context is made, so
// this must run before SDL_GL_CreateContext.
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
        // The count goes to a local because no member may be touched after the delete.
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
        // These defaults stand when SDL video is not running or the query fails. The format is
        // X8R8G8B8 whatever the desktop uses, and CreateDevice relies on that for windowed
        // devices.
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
        // The lock is dropped before probing because RecordIdentifier takes the same non-recursive
        // mutex; holding it here would deadlock.
        bool known;
        {
            std::lock_guard<std::mutex> guard(IdentifierLock);
            known = !RendererName.empty();
        }
        if (!known && !ProbeIdentifier()) return D3DERR_NOTAVAILABLE;
        std::lock_guard<std::mutex> guard(IdentifierLock);
        // Fields not set below read as zero. The snprintf calls cut long strings to fit and always
        // terminate them.
        std::memset(out, 0, sizeof *out);
        std::snprintf(out->Driver, sizeof out->Driver, "%s", VendorName.c_str());
        std::snprintf(out->Description, sizeof out->Description, "%s", RendererName.c_str());
        out->DriverVersion = DriverVersion;
        return D3D_OK;
    }

    // The output is cleared first, so every later failure leaves the caller with NULL. The
    // presentation parameters are edited in place, and those edits remain even if context creation
    // then fails.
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
        // A windowed back buffer must have the reported desktop format, so R5G6B5 is accepted only
        // in full screen.
        if (params->Windowed) {
            D3DDISPLAYMODE desktop;
            GetAdapterDisplayMode(0, &desktop);
            if (params->BackBufferFormat != desktop.Format) return D3DERR_INVALIDCALL;
            // Each zero dimension is filled separately: width 0 and height 480 on a 1024 x 768
            // window gives 1024 x 480.
            if (params->BackBufferWidth == 0 || params->BackBufferHeight == 0) {
                int w = 0, h = 0;
                SDL_GetWindowSize(window, &w, &h);
                if (params->BackBufferWidth == 0) params->BackBufferWidth = w;
                if (params->BackBufferHeight == 0) params->BackBufferHeight = h;
            }
        } else {
            // Full screen needs an exact match in the table, where a refresh rate of 0 accepts any
            // rate. 800 x 600 at 0 or 60 passes; 640 x 480 is refused.
            bool listed = false;
            for (const D3DDISPLAYMODE& m : AdapterModes)
                if (m.Width == params->BackBufferWidth && m.Height == params->BackBufferHeight &&
                    m.Format == params->BackBufferFormat &&
                    (params->FullScreen_RefreshRateInHz == 0 ||
                     params->FullScreen_RefreshRateInHz == m.RefreshRate))
                    listed = true;
            if (!listed) return D3DERR_INVALIDCALL;
        }
        // Counts above 1 were refused earlier, so from here on it is exactly 1.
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
        gl->Register();
        gl->Owner = std::this_thread::get_id();
        // The swap interval, the identifier strings and D3D8StartDevice all work on the current
        // context, so this comes before them.
        gl->MakeCurrent();
        // Wait for the display when the driver can; Present paces itself
        // either way.
        SDL_GL_SetSwapInterval(1);
        RecordIdentifier();
        // Done only once a context exists, so a refused request leaves the window's mode alone.
        PlatformSetWindowFullscreen(window, !params->Windowed);
        IDirect3DDevice8* d = D3D8StartDevice(gl, *params);
        if (!d) return D3DERR_NOTAVAILABLE;
        *device = d;
        return D3D_OK;
    }

private:
    // The GL strings before any device exists: a hidden window of our own.
    static bool ProbeIdentifier() {
        if (!PlatformEnsureVideo()) return false;
        // Creating a context makes it current, so the caller's context and window are saved here
        // and bound again at the end. Otherwise later GL calls on this thread would have no
        // context.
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

// A version mismatch gives NULL. The object is destroyed through Release, not by a direct delete.
IDirect3D8* Direct3DCreate8(UINT sdkVersion) {
    if (sdkVersion != D3D_SDK_VERSION) return NULL;
    return new Direct3D8();
}
