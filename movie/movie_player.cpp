// The movie player.
#include "movie/movie_player.h"

#include "movie/texture_renderer.h"

#include <new>

CMoviePlayer* MoviePlayer;
IDirect3DTexture8* MovieTexture;

namespace {

// Takes the pointer by reference and clears it, so a repeated cleanup cannot release the same
// object twice.
template <class T> void ReleaseAndClear(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

} // namespace

CMoviePlayer::CMoviePlayer()
    : Device(nullptr), FrameTexture(nullptr), Graph(nullptr), Control(nullptr), Position(nullptr),
      Renderer(nullptr), Playing(0) {
    InitMovieFrameLock();
}

// The graph is stopped and let go before the texture and device references are dropped.
CMoviePlayer::~CMoviePlayer() {
    Cleanup();
    ReleaseAndClear(FrameTexture);
    ReleaseAndClear(Device);
}

// Expects no graph from an earlier Open: the interface members are overwritten without a release,
// so Cleanup comes first. After a failure, whatever was already stored in the members stays there
// until Cleanup or the destructor.
HRESULT CMoviePlayer::Open(IDirect3DDevice8* device, LPCWSTR path) {
    // 1. The device.
    if (device) device->AddRef();
    // The new reference is taken before the old one is dropped, so passing the same device again
    // cannot destroy it.
    if (Device) Device->Release();
    Device = device;
    // 2. COM for the calling thread; its result does not matter.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // 3.
    Playing = 0;
    // 4. The filter graph manager.
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr,
                                CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&Graph)))) {
        Graph = nullptr;
        return E_FAIL;
    }
    // 5. The renderer, given the device.
    HRESULT hr = S_OK;
    // Two failures are possible: no memory gives null, while the constructor reports its own
    // through hr.
    CTextureRenderer* renderer = new (std::nothrow) CTextureRenderer(&hr);
    if (!renderer) return E_FAIL;
    if (FAILED(hr)) {
        renderer->Release();
        return E_FAIL;
    }
    if (Device) Device->AddRef();
    renderer->Device = Device;
    // 6. The renderer joins the graph (the player keeps the construction's
    // reference).
    Renderer = renderer;
    hr = Graph->AddFilter(Renderer, u"TextureRenderer");
    if (FAILED(hr)) return hr;
    // 7. The file's source.
    IBaseFilter* source = nullptr;
    hr = Graph->AddSourceFilter(path, u"SOURCE", &source);
    if (FAILED(hr)) return hr;
    // 8. The graph downstream of the source.
    IPin* pin = nullptr;
    IBasicAudio* audio = nullptr;
    // With a pin named Output only that pin is rendered; otherwise the graph builds the whole file
    // by itself.
    if (SUCCEEDED(source->FindPin(u"Output", &pin))) {
        hr = Graph->Render(pin);
        pin->Release();
        source->Release();
        if (FAILED(hr)) return hr;
        if (SUCCEEDED(Graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio)))) {
            // Volume counts in hundredths of a decibel below full, so -400 is 4 dB down. A graph
            // without the audio interface still plays.
            audio->put_Volume(-400);
            audio->Release();
        }
    } else {
        source->Release();
        hr = Graph->RenderFile(path, nullptr);
        if (FAILED(hr)) return hr;
        if (SUCCEEDED(Graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio)))) {
            audio->put_Volume(-5000);
            audio->Release();
        }
    }
    // 9. Control and position.
    if (FAILED(Graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&Control))))
        Control = nullptr;
    if (FAILED(Graph->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&Position))))
        Position = nullptr;
    if (!Control) return E_NOINTERFACE;
    // 10. Run.
    hr = Control->Run();
    // Run may return S_FALSE while the graph is still starting; FAILED lets that pass as success.
    if (FAILED(hr)) return hr;
    // 11. The frame texture, when the graph gave the renderer video.
    ReleaseAndClear(FrameTexture);
    FrameTexture = renderer->FrameTexture;
    // The player's own reference keeps the texture valid after Cleanup releases the renderer.
    if (FrameTexture) FrameTexture->AddRef();
    // 12.
    Playing = 1;
    return S_OK;
}

// Works on a partly opened player too, since each pointer is checked. The frame texture and the
// device are kept.
void CMoviePlayer::Cleanup() {
    if (Control) Control->Stop();
    ReleaseAndClear(Control);
    ReleaseAndClear(Position);
    ReleaseAndClear(Graph);
    ReleaseAndClear(Renderer);
}

// Playing stays 1 when a movie runs out, so the position decides the end: with a stop time of 90,
// 89.5 gives 1 and 90 gives 0. If both queries fail, 0 < 0 also gives 0.
int CMoviePlayer::IsPlaying() {
    if (!Position) return 0;
    REFTIME now = 0, stop = 0;
    Position->get_CurrentPosition(&now);
    Position->get_StopTime(&stop);
    return Playing == 1 && now < stop ? 1 : 0;
}

// The graph is kept, so Control can run it again, as the window procedure does on reactivation.
HRESULT CMoviePlayer::Stop() {
    HRESULT hr = Control ? Control->Stop() : E_POINTER;
    Playing = 0;
    return hr;
}

HRESULT CMoviePlayer::GetTexture(IDirect3DTexture8** texture) {
    if (!texture) return E_POINTER;
    *texture = FrameTexture;
    // The caller receives a reference of its own to release. Without video the result is S_OK with
    // a null texture.
    if (FrameTexture) FrameTexture->AddRef();
    return S_OK;
}
