// Movies: how fast the graph decodes and delivers the sample game's opening
// movie into the texture renderer with no clock (frames per second, and that
// rate against the movie's own 25 frames per second), and the main thread's
// cost of one drawn movie frame (MovieFrameLock, the full-screen quad with
// the upload of a fresh frame, Present), on the real device (llvmpipe under
// the offscreen driver when there is no display). Present's 60 Hz pacing is
// switched off. Needs the sample game built (<build>/game/Avi/Opening.avi).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "bench/bench_device.h"
#include "graphics/graphics_device.h"
#include "movie/texture_renderer.h"
#include "platform/dshow.h"

namespace {

const char16_t MoviePath[] = u"" BRIVALTE_BINARY_DIR "/game/Avi/Opening.avi";
constexpr double MovieFramesPerSecond = 25;

struct Display {
    HWND Window = NULL;
    CGraphicsDevice* Dev = NULL;
    IDirect3DVertexBuffer8* Quad = NULL;

    bool Open() {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        if (!OpenBenchDevice(&Window, &Dev)) return false;
        const QuadVertex quad[4] = {{-1, 1, 0, 0xFFFFFFFF, 0, 1},
                                    {1, 1, 0, 0xFFFFFFFF, 1, 1},
                                    {-1, -1, 0, 0xFFFFFFFF, 0, 0},
                                    {1, -1, 0, 0xFFFFFFFF, 1, 0}};
        if (Dev->D3DDevice->CreateVertexBuffer(sizeof quad, 0, QuadVertexFormat, D3DPOOL_DEFAULT,
                                               &Quad) < 0)
            return false;
        BYTE* data = NULL;
        Quad->Lock(0, sizeof quad, &data, 0);
        std::memcpy(data, quad, sizeof quad);
        Quad->Unlock();
        InitMovieFrameLock();
        CoInitializeEx(NULL, COINIT_MULTITHREADED);
        return true;
    }
};

Display& TheDisplay() {
    static Display d;
    static bool ok = d.Open();
    if (!ok) d.Dev = NULL;
    return d;
}

// A graph for the sample movie into a new renderer; NULL when it cannot be
// built.
IGraphBuilder* BuildGraph(CTextureRenderer** rendererOut, bool clock) {
    Display& d = TheDisplay();
    IGraphBuilder* graph = NULL;
    if (CoCreateInstance(CLSID_FilterGraph, NULL, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                         reinterpret_cast<void**>(&graph)) < 0)
        return NULL;
    HRESULT hr = S_OK;
    CTextureRenderer* renderer = new CTextureRenderer(&hr);
    d.Dev->D3DDevice->AddRef();
    renderer->Device = d.Dev->D3DDevice;
    graph->AddFilter(renderer, u"TextureRenderer");
    if (!clock) {
        IMediaFilter* filter = NULL;
        graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&filter));
        filter->SetSyncSource(NULL);
        filter->Release();
    }
    if (graph->RenderFile(MoviePath, NULL) < 0) {
        graph->Release();
        renderer->Release();
        return NULL;
    }
    *rendererOut = renderer;
    return graph;
}

void BM_DecodeAndDeliver(benchmark::State& state) {
    if (!TheDisplay().Dev) {
        state.SkipWithError("no display");
        return;
    }
    LONG frames = 0;
    double seconds = 0;
    for (auto _ : state) {
        CTextureRenderer* renderer = NULL;
        IGraphBuilder* graph = BuildGraph(&renderer, false);
        if (!graph) {
            state.SkipWithError("the sample movie cannot be rendered (is the sample game built?)");
            return;
        }
        IMediaControl* control = NULL;
        IMediaPosition* position = NULL;
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        graph->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&position));
        auto start = std::chrono::steady_clock::now();
        control->Run();
        REFTIME now = 0, stop = 1;
        do {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            position->get_CurrentPosition(&now);
            position->get_StopTime(&stop);
        } while (now < stop);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        control->Stop();
        frames += renderer->FramesDrawn();
        control->Release();
        position->Release();
        graph->Release();
        renderer->Release();
    }
    const double fps = frames / seconds;
    state.counters["frames_per_second"] = fps;
    state.counters["times_real_time"] = fps / MovieFramesPerSecond;
}
BENCHMARK(BM_DecodeAndDeliver)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame of movie mode on the main thread: the renderer has written a
// fresh frame (outside the timing, as the streaming thread does), then the
// composer's quad under MovieFrameLock uploads and draws it, and Present.
void BM_DrawMovieFrame(benchmark::State& state) {
    Display& d = TheDisplay();
    if (!d.Dev) {
        state.SkipWithError("no display");
        return;
    }
    HRESULT hr = S_OK;
    CTextureRenderer* renderer = new CTextureRenderer(&hr);
    d.Dev->D3DDevice->AddRef();
    renderer->Device = d.Dev->D3DDevice;
    VIDEOINFOHEADER info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 640;
    info.bmiHeader.biHeight = 480;
    info.bmiHeader.biBitCount = 24;
    CMediaType type;
    std::memset(static_cast<AM_MEDIA_TYPE*>(&type), 0, sizeof(AM_MEDIA_TYPE));
    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_RGB24;
    type.formattype = FORMAT_VideoInfo;
    type.cbFormat = sizeof info;
    type.pbFormat = reinterpret_cast<BYTE*>(&info);
    renderer->SetMediaType(&type);
    struct Sample final : IMediaSample {
        std::vector<BYTE> Bytes = std::vector<BYTE>(1920 * 480, 0x80);
        HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
        HRESULT GetPointer(BYTE** b) override {
            *b = Bytes.data();
            return S_OK;
        }
        LONG GetSize() override { return LONG(Bytes.size()); }
        LONG GetActualDataLength() override { return LONG(Bytes.size()); }
    } sample;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sample.Bytes[0] = BYTE(++n); // a new frame each time
        renderer->DoRenderSample(&sample);
        state.ResumeTiming();
        d.Dev->BeginScene();
        EnterCriticalSection(&MovieFrameLock);
        D3DXVECTOR3 centre = {0, 0, 0};
        d.Dev->DrawQuad(&centre, renderer->FrameTexture, d.Quad, BlendNoAlpha | BlendLinearFilter,
                        0, 0, 0);
        LeaveCriticalSection(&MovieFrameLock);
        d.Dev->EndScene();
        d.Dev->Present();
    }
    renderer->Release();
}
BENCHMARK(BM_DrawMovieFrame)->Unit(benchmark::kMicrosecond);

} // namespace
