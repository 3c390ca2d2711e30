// CTextureRenderer: the movie graph's video sink. It accepts uncompressed
// 24-bit RGB video only, makes a texture of exactly the video's size when the
// connection is made and copies every frame into it, under MovieFrameLock.
#pragma once

#include "platform/d3d8.h"
#include "platform/dshow.h"
#include "platform/win32.h"

// Held while a frame is written into the movie texture (the streaming thread)
// and while the movie quad is drawn with it (the composer, main thread).
extern CRITICAL_SECTION MovieFrameLock;
// Signalled (auto-reset) each time a frame has been written into the movie
// texture, so that the frame driver's movie pass can wait for the next frame
// instead of for a fixed time. Made with MovieFrameLock.
extern HANDLE MovieFrameEvent;
// Makes MovieFrameLock and MovieFrameEvent once (start-up and tests); later
// calls do nothing.
void InitMovieFrameLock();

// {71771540-2017-11CF-AE26-0020AFD79767}
extern const GUID CLSID_TextureRenderer;

// Converts height rows of width RGB24 pixels (b, g, r), sourcePitch bytes
// apart, into rows of the texture format (D3DFMT_X8R8G8B8 or D3DFMT_A1R5G5B5),
// destPitch bytes apart, first row to first row.
void ConvertFrameRows(D3DFORMAT format, const BYTE* source, int sourcePitch, BYTE* dest,
                      int destPitch, int width, int height);

class CTextureRenderer : public CBaseVideoRenderer {
public:
    explicit CTextureRenderer(HRESULT* result);
    ~CTextureRenderer() override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT DoRenderSample(IMediaSample* sample) override;
    HRESULT CheckMediaType(const CMediaType* type) override;

    IDirect3DDevice8* Device;        // a reference held; set before the graph is built
    IDirect3DTexture8* FrameTexture; // made by SetMediaType
    D3DFORMAT TextureFormat;
    int VideoWidth;
    int VideoHeight;
    int SourcePitch;
};
