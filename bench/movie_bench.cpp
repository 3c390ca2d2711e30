// Movies: how fast the graph decodes and delivers the sample game's opening
// movie into the texture renderer with no clock (frames per second, and that
// rate against the movie's own 25 frames per second), the main thread's cost
// of one drawn movie frame (MovieFrameLock, the full-screen quad with the
// upload of a fresh frame, Present), on the real device (llvmpipe under the
// offscreen driver when there is no display), with Present's 60 Hz pacing
// switched off; and the frames a player sees: the brivalte binary plays the
// sample game offscreen, whose opening movie is the first thing it shows,
// and the times of the frames it presents (BRIVALTE_FRAME_LOG) give the
// frames shown per second while the movie plays and the longest wait between
// two of them. Needs the sample game built (<build>/game/Avi/Opening.avi).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_device.h"
#include "bench/engine_run.h"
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

// The sample movie's length in seconds (its stop time), 0 when it cannot be
// rendered.
double MovieSeconds() {
    if (!TheDisplay().Dev) return 0;
    CTextureRenderer* renderer = NULL;
    IGraphBuilder* graph = BuildGraph(&renderer, true);
    if (!graph) return 0;
    IMediaPosition* position = NULL;
    REFTIME stop = 0;
    if (graph->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&position)) >= 0) {
        position->get_StopTime(&stop);
        position->Release();
    }
    graph->Release();
    renderer->Release();
    return stop;
}

// The opening movie as the player sees it. The first frame presented after
// the second of stillness is the movie's first; from there, for the movie's
// length less a margin for its end: the frames presented per second (the
// movie has 25), and the longest and the median wait between two frames.
void BM_OpeningMovieShown(benchmark::State& state) {
    const double seconds = MovieSeconds();
    if (seconds <= 0.5) {
        state.SkipWithError("the sample movie cannot be rendered (is the sample game built?)");
        return;
    }
    const double window = seconds - 0.3;
    std::vector<double> rates, longest, medians;
    for (auto _ : state) {
        // The boot script: a second of stillness (nothing is presented),
        // the opening movie, then stillness again.
        bench::EngineRun run;
        std::string error;
        if (!run.Start("Wait 100\nPlayMovie \"opening.avi\"\nWait 60000\n", &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        // Start-up, the stillness, the movie and a margin.
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds + 4.0));
        std::vector<double> presents;
        for (long long at : run.PresentTimes()) presents.push_back(static_cast<double>(at) / 1e9);
        // The movie's first frame ends a wait of half a second or more and
        // the next frame follows it closely (the boot program's black
        // crossfade, drawn at its end only, leaves a gap of its own before
        // the stillness).
        std::size_t first = 1;
        while (first < presents.size() &&
               (presents[first] - presents[first - 1] < 0.5 ||
                (first + 1 < presents.size() && presents[first + 1] - presents[first] >= 0.2)))
            ++first;
        if (first >= presents.size()) {
            state.SkipWithError("no movie frame was presented after the stillness");
            return;
        }
        std::vector<double> gaps;
        for (std::size_t i = first + 1;
             i < presents.size() && presents[i] - presents[first] <= window; ++i)
            gaps.push_back(presents[i] - presents[i - 1]);
        if (gaps.empty()) {
            state.SkipWithError("only one movie frame was presented");
            return;
        }
        rates.push_back(gaps.size() / window);
        std::sort(gaps.begin(), gaps.end());
        longest.push_back(gaps.back());
        medians.push_back(gaps[gaps.size() / 2]);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["shown_per_second"] = median(rates);
    state.counters["times_movie_rate"] = median(rates) / MovieFramesPerSecond;
    state.counters["longest_wait_ms"] = median(longest) * 1000;
    state.counters["median_wait_ms"] = median(medians) * 1000;
}
BENCHMARK(BM_OpeningMovieShown)->Iterations(3)->Unit(benchmark::kSecond);

} // namespace
