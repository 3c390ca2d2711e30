// The filter graph manager over FFmpeg.
//
// A graph holds the filters added to it: the file source (libavformat), and
// video renderers derived from CBaseVideoRenderer. Rendering the source's pin
// opens a decoder for the best video stream, which is connected in RGB24 to
// the first renderer that accepts it, and one for the best audio stream,
// which plays through a looping DirectSound buffer at 44100 Hz, 16-bit
// stereo (the default audio renderer). Run starts one streaming thread that
// demuxes, decodes, keeps the sound buffer filled ahead of its play cursor
// and hands every video frame to the renderer when the clock reaches it:
// the sound's play cursor when the movie has sound, the system clock when
// it has none. A frame later than one frame interval is dropped. Stop joins
// the thread; the position stays, and the next Run goes on from it. When the
// streams end (also early, in a truncated or broken file) the position
// becomes the stop time.
#include "platform/dshow.h"
#include "platform/dshow/dshow_internal.h"
#include "platform/dshow/ffmpeg_library.h"
#include "platform/dsound.h"
#include "platform/files.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

const GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID IID_IBaseFilter = {
    0x56a86895, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
const GUID IID_IGraphBuilder = {
    0x56a868a9, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
const GUID IID_IMediaControl = {
    0x56a868b1, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
const GUID IID_IMediaPosition = {
    0x56a868b2, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
const GUID IID_IBasicAudio = {
    0x56a868b3, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
const GUID IID_IMediaFilter = {
    0x56a86899, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
const GUID CLSID_FilterGraph = {
    0xe436ebb3, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
const GUID MEDIATYPE_Video = {
    0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
const GUID MEDIATYPE_Audio = {
    0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
const GUID MEDIASUBTYPE_RGB24 = {
    0xe436eb7d, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
const GUID MEDIASUBTYPE_YUY2 = {
    0x32595559, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
const GUID FORMAT_VideoInfo = {
    0x05589f80, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};
const GUID FORMAT_VideoInfo2 = {
    0xf72a76a0, 0xeb0a, 0x11d0, {0xac, 0xe4, 0x00, 0x00, 0xc0, 0xcc, 0x16, 0xba}};

namespace {

thread_local bool ComReady = false;
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);

constexpr int OutputRate = 44100;
constexpr int OutputBlock = 4;                      // 16-bit stereo
constexpr DWORD SoundBufferFrames = OutputRate / 2; // half a second
constexpr int SoundLeadFrames = OutputRate / 5;     // kept written ahead
constexpr double NoStopTime = 1e12;
const double MonoToStereo[2] = {1.0, 1.0};

bool SameGuid(REFGUID a, REFGUID b) {
    return IsEqualGUID(a, b);
}

// ---------------------------------------------------------------------------
// A media sample: one frame buffer the graph fills and the renderer reads.

class MediaSample final : public IMediaSample {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!SameGuid(iid, IID_IUnknown)) return E_NOINTERFACE;
        AddRef();
        *out = static_cast<IUnknown*>(this);
        return S_OK;
    }
    // The graph owns the one sample of each stream; references only count.
    ULONG AddRef() override { return ++References; }
    ULONG Release() override { return --References; }
    HRESULT GetPointer(BYTE** buffer) override {
        if (!buffer) return E_POINTER;
        *buffer = Bytes.data();
        return S_OK;
    }
    LONG GetSize() override { return static_cast<LONG>(Bytes.size()); }
    LONG GetActualDataLength() override { return Length; }

    // The frame, then slack for the converter's vector stores, which may
    // write a little past the end of a row.
    std::vector<BYTE> Bytes;
    LONG Length = 0;
    std::atomic<ULONG> References{1};
};

// ---------------------------------------------------------------------------
// The file source: the opened container, one output pin "Output".

class SourceFilter;

class SourcePin final : public IPin {
public:
    explicit SourcePin(SourceFilter* owner) : Owner(owner) {}
    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    SourceFilter* Owner;
};

class SourceFilter final : public IBaseFilter {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!SameGuid(iid, IID_IUnknown) && !SameGuid(iid, IID_IBaseFilter)) return E_NOINTERFACE;
        AddRef();
        *out = static_cast<IBaseFilter*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++References; }
    ULONG Release() override {
        ULONG left = --References;
        if (left == 0) delete this;
        return left;
    }
    HRESULT FindPin(LPCWSTR id, IPin** pin) override {
        if (!id || !pin) return E_POINTER;
        *pin = nullptr;
        if (WideToUtf8(id) != "Output") return VFW_E_NOT_FOUND;
        Pin.AddRef();
        *pin = &Pin;
        return S_OK;
    }

    // Opens the file at a host path; the failures of AddSourceFilter. The
    // file is read through the file protocol alone, as one of the container
    // formats a game's movie comes in, and nothing it names is opened: a
    // playlist or a list of files is refused, whatever it points at.
    HRESULT Open(const std::string& hostPath) {
        struct stat st;
        if (stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return VFW_E_NOT_FOUND;
        const std::string url = "file:" + hostPath;
        AVDictionary* options = nullptr;
        Ffmpeg.av_dict_set(&options, "protocol_whitelist", "file", 0);
        int opened = Ffmpeg.avio_open2(&Io, url.c_str(), AVIO_FLAG_READ, nullptr, &options);
        Ffmpeg.av_dict_free(&options);
        if (opened < 0) {
            Io = nullptr;
            return VFW_E_UNKNOWN_FILE_TYPE;
        }
        Format = Ffmpeg.avformat_alloc_context();
        if (!Format) return E_OUTOFMEMORY;
        Format->pb = Io;
        Format->flags |= AVFMT_FLAG_CUSTOM_IO;
        Format->io_open = RefuseFileBeside;
        Ffmpeg.av_dict_set(&options, "format_whitelist", MovieFormats, 0);
        Ffmpeg.av_dict_set(&options, "protocol_whitelist", "file", 0);
        opened = Ffmpeg.avformat_open_input(&Format, url.c_str(), nullptr, &options);
        Ffmpeg.av_dict_free(&options);
        if (opened < 0) {
            Format = nullptr; // freed by the failed open; Io stays this filter's
            return VFW_E_UNKNOWN_FILE_TYPE;
        }
        if (Ffmpeg.avformat_find_stream_info(Format, nullptr) < 0) return VFW_E_INVALID_FILE_FORMAT;
        return S_OK;
    }

    AVFormatContext* Format = nullptr;
    SourcePin Pin{this};
    std::atomic<ULONG> References{1};

private:
    // The container formats of the movies games ship, the ones DirectShow's
    // own filters read: AVI, MPEG program streams and ASF (Windows Media).
    static constexpr char MovieFormats[] = "avi,mpeg,asf";

    // A movie is one file: any other file a demuxer would open for it is
    // refused.
    static int RefuseFileBeside(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
        return AVERROR(EPERM);
    }

    ~SourceFilter() {
        if (Format) Ffmpeg.avformat_close_input(&Format);
        if (Io) Ffmpeg.avio_closep(&Io);
    }

    AVIOContext* Io = nullptr; // the file, which the format reads and never closes
};

HRESULT SourcePin::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!SameGuid(iid, IID_IUnknown)) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IUnknown*>(this);
    return S_OK;
}
ULONG SourcePin::AddRef() {
    return Owner->AddRef();
}
ULONG SourcePin::Release() {
    return Owner->Release();
}

// ---------------------------------------------------------------------------
// The decoders of one rendered source.

struct Decoder {
    int Stream = -1;
    AVCodecContext* Context = nullptr;
    AVRational TimeBase{1, 1};
    bool Drained = false; // the decoder gave its last frame

    bool Open(AVFormatContext* format, int stream) {
        const AVCodecParameters* p = format->streams[stream]->codecpar;
        const AVCodec* codec = Ffmpeg.avcodec_find_decoder(p->codec_id);
        if (!codec) return false;
        Context = Ffmpeg.avcodec_alloc_context3(codec);
        if (!Context || Ffmpeg.avcodec_parameters_to_context(Context, p) < 0) return Close();
        // One thread per decoder: the graph's streaming thread is the only one.
        Context->thread_count = 1;
        if (Ffmpeg.avcodec_open2(Context, codec, nullptr) < 0) return Close();
        Stream = stream;
        TimeBase = format->streams[stream]->time_base;
        return true;
    }
    bool Close() {
        if (Context) Ffmpeg.avcodec_free_context(&Context);
        Stream = -1;
        return false;
    }
    bool Active() const { return Context != nullptr; }
};

struct QueuedFrame {
    AVFrame* Frame;
    double Time; // seconds from the movie's start
};

// ---------------------------------------------------------------------------
// The filter graph manager.

class FilterGraph final : public IGraphBuilder,
                          public IMediaControl,
                          public IMediaPosition,
                          public IBasicAudio,
                          public IMediaFilter {
public:
    FilterGraph() = default;

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (SameGuid(iid, IID_IUnknown) || SameGuid(iid, IID_IGraphBuilder))
            *out = static_cast<IGraphBuilder*>(this);
        else if (SameGuid(iid, IID_IMediaControl))
            *out = static_cast<IMediaControl*>(this);
        else if (SameGuid(iid, IID_IMediaPosition))
            *out = static_cast<IMediaPosition*>(this);
        else if (SameGuid(iid, IID_IBasicAudio))
            *out = static_cast<IBasicAudio*>(this);
        else if (SameGuid(iid, IID_IMediaFilter))
            *out = static_cast<IMediaFilter*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++References; }
    ULONG Release() override {
        ULONG left = --References;
        if (left == 0) delete this;
        return left;
    }

    // IFilterGraph / IGraphBuilder
    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override {
        if (!filter) return E_POINTER;
        std::string n = WideToUtf8(name);
        for (const Entry& e : Filters)
            if (!n.empty() && e.Name == n) return VFW_E_DUPLICATE_NAME;
        filter->AddRef();
        Filters.push_back({filter, n});
        return S_OK;
    }

    HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** out) override {
        if (!file || !out) return E_POINTER;
        *out = nullptr;
        // The path is resolved as every data file is: code page 932 with
        // backslashes, letter case ignored.
        std::string cp932;
        std::string utf8 = WideToUtf8(file);
        Utf8ToCp932(utf8.data(), utf8.size(), &cp932);
        std::string host;
        if (!ResolvePath(cp932.c_str(), &host)) return VFW_E_NOT_FOUND;
        SourceFilter* source = new (std::nothrow) SourceFilter();
        if (!source) return E_OUTOFMEMORY;
        HRESULT hr = source->Open(host);
        if (FAILED(hr) || FAILED(hr = AddFilter(source, name ? name : file))) {
            source->Release();
            return hr;
        }
        *out = source;
        return S_OK;
    }

    HRESULT Render(IPin* pin) override {
        if (!pin) return E_POINTER;
        SourcePin* sourcePin = dynamic_cast<SourcePin*>(pin);
        if (!sourcePin) return VFW_E_CANNOT_RENDER;
        std::lock_guard<std::mutex> guard(StateLock);
        if (Running) return VFW_E_CANNOT_RENDER;
        if (Source) return VFW_E_CANNOT_CONNECT; // one source per graph
        SourceFilter* source = sourcePin->Owner;
        AVFormatContext* format = source->Format;

        bool videoRendered = false, audioRendered = false, videoSeen = false;
        int v = Ffmpeg.av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (v >= 0) {
            videoSeen = true;
            HRESULT hr = ConnectVideo(format, v, &videoRendered);
            if (FAILED(hr)) return hr;
        }
        int a = Ffmpeg.av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (a >= 0) audioRendered = ConnectAudio(format, a);
        if (!videoRendered && !audioRendered) return VFW_E_CANNOT_RENDER;

        source->AddRef();
        Source = source;
        StopTime = NoStopTime;
        if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
            StopTime = static_cast<double>(format->duration) / AV_TIME_BASE;
        StartOffset = format->start_time != AV_NOPTS_VALUE
                          ? static_cast<double>(format->start_time) / AV_TIME_BASE
                          : 0.0;
        if (videoSeen && !videoRendered) return VFW_S_VIDEO_NOT_RENDERED;
        if (a >= 0 && !audioRendered) return VFW_S_AUDIO_NOT_RENDERED;
        return S_OK;
    }

    HRESULT RenderFile(LPCWSTR file, LPCWSTR) override {
        IBaseFilter* source = nullptr;
        HRESULT hr = AddSourceFilter(file, file, &source);
        if (FAILED(hr)) return hr;
        IPin* pin = nullptr;
        hr = source->FindPin(u"Output", &pin);
        if (SUCCEEDED(hr)) {
            hr = Render(pin);
            pin->Release();
        }
        source->Release();
        return hr;
    }

    // IMediaControl
    HRESULT Run() override {
        std::lock_guard<std::mutex> guard(StateLock);
        if (Running) return S_OK;
        if (!Source) return S_OK; // nothing rendered: nothing streams
        StopRequested = false;
        Running = true;
        Worker = std::thread([this] { Stream(); });
        return S_OK;
    }

    HRESULT Stop() override {
        std::thread worker;
        {
            std::lock_guard<std::mutex> guard(StateLock);
            if (!Running) return S_OK;
            StopRequested = true;
            worker = std::move(Worker);
        }
        Wake.notify_all();
        worker.join();
        std::lock_guard<std::mutex> guard(StateLock);
        Running = false;
        return S_OK;
    }

    // IMediaPosition
    HRESULT get_CurrentPosition(REFTIME* seconds) override {
        if (!seconds) return E_POINTER;
        std::lock_guard<std::mutex> guard(StateLock);
        *seconds = Position;
        return S_OK;
    }
    HRESULT get_StopTime(REFTIME* seconds) override {
        if (!seconds) return E_POINTER;
        std::lock_guard<std::mutex> guard(StateLock);
        *seconds = StopTime;
        return S_OK;
    }

    // IBasicAudio
    HRESULT put_Volume(LONG volume) override {
        if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return E_INVALIDARG;
        std::lock_guard<std::mutex> guard(StateLock);
        Volume = volume;
        if (SoundBuffer) SoundBuffer->SetVolume(volume);
        return S_OK;
    }

    // IMediaFilter
    HRESULT SetSyncSource(IReferenceClock* clock) override {
        if (clock) return E_NOTIMPL;
        std::lock_guard<std::mutex> guard(StateLock);
        if (Running) return E_FAIL; // VFW_E_NOT_STOPPED
        NoClock = true;
        return S_OK;
    }

private:
    struct Entry {
        IBaseFilter* Filter;
        std::string Name;
    };

    ~FilterGraph() {
        Stop();
        for (QueuedFrame& q : VideoQueue) Ffmpeg.av_frame_free(&q.Frame);
        if (Scaler) Ffmpeg.sws_freeContext(Scaler);
        if (Resampler) Ffmpeg.swr_free(&Resampler);
        Video.Close();
        Audio.Close();
        if (SoundBuffer) SoundBuffer->Release();
        if (Sound) Sound->Release();
        if (Source) Source->Release();
        for (Entry& e : Filters) e.Filter->Release();
    }

    // Offers RGB24 in the VideoInfo format of the stream's size to the
    // renderers of the graph, first added first. The renderer's failure to
    // take an accepted type fails the rendering.
    HRESULT ConnectVideo(AVFormatContext* format, int stream, bool* rendered) {
        *rendered = false;
        const AVCodecParameters* p = format->streams[stream]->codecpar;
        if (p->width <= 0 || p->height <= 0 || p->width > 4096 || p->height > 4096) return S_OK;
        if (!Video.Open(format, stream)) return S_OK;
        int pitch = (3 * p->width + 3) & ~3;
        VIDEOINFOHEADER info{};
        AVRational rate = format->streams[stream]->avg_frame_rate;
        if (rate.num > 0 && rate.den > 0)
            info.AvgTimePerFrame = static_cast<REFERENCE_TIME>(10000000.0 * rate.den / rate.num);
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = p->width;
        info.bmiHeader.biHeight = p->height; // bottom-up rows
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        info.bmiHeader.biCompression = BI_RGB;
        info.bmiHeader.biSizeImage = static_cast<DWORD>(pitch * p->height);
        CMediaType type;
        std::memset(static_cast<AM_MEDIA_TYPE*>(&type), 0, sizeof(AM_MEDIA_TYPE));
        type.majortype = MEDIATYPE_Video;
        type.subtype = MEDIASUBTYPE_RGB24;
        type.bFixedSizeSamples = TRUE;
        type.lSampleSize = info.bmiHeader.biSizeImage;
        type.formattype = FORMAT_VideoInfo;
        type.cbFormat = sizeof info;
        type.pbFormat = reinterpret_cast<BYTE*>(&info);
        for (Entry& e : Filters) {
            CBaseVideoRenderer* r = dynamic_cast<CBaseVideoRenderer*>(e.Filter);
            if (!r || VideoRendererAccess::Of(r)->Connected) continue;
            if (r->CheckMediaType(&type) != S_OK) continue;
            HRESULT hr = r->SetMediaType(&type);
            if (FAILED(hr)) {
                Video.Close();
                return hr;
            }
            CBaseVideoRenderer::State* s = VideoRendererAccess::Of(r);
            s->Connected = true;
            s->Width = p->width;
            s->Height = p->height;
            Renderer = r;
            Sample.Length = pitch * p->height;
            Sample.Bytes.assign(static_cast<size_t>(Sample.Length) + 64, 0);
            Pitch = pitch;
            *rendered = true;
            return S_OK;
        }
        Video.Close(); // no renderer takes video
        return S_OK;
    }

    // The default audio renderer: the stream resampled to the output format
    // into a looping DirectSound buffer.
    bool ConnectAudio(AVFormatContext* format, int stream) {
        if (!Audio.Open(format, stream)) return false;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        AVChannelLayout in = Audio.Context->ch_layout;
        if (in.order == AV_CHANNEL_ORDER_UNSPEC)
            Ffmpeg.av_channel_layout_default(&in, in.nb_channels);
        if (Ffmpeg.swr_alloc_set_opts2(&Resampler, &stereo, AV_SAMPLE_FMT_S16, OutputRate, &in,
                                       Audio.Context->sample_fmt, Audio.Context->sample_rate, 0,
                                       nullptr) < 0 ||
            // Mono plays at full level on both sides, as Windows plays it.
            (in.nb_channels == 1 && Ffmpeg.swr_set_matrix(Resampler, MonoToStereo, 1) < 0) ||
            Ffmpeg.swr_init(Resampler) < 0) {
            if (Resampler) Ffmpeg.swr_free(&Resampler);
            Audio.Close();
            return false;
        }
        if (FAILED(DirectSoundCreate8(nullptr, &Sound, nullptr))) {
            Sound = nullptr;
            Ffmpeg.swr_free(&Resampler);
            Audio.Close();
            return false;
        }
        WAVEFORMATEX wf{};
        wf.wFormatTag = WAVE_FORMAT_PCM;
        wf.nChannels = 2;
        wf.nSamplesPerSec = OutputRate;
        wf.wBitsPerSample = 16;
        wf.nBlockAlign = OutputBlock;
        wf.nAvgBytesPerSec = OutputRate * OutputBlock;
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
        desc.dwBufferBytes = SoundBufferFrames * OutputBlock;
        desc.lpwfxFormat = &wf;
        if (FAILED(Sound->CreateSoundBuffer(&desc, &SoundBuffer, nullptr))) {
            SoundBuffer = nullptr;
            Sound->Release();
            Sound = nullptr;
            Ffmpeg.swr_free(&Resampler);
            Audio.Close();
            return false;
        }
        SoundBuffer->SetVolume(Volume);
        return true;
    }

    // ---- the streaming thread ----

    // Seconds of a decoded frame from the movie's start.
    double FrameTime(const AVFrame* frame, const Decoder& d, double fallback) const {
        int64_t ts = frame->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE) return fallback;
        return ts * av_q2d(d.TimeBase) - StartOffset;
    }

    void ResetStreams(double from) {
        for (QueuedFrame& q : VideoQueue) Ffmpeg.av_frame_free(&q.Frame);
        VideoQueue.clear();
        Pcm.clear();
        From = from;
        PcmSlot = 0;
        DemuxEnded = false;
        Video.Drained = !Video.Active();
        Audio.Drained = !Audio.Active();
        if (from > 0 || HasStreamed) {
            int64_t target = static_cast<int64_t>((from + StartOffset) * AV_TIME_BASE);
            Ffmpeg.av_seek_frame(Source->Format, -1, target, AVSEEK_FLAG_BACKWARD);
            if (Video.Active()) Ffmpeg.avcodec_flush_buffers(Video.Context);
            if (Audio.Active()) Ffmpeg.avcodec_flush_buffers(Audio.Context);
        }
        HasStreamed = true;
    }

    // Appends resampled sound, trimming what lies before its slot and
    // filling a gap with silence: PCM sample k is for output slot
    // PcmSlot + k, which plays at From + slot / 44100.
    void QueueSound(const AVFrame* frame) {
        if (NoClock) return;
        long long next = PcmSlot + static_cast<long long>(Pcm.size() / 2);
        double expected = From + static_cast<double>(next) / OutputRate;
        double at = FrameTime(frame, Audio, expected);
        int room = Ffmpeg.swr_get_out_samples(Resampler, frame->nb_samples);
        if (room <= 0) return;
        std::vector<int16_t>& out = SoundScratch;
        if (out.size() < static_cast<size_t>(room) * 2) out.resize(static_cast<size_t>(room) * 2);
        uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(out.data())};
        int got = Ffmpeg.swr_convert(Resampler, planes, room,
                                     const_cast<const uint8_t**>(frame->extended_data),
                                     frame->nb_samples);
        if (got <= 0) return;
        size_t skip = 0;
        if (at > expected + 0.02) {
            // A gap of at most a second is kept; a timestamp further off is
            // damage, and the sound simply goes on.
            double gap = std::min(at - expected, 1.0);
            Pcm.insert(Pcm.end(), static_cast<size_t>(gap * OutputRate) * 2, 0);
        } else if (at < expected - 0.02) {
            skip = std::min(static_cast<size_t>(got),
                            static_cast<size_t>((expected - at) * OutputRate));
        }
        Pcm.insert(Pcm.end(), out.begin() + static_cast<long>(skip) * 2,
                   out.begin() + static_cast<long>(got) * 2);
    }

    void QueueVideo(AVFrame* frame) {
        double last = VideoQueue.empty() ? From : VideoQueue.back().Time;
        double t = FrameTime(frame, Video, last + FrameInterval());
        // A frame before the position the streaming resumed at, or (a damaged
        // timestamp) after the movie's end, is not shown.
        if ((t < From - 0.001 && !NoClock) || t > StopTime) {
            Ffmpeg.av_frame_free(&frame);
            return;
        }
        VideoQueue.push_back({frame, t});
    }

    double FrameInterval() const {
        if (!Video.Active()) return 0.04;
        AVRational rate = Source->Format->streams[Video.Stream]->avg_frame_rate;
        if (rate.num > 0 && rate.den > 0) return av_q2d(av_inv_q(rate));
        return 0.04;
    }

    // Takes every frame the decoder has ready.
    void Receive(Decoder& d) {
        for (;;) {
            AVFrame* frame = Ffmpeg.av_frame_alloc();
            if (!frame) return;
            int r = Ffmpeg.avcodec_receive_frame(d.Context, frame);
            if (r < 0) {
                Ffmpeg.av_frame_free(&frame);
                if (r == AVERROR_EOF) d.Drained = true;
                return;
            }
            if (&d == &Video) {
                QueueVideo(frame);
            } else {
                QueueSound(frame);
                Ffmpeg.av_frame_free(&frame);
            }
        }
    }

    // Reads one packet into its decoder; at the end of the file (or a read
    // error, which ends a broken file the same way) the decoders are drained.
    void ReadPacket(AVPacket* packet) {
        int r = Ffmpeg.av_read_frame(Source->Format, packet);
        if (r < 0) {
            DemuxEnded = true;
            for (Decoder* d : {&Video, &Audio}) {
                if (!d->Active()) continue;
                Ffmpeg.avcodec_send_packet(d->Context, nullptr);
                Receive(*d);
                d->Drained = true;
            }
            return;
        }
        for (Decoder* d : {&Video, &Audio}) {
            if (!d->Active() || packet->stream_index != d->Stream) continue;
            // A packet the decoder refuses is dropped: a damaged frame is lost,
            // the movie goes on.
            if (Ffmpeg.avcodec_send_packet(d->Context, packet) == AVERROR(EAGAIN)) {
                Receive(*d);
                Ffmpeg.avcodec_send_packet(d->Context, packet);
            }
            Receive(*d);
        }
        Ffmpeg.av_packet_unref(packet);
    }

    bool NeedMoreData() const {
        if (DemuxEnded) return false;
        size_t pcmFrames = Pcm.size() / 2;
        if (VideoQueue.size() >= 8 || pcmFrames >= 2 * OutputRate) return false;
        bool videoWants = Video.Active() && VideoQueue.size() < 3;
        bool audioWants = Audio.Active() && !NoClock && pcmFrames < OutputRate / 2;
        return videoWants || audioWants;
    }

    // Writes sound ahead of the play cursor and counts what has been played.
    void FeedSound() {
        DWORD cursor = 0, write = 0;
        if (FAILED(SoundBuffer->GetCurrentPosition(&cursor, &write))) return;
        DWORD frame = cursor / OutputBlock;
        Played += (frame + SoundBufferFrames - LastCursor) % SoundBufferFrames;
        LastCursor = frame;
        // A thread that fell behind lets old data play; its slots are gone.
        if (Played > Written) Written = Played;
        long long want = Played + SoundLeadFrames - Written;
        if (want <= 0) return;
        DWORD offset = static_cast<DWORD>(Written % SoundBufferFrames) * OutputBlock;
        void *p1 = nullptr, *p2 = nullptr;
        DWORD b1 = 0, b2 = 0;
        if (FAILED(SoundBuffer->Lock(offset, static_cast<DWORD>(want) * OutputBlock, &p1, &b1, &p2,
                                     &b2, 0)))
            return;
        long long slot = Written;
        for (int part = 0; part < 2; ++part) {
            BYTE* dst = static_cast<BYTE*>(part ? p2 : p1);
            DWORD frames = (part ? b2 : b1) / OutputBlock;
            for (DWORD i = 0; i < frames; ++i, ++slot) {
                // Sound for slots already played is late: dropped, so that
                // sound and clock stay together.
                while (PcmSlot < slot && !Pcm.empty()) {
                    Pcm.pop_front();
                    Pcm.pop_front();
                    ++PcmSlot;
                }
                int16_t s[2] = {0, 0};
                if (!Pcm.empty()) {
                    s[0] = Pcm.front();
                    Pcm.pop_front();
                    s[1] = Pcm.front();
                    Pcm.pop_front();
                    LastSoundFrame = slot + 1;
                }
                PcmSlot = slot + 1;
                std::memcpy(dst + i * OutputBlock, s, OutputBlock);
            }
        }
        SoundBuffer->Unlock(p1, b1, p2, b2);
        Written = slot;
    }

    void Deliver(const QueuedFrame& q) {
        const AVFrame* f = q.Frame;
        CBaseVideoRenderer::State* s = VideoRendererAccess::Of(Renderer);
        // Every frame reaches the renderer in the connected size, whatever
        // size the decoder gives, so the copy never reads past the sample.
        Scaler = Ffmpeg.sws_getCachedContext(
            Scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format), s->Width, s->Height,
            AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!Scaler) return;
        // RGB24 rows bottom-up, as DirectShow delivers them.
        uint8_t* dst[1] = {Sample.Bytes.data() + static_cast<size_t>(s->Height - 1) * Pitch};
        int stride[1] = {-Pitch};
        Ffmpeg.sws_scale(Scaler, f->data, f->linesize, 0, f->height, dst, stride);
        ++s->Drawn;
        Renderer->DoRenderSample(&Sample);
    }

    void Publish(double t, bool ended) {
        std::lock_guard<std::mutex> guard(StateLock);
        if (ended) {
            if (StopTime >= NoStopTime) StopTime = std::max(t, 0.0);
            Position = StopTime;
        } else {
            Position = std::min(t, StopTime);
        }
    }

    void Stream() {
        double from;
        {
            std::lock_guard<std::mutex> guard(StateLock);
            from = Position >= StopTime ? StopTime : Position;
        }
        ResetStreams(from);
        AVPacket* packet = Ffmpeg.av_packet_alloc();
        bool sound = SoundBuffer && !NoClock;
        if (sound) {
            // Silence in the whole buffer, then play from its start.
            SoundBuffer->Stop();
            SoundBuffer->SetCurrentPosition(0);
            void *p1 = nullptr, *p2 = nullptr;
            DWORD b1 = 0, b2 = 0;
            if (SUCCEEDED(SoundBuffer->Lock(0, 0, &p1, &b1, &p2, &b2, DSBLOCK_ENTIREBUFFER))) {
                std::memset(p1, 0, b1);
                SoundBuffer->Unlock(p1, b1, p2, b2);
            }
            Played = Written = LastSoundFrame = 0;
            LastCursor = 0;
            while (NeedMoreData() && packet) ReadPacket(packet);
            FeedSound();
            SoundBuffer->Play(0, 0, DSBPLAY_LOOPING);
        }
        auto started = std::chrono::steady_clock::now();
        double interval = FrameInterval();
        bool ended = false;
        while (!ended) {
            {
                std::unique_lock<std::mutex> lock(StateLock);
                if (StopRequested) break;
            }
            while (NeedMoreData() && packet) ReadPacket(packet);
            if (sound) FeedSound();
            double now;
            if (sound)
                now = from + static_cast<double>(Played) / OutputRate;
            else
                now =
                    from + std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
                               .count();
            while (!VideoQueue.empty() && (NoClock || VideoQueue.front().Time <= now)) {
                QueuedFrame q = VideoQueue.front();
                VideoQueue.pop_front();
                if (!NoClock && now - q.Time > interval)
                    ++VideoRendererAccess::Of(Renderer)->Dropped;
                else
                    Deliver(q);
                if (NoClock) now = q.Time;
                Ffmpeg.av_frame_free(&q.Frame);
                if (NoClock) break;
            }
            bool videoDone = !Video.Active() || (Video.Drained && VideoQueue.empty());
            bool soundDone = !sound || (Audio.Drained && Pcm.empty() && Played >= LastSoundFrame);
            ended = DemuxEnded && videoDone && soundDone;
            Publish(now, ended);
            if (ended || NoClock) continue;
            // Sleep until the next frame is due or the sound needs writing.
            double wait = 0.01;
            if (!VideoQueue.empty()) wait = std::min(wait, VideoQueue.front().Time - now);
            if (wait > 0) {
                std::unique_lock<std::mutex> lock(StateLock);
                Wake.wait_for(lock, std::chrono::duration<double>(wait),
                              [this] { return StopRequested; });
            }
        }
        if (sound) SoundBuffer->Stop();
        Ffmpeg.av_packet_free(&packet);
    }

    std::atomic<ULONG> References{1};
    std::vector<Entry> Filters;

    // The rendered source and its streams; the streaming thread's while it
    // runs, the building thread's before.
    SourceFilter* Source = nullptr;
    Decoder Video, Audio;
    CBaseVideoRenderer* Renderer = nullptr;
    MediaSample Sample;
    int Pitch = 0;
    SwsContext* Scaler = nullptr;
    SwrContext* Resampler = nullptr;
    IDirectSound8* Sound = nullptr;
    IDirectSoundBuffer* SoundBuffer = nullptr;
    double StartOffset = 0;
    bool NoClock = false;
    bool HasStreamed = false;
    bool DemuxEnded = false;
    std::deque<QueuedFrame> VideoQueue;
    double From = 0;                   // the position the streaming started at
    std::deque<int16_t> Pcm;           // interleaved stereo, to be written
    std::vector<int16_t> SoundScratch; // the resampler's output
    long long PcmSlot = 0;             // the output slot of Pcm's first sample
    // Output slots (sample frames since the start) played and written, and
    // the one after the last slot that held sound.
    long long Played = 0, Written = 0, LastSoundFrame = 0;
    DWORD LastCursor = 0;

    // Shared with the threads that control the graph, under StateLock.
    std::mutex StateLock;
    std::condition_variable Wake;
    std::thread Worker;
    bool Running = false;
    bool StopRequested = false;
    double Position = 0;
    double StopTime = NoStopTime;
    LONG Volume = 0;
};

} // namespace

// ---------------------------------------------------------------------------
// COM

HRESULT CoInitializeEx(void*, DWORD) {
    if (ComReady) return S_FALSE;
    ComReady = true;
    return S_OK;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!ComReady) return CO_E_NOTINITIALIZED;
    if (outer) return CLASS_E_NOAGGREGATION;
    // Without FFmpeg's libraries the filter graph is not there, as on a
    // system without DirectShow.
    if (!IsEqualGUID(clsid, CLSID_FilterGraph) || !LoadFfmpeg()) return REGDB_E_CLASSNOTREG;
    FilterGraph* graph = new (std::nothrow) FilterGraph();
    if (!graph) return E_OUTOFMEMORY;
    HRESULT hr = graph->QueryInterface(iid, out);
    static_cast<IGraphBuilder*>(graph)->Release();
    return hr;
}

// ---------------------------------------------------------------------------
// The video renderer's base class

CBaseVideoRenderer::CBaseVideoRenderer(REFCLSID, const char*, IUnknown*, HRESULT* result)
    : Shared(new State(this)) {
    if (result) *result = S_OK;
}

CBaseVideoRenderer::~CBaseVideoRenderer() {
    delete Shared;
}

HRESULT CBaseVideoRenderer::SetMediaType(const CMediaType*) {
    return S_OK;
}

HRESULT CBaseVideoRenderer::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IBaseFilter)) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IBaseFilter*>(this);
    return S_OK;
}

ULONG CBaseVideoRenderer::AddRef() {
    return ++Shared->References;
}

ULONG CBaseVideoRenderer::Release() {
    ULONG left = --Shared->References;
    if (left == 0) delete this;
    return left;
}

HRESULT CBaseVideoRenderer::FindPin(LPCWSTR id, IPin** pin) {
    if (!id || !pin) return E_POINTER;
    *pin = nullptr;
    if (WideToUtf8(id) != "In") return VFW_E_NOT_FOUND;
    Shared->Pin.AddRef();
    *pin = &Shared->Pin;
    return S_OK;
}

LONG CBaseVideoRenderer::FramesDrawn() const {
    return Shared->Drawn.load();
}

LONG CBaseVideoRenderer::FramesDropped() const {
    return Shared->Dropped.load();
}
