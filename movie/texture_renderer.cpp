// The texture renderer filter.
#include "movie/texture_renderer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// Receives decoded movie frames from a DirectShow graph and copies them into a Direct3D texture
// that other code draws. The graph offers a format to CheckMediaType, then SetMediaType stores the
// frame's size and pitch and makes the texture, and DoRenderSample fills it for each sample
// through ConvertFrameRows. Device has to be set before the format is, and InitMovieFrameLock has
// to run before the first sample, since the copy enters the lock.
CRITICAL_SECTION MovieFrameLock = {};
HANDLE MovieFrameEvent;

const GUID CLSID_TextureRenderer = {
    0x71771540, 0x2017, 0x11CF, {0xAE, 0x26, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x67}};

void InitMovieFrameLock() {
    // Static storage starts zeroed, so an empty Impl means the lock has not been initialised yet.
    if (!MovieFrameLock.Impl) InitializeCriticalSection(&MovieFrameLock);
    if (!MovieFrameEvent) MovieFrameEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

namespace {

inline DWORD Load32(const BYTE* p) {
    DWORD v;
    std::memcpy(&v, p, 4);
    return v; // little-endian, as the pixels are laid out
}

inline DWORD ToX8R8G8B8(const BYTE* p) {
    return 0xFF000000u | static_cast<DWORD>(p[2]) << 16 | static_cast<DWORD>(p[1]) << 8 | p[0];
}

inline WORD ToA1R5G5B5(const BYTE* p) {
    // Keeps the top five bits of each channel and sets the alpha bit: b 0xFF, g 0x80, r 0x40 gives
    // 0x8000 | 0x2000 | 0x0200 | 0x1F = 0xA21F.
    return static_cast<WORD>(0x8000 | (p[2] & 0xF8) << 7 | (p[1] & 0xF8) << 2 | p[0] >> 3);
}

} // namespace

void ConvertFrameRows(D3DFORMAT format, const BYTE* source, int sourcePitch, BYTE* dest,
                      int destPitch, int width, int height) {
    for (int r = 0; r < height; ++r) {
        const BYTE* s = source + static_cast<std::ptrdiff_t>(r) * sourcePitch;
        BYTE* d = dest + static_cast<std::ptrdiff_t>(r) * destPitch;
        if (format == D3DFMT_X8R8G8B8) {
            DWORD* out = reinterpret_cast<DWORD*>(d);
            int x = 0;
            // Four pixels from three 32-bit words: b0 g0 r0 b1 | g1 r1 b2 g2 | r2 b3 g3 r3.
            for (; x + 4 <= width; x += 4, s += 12) {
                DWORD w0 = Load32(s), w1 = Load32(s + 4), w2 = Load32(s + 8);
                out[x] = 0xFF000000u | (w0 & 0x00FFFFFFu);
                out[x + 1] = 0xFF000000u | (w0 >> 24) | (w1 & 0xFFFFu) << 8;
                out[x + 2] = 0xFF000000u | (w1 >> 16) | (w2 & 0xFFu) << 16;
                out[x + 3] = 0xFF000000u | (w2 >> 8);
            }
            // The 0 to 3 pixels left over go singly, so no word load reaches past the row's last
            // pixel; a width of 6 takes one group of four and two here.
            for (; x < width; ++x, s += 3) out[x] = ToX8R8G8B8(s);
        } else {
            WORD* out = reinterpret_cast<WORD*>(d);
            for (int x = 0; x < width; ++x, s += 3) out[x] = ToA1R5G5B5(s);
        }
    }
}

CTextureRenderer::CTextureRenderer(HRESULT* result)
    : CBaseVideoRenderer(CLSID_TextureRenderer, nullptr, nullptr, result), Device(nullptr),
      FrameTexture(nullptr), TextureFormat(D3DFMT_UNKNOWN), VideoWidth(0), VideoHeight(0),
      SourcePitch(0) {
    if (result) *result = S_OK;
}

CTextureRenderer::~CTextureRenderer() {
    if (FrameTexture) FrameTexture->Release();
    if (Device) Device->Release();
}

HRESULT CTextureRenderer::CheckMediaType(const CMediaType* type) {
    if (!type) return E_POINTER;
    if (!IsEqualGUID(*type->FormatType(), FORMAT_VideoInfo)) return E_INVALIDARG;
    if (IsEqualGUID(*type->Type(), MEDIATYPE_Video) &&
        IsEqualGUID(*type->Subtype(), MEDIASUBTYPE_RGB24))
        return S_OK;
    return E_FAIL;
}

HRESULT CTextureRenderer::SetMediaType(const CMediaType* type) {
    if (!type || !type->Format() || type->FormatLength() < sizeof(VIDEOINFOHEADER))
        return E_POINTER;
    if (!Device) return E_UNEXPECTED;
    VIDEOINFOHEADER info;
    std::memcpy(&info, type->Format(), sizeof info);
    if (info.bmiHeader.biWidth <= 0 || info.bmiHeader.biHeight == 0) return VFW_E_TYPE_NOT_ACCEPTED;
    VideoWidth = info.bmiHeader.biWidth;
    // A negative height marks a top-down picture. The sign is dropped and rows are copied in
    // source order, so a bottom-up picture lies in the texture with its bottom row first.
    VideoHeight = std::abs(info.bmiHeader.biHeight);
    // Rows of a 24-bit bitmap are padded to a multiple of 4 bytes: width 5 has 15 bytes of pixels
    // and a pitch of 16.
    SourcePitch = (3 * VideoWidth + 3) & ~3;
    if (FrameTexture) {
        FrameTexture->Release();
        FrameTexture = nullptr;
    }
    HRESULT hr =
        Device->CreateTexture(static_cast<UINT>(VideoWidth), static_cast<UINT>(VideoHeight), 1, 0,
                              D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &FrameTexture);
    if (FAILED(hr)) {
        FrameTexture = nullptr;
        return hr;
    }
    D3DSURFACE_DESC desc;
    hr = FrameTexture->GetLevelDesc(0, &desc);
    if (FAILED(hr)) return hr;
    // The format is read back from the texture because ConvertFrameRows writes 16-bit pixels for
    // anything but X8R8G8B8.
    TextureFormat = desc.Format;
    if (TextureFormat == D3DFMT_X8R8G8B8 || TextureFormat == D3DFMT_A1R5G5B5) return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CTextureRenderer::DoRenderSample(IMediaSample* sample) {
    if (!sample) return E_POINTER;
    if (!FrameTexture) return E_UNEXPECTED;
    BYTE* bits = nullptr;
    if (FAILED(sample->GetPointer(&bits)) || !bits) return E_POINTER;
    // A sample shorter than the connected frame is refused instead of read
    // past its end.
    if (sample->GetActualDataLength() < static_cast<LONG>(SourcePitch) * VideoHeight) return E_FAIL;
    EnterCriticalSection(&MovieFrameLock);
    D3DLOCKED_RECT locked;
    if (FAILED(FrameTexture->LockRect(0, &locked, nullptr, 0))) {
        LeaveCriticalSection(&MovieFrameLock);
        return E_FAIL;
    }
    ConvertFrameRows(TextureFormat, bits, SourcePitch, static_cast<BYTE*>(locked.pBits),
                     locked.Pitch, VideoWidth, VideoHeight);
    // Unlocked before the critical section is left, so a drawer that holds it never meets a
    // texture still locked for writing.
    HRESULT hr = FrameTexture->UnlockRect(0);
    LeaveCriticalSection(&MovieFrameLock);
    if (FAILED(hr)) return E_FAIL;
    // Set after the lock is left, so a woken waiter need not block on it; frames that failed do
    // not signal.
    if (MovieFrameEvent) SetEvent(MovieFrameEvent);
    return S_OK;
}
