// The filter graph on arbitrary file bytes: a file FFmpeg cannot open is
// refused; one it can is streamed to its end (without a clock, so it runs as
// fast as it decodes) into a renderer that reads every byte of every sample,
// and the graph always stops and joins its thread.
#include "platform/dshow.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Each input becomes a temporary file that a filter graph plays into this renderer. Connection
// settles the format first, which fixes the frame size in Bytes; every sample delivered after that
// is checked against it and read in full. The fuzz entry point meanwhile polls the position, then
// stops the graph and deletes the file.
class SinkRenderer final : public CBaseVideoRenderer {
public:
    explicit SinkRenderer(HRESULT* hr) : CBaseVideoRenderer(GUID_NULL, "Sink", nullptr, hr) {}
    HRESULT CheckMediaType(const CMediaType* type) override {
        return IsEqualGUID(*type->FormatType(), FORMAT_VideoInfo) &&
                       IsEqualGUID(*type->Subtype(), MEDIASUBTYPE_RGB24)
                   ? S_OK
                   : E_FAIL;
    }
    HRESULT SetMediaType(const CMediaType* type) override {
        const VIDEOINFOHEADER* info = reinterpret_cast<const VIDEOINFOHEADER*>(type->Format());
        // RGB24 rows are padded to a multiple of four bytes, and a negative height only marks a
        // top-down picture. Width 5 and height -4 give 15 bytes a row, padded to 16, so 64 in all.
        Bytes = ((3 * info->bmiHeader.biWidth + 3) & ~3) * std::abs(info->bmiHeader.biHeight);
        return S_OK;
    }
    HRESULT DoRenderSample(IMediaSample* sample) override {
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        // A sample shorter than the agreed format would send the loop below past its end.
        if (sample->GetActualDataLength() < Bytes) std::abort();
        unsigned sum = 0;
        for (LONG i = 0; i < Bytes; ++i) sum += p[i];
        Sum += sum;
        return S_OK;
    }
    LONG Bytes = 0;
    unsigned Sum = 0;
};

std::string FilePath() {
    // The process id keeps fuzzers running side by side off each other's file; within one process
    // every input reuses the name.
    return "/tmp/brivalte-fuzz-movie-" + std::to_string(getpid()) + ".avi";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = FilePath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    // Widening byte by byte holds only because the path is plain ASCII.
    std::u16string wide(path.begin(), path.end());

    IGraphBuilder* graph = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&graph))))
        std::abort();
    HRESULT hr = S_OK;
    SinkRenderer* sink = new SinkRenderer(&hr);
    // The sink joins before RenderFile, which tries filters already in the graph when it connects
    // the streams.
    graph->AddFilter(sink, u"Sink");
    IMediaFilter* filter = nullptr;
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&filter));
    filter->SetSyncSource(nullptr);
    filter->Release();
    if (SUCCEEDED(graph->RenderFile(wide.c_str(), nullptr))) {
        IMediaControl* control = nullptr;
        IMediaPosition* position = nullptr;
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        graph->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&position));
        control->Run();
        // Two seconds bound the wait for a stream whose position never reaches its stop time.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        REFTIME now = 0, stop = 1;
        while (std::chrono::steady_clock::now() < until) {
            position->get_CurrentPosition(&now);
            position->get_StopTime(&stop);
            if (now >= stop) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        control->Stop();
        control->Release();
        position->Release();
    }
    graph->Release();
    sink->Release();
    std::remove(path.c_str());
    return 0;
}
