// DirectShow: the filter graph manager, its run and stop control, position
// and basic audio, a file source, the base class of a video renderer filter
// and the media samples it receives. Only what the movie player and its
// renderer use is declared. Built on FFmpeg (see platform/dshow/README.md).
#pragma once

#include "platform/types.h"

// UTF-16 text, as the wide functions of Windows take it.
typedef char16_t WCHAR;
typedef const WCHAR* LPCWSTR;
typedef WCHAR* LPWSTR;

typedef GUID CLSID;
typedef const GUID& REFCLSID;
typedef double REFTIME;          // seconds
typedef LONGLONG REFERENCE_TIME; // 100-nanosecond units

// ---------------------------------------------------------------------------
// Results

constexpr HRESULT VFW_E_NOT_CONNECTED = static_cast<HRESULT>(0x80040209u);
constexpr HRESULT VFW_E_NOT_FOUND = static_cast<HRESULT>(0x80040216u);
constexpr HRESULT VFW_E_CANNOT_CONNECT = static_cast<HRESULT>(0x80040217u);
constexpr HRESULT VFW_E_CANNOT_RENDER = static_cast<HRESULT>(0x80040218u);
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = static_cast<HRESULT>(0x8004022Au);
constexpr HRESULT VFW_E_INVALID_FILE_FORMAT = static_cast<HRESULT>(0x8004022Fu);
constexpr HRESULT VFW_E_DUPLICATE_NAME = static_cast<HRESULT>(0x8004022Du);
constexpr HRESULT VFW_E_UNKNOWN_FILE_TYPE = static_cast<HRESULT>(0x80040240u);
constexpr HRESULT VFW_S_AUDIO_NOT_RENDERED = 0x00040258;
constexpr HRESULT VFW_S_VIDEO_NOT_RENDERED = 0x00040257;

// ---------------------------------------------------------------------------
// COM, reduced to what the movie player calls.

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

// S_OK the first time on a thread, S_FALSE after that.
HRESULT CoInitializeEx(void* reserved, DWORD coInit);
// Only CLSID_FilterGraph can be made; CO_E_NOTINITIALIZED on a thread that
// has not called CoInitializeEx.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out);

extern const GUID IID_IUnknown;
extern const GUID IID_IBaseFilter;
extern const GUID IID_IGraphBuilder;
extern const GUID IID_IMediaControl;
extern const GUID IID_IMediaPosition;
extern const GUID IID_IBasicAudio;
extern const GUID IID_IMediaFilter;
extern const GUID CLSID_FilterGraph;

// Media types.
extern const GUID MEDIATYPE_Video;
extern const GUID MEDIATYPE_Audio;
extern const GUID MEDIASUBTYPE_RGB24;
extern const GUID MEDIASUBTYPE_YUY2;
extern const GUID FORMAT_VideoInfo;
extern const GUID FORMAT_VideoInfo2;

// ---------------------------------------------------------------------------
// Records

#pragma pack(push, 2)
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight; // positive: rows bottom-up; negative: top-down
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
#pragma pack(pop)
constexpr DWORD BI_RGB = 0;

struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};

struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat;
};

// The base-class library's media type: the record with its accessors.
class CMediaType : public AM_MEDIA_TYPE {
public:
    const GUID* Type() const { return &majortype; }
    const GUID* Subtype() const { return &subtype; }
    const GUID* FormatType() const { return &formattype; }
    BYTE* Format() const { return pbFormat; }
    ULONG FormatLength() const { return cbFormat; }
};

// ---------------------------------------------------------------------------
// Interfaces

struct IPin : IUnknown {};

// One frame's bytes.
struct IMediaSample : IUnknown {
    virtual HRESULT GetPointer(BYTE** buffer) = 0;
    virtual LONG GetSize() = 0;             // bytes of the buffer
    virtual LONG GetActualDataLength() = 0; // bytes of the frame in it
};

struct IBaseFilter : IUnknown {
    // The pin named id; VFW_E_NOT_FOUND when the filter has none of that name.
    virtual HRESULT FindPin(LPCWSTR id, IPin** pin) = 0;
};

struct IFilterGraph : IUnknown {
    virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
};

struct IGraphBuilder : IFilterGraph {
    // Builds the graph downstream of an output pin: the decoders, the colour
    // conversion to a video renderer already in the graph and the default
    // audio renderer.
    virtual HRESULT Render(IPin* pin) = 0;
    virtual HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) = 0;
    // The file's source filter, with its pin "Output". VFW_E_NOT_FOUND when
    // the file does not exist, VFW_E_UNKNOWN_FILE_TYPE when it is not a movie.
    virtual HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** filter) = 0;
};

struct IMediaControl : IUnknown {
    virtual HRESULT Run() = 0;
    // Stops the streaming and keeps the position: Run goes on from it.
    virtual HRESULT Stop() = 0;
};

struct IMediaPosition : IUnknown {
    virtual HRESULT get_CurrentPosition(REFTIME* seconds) = 0;
    virtual HRESULT get_StopTime(REFTIME* seconds) = 0;
};

// A reference clock; the graph makes its own from the sound output, or from
// the system clock for a movie without sound.
struct IReferenceClock : IUnknown {};

struct IMediaFilter : IUnknown {
    // NULL: the graph runs without a clock, every frame is rendered as soon as
    // it is decoded and the sound is not played (for benchmarks). The graph's
    // own clock is the only other choice: E_NOTIMPL for any other clock.
    virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
};

struct IBasicAudio : IUnknown {
    // Hundredths of a decibel, -10000 to 0. E_INVALIDARG outside.
    virtual HRESULT put_Volume(LONG volume) = 0;
};

// ---------------------------------------------------------------------------
// The base class of a video renderer filter: a filter with one input pin
// "In", reference counted. The graph negotiates the connection with
// CheckMediaType and SetMediaType on the thread that builds it, and calls
// DoRenderSample on its streaming thread for every frame at the frame's
// presentation time (late frames are dropped). A subclass is deleted through
// the virtual destructor when the last reference goes.
class CBaseVideoRenderer : public IBaseFilter {
public:
    CBaseVideoRenderer(REFCLSID rendererClass, const char* name, IUnknown* outer, HRESULT* result);
    virtual ~CBaseVideoRenderer();
    virtual HRESULT SetMediaType(const CMediaType* type);
    virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;
    virtual HRESULT CheckMediaType(const CMediaType* type) = 0;

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT FindPin(LPCWSTR id, IPin** pin) override;

    // Frames handed to DoRenderSample and frames dropped as late since the
    // filter was made (not DirectShow calls: for tests and benchmarks).
    LONG FramesDrawn() const;
    LONG FramesDropped() const;

    struct State;

private:
    friend struct VideoRendererAccess; // the graph's side of the filter
    State* Shared;
};

// ---------------------------------------------------------------------------
// Wide text helpers (kernel32's conversion, code pages 932 and 65001; CP_ACP
// is code page 932, the system code page the game was made for).
constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;
// Converts bytes (length -1: up to and including the terminator) into out of
// size characters; size 0 asks for the length. Returns the characters
// written (the terminator included when it was converted), 0 on failure.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR out, int size);
