// The texture renderer on the real device: the media types it takes, the
// texture it makes and the frame copy in both texture formats.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "movie/texture_renderer.h"
#include "tests/graphics/graphics_fixture.h"

namespace {

// A media type of major, subtype and format, with a VIDEOINFOHEADER of
// width x height.
struct TestType {
    VIDEOINFOHEADER Info{};
    CMediaType Type;
    TestType(const GUID& major, const GUID& sub, const GUID& format, int width, int height) {
        // Clears only the AM_MEDIA_TYPE part, so the fields not set below read as zero.
        std::memset(static_cast<AM_MEDIA_TYPE*>(&Type), 0, sizeof(AM_MEDIA_TYPE));
        Type.majortype = major;
        Type.subtype = sub;
        Type.formattype = format;
        Info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        Info.bmiHeader.biWidth = width;
        Info.bmiHeader.biHeight = height;
        Info.bmiHeader.biBitCount = 24;
        Type.cbFormat = sizeof Info;
        // The format block is the member Info, not a separate allocation, so this pointer is good
        // only while the object lives and stays in place.
        Type.pbFormat = reinterpret_cast<BYTE*>(&Info);
    }
};

// A sample that lives on the test's stack: AddRef and Release return a constant and nothing
// deletes it. Its buffer starts zeroed, and both length calls report the full size given to the
// constructor.
class TestSample final : public IMediaSample {
public:
    explicit TestSample(size_t size) : Bytes(size) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetPointer(BYTE** buffer) override {
        *buffer = Bytes.data();
        return S_OK;
    }
    LONG GetSize() override { return static_cast<LONG>(Bytes.size()); }
    LONG GetActualDataLength() override { return static_cast<LONG>(Bytes.size()); }
    std::vector<BYTE> Bytes;
};

} // namespace

class TextureRendererTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        InitMovieFrameLock();
        HRESULT hr = E_FAIL;
        Renderer = new CTextureRenderer(&hr);
        ASSERT_EQ(hr, S_OK);
        // Device is assigned by hand, so the renderer's pointer gets a reference of its own here;
        // TearDown has no separate Release for it.
        Dev->D3DDevice->AddRef();
        Renderer->Device = Dev->D3DDevice;
    }
    void TearDown() override {
        // A result of 0 shows that the test held the last reference. The renderer must go before
        // the base class tears down the device it points to.
        EXPECT_EQ(Renderer->Release(), 0u);
        GraphicsTest::TearDown();
    }
    CTextureRenderer* Renderer = nullptr;
};

TEST_F(TextureRendererTest, AcceptsOnlyRgb24InTheVideoInfoFormat) {
    // Each row after the first changes one field of the accepted type. A wrong format block gives
    // E_INVALIDARG, a wrong major type or subtype E_FAIL.
    struct Case {
        const GUID* Major;
        const GUID* Sub;
        const GUID* Format;
        HRESULT Result;
    } cases[] = {
        {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24, &FORMAT_VideoInfo, S_OK},
        {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24, &FORMAT_VideoInfo2, E_INVALIDARG},
        {&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2, &FORMAT_VideoInfo, E_FAIL},
        {&MEDIATYPE_Audio, &MEDIASUBTYPE_RGB24, &FORMAT_VideoInfo, E_FAIL},
    };
    for (const Case& c : cases) {
        TestType t(*c.Major, *c.Sub, *c.Format, 320, 240);
        EXPECT_EQ(Renderer->CheckMediaType(&t.Type), c.Result);
    }
    EXPECT_EQ(Renderer->CheckMediaType(nullptr), E_POINTER);
}

// The texture has the video's exact size; the pitch is the DWORD-aligned row.
TEST_F(TextureRendererTest, MakesATextureOfTheVideosSize) {
    struct Case {
        // Pitch is Width * 3 rounded up to a multiple of 4: 322 * 3 = 966 becomes 968, and 1 * 3 =
        // 3 becomes 4. A negative height means top-down rows, and the sizes expected below use its
        // absolute value.
        int Width, Height, Pitch;
    } cases[] = {{320, 240, 960}, {322, -240, 968}, {640, 480, 1920}, {1, 1, 4}};
    // One renderer takes all the sizes in turn, so each SetMediaType has to replace the previous
    // texture.
    for (const Case& c : cases) {
        TestType t(MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, c.Width, c.Height);
        ASSERT_EQ(Renderer->SetMediaType(&t.Type), S_OK);
        EXPECT_EQ(Renderer->SourcePitch, c.Pitch);
        EXPECT_EQ(Renderer->VideoHeight, c.Height < 0 ? -c.Height : c.Height);
        D3DSURFACE_DESC desc;
        ASSERT_EQ(Renderer->FrameTexture->GetLevelDesc(0, &desc), D3D_OK);
        EXPECT_EQ(desc.Width, static_cast<UINT>(c.Width));
        EXPECT_EQ(desc.Height, static_cast<UINT>(c.Height < 0 ? -c.Height : c.Height));
        EXPECT_EQ(Renderer->TextureFormat, D3DFMT_X8R8G8B8);
    }
}

TEST_F(TextureRendererTest, ConvertsPixelsIntoBothFormats) {
    const BYTE pixel[3] = {0x10, 0x20, 0x30}; // blue, green, red
    DWORD x8 = 0;
    ConvertFrameRows(D3DFMT_X8R8G8B8, pixel, 4, reinterpret_cast<BYTE*>(&x8), 4, 1, 1);
    EXPECT_EQ(x8, 0xFF302010u);
    WORD a1 = 0;
    ConvertFrameRows(D3DFMT_A1R5G5B5, pixel, 4, reinterpret_cast<BYTE*>(&a1), 2, 1, 1);
    // 0x8000 for alpha, red 0x30 << 7 = 0x1800, green 0x20 << 2 = 0x80 and blue 0x10 >> 3 = 2 add
    // up to 0x9882.
    EXPECT_EQ(a1, 0x9882);
}

// 322 pixels: 80 groups of four and 2 single pixels per row, every pixel
// different; the fast path agrees with the pixel formula everywhere.
TEST_F(TextureRendererTest, GroupsOfFourAndTheRestAgree) {
    const int w = 322, h = 3, pitch = 968;
    std::vector<BYTE> source(static_cast<size_t>(pitch) * h);
    // The two padding bytes of each 968-byte row are filled as well, so stepping by 966 would show
    // up as wrong pixels from row 1 on.
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<BYTE>(i * 7 + i / 5);
    std::vector<DWORD> x8(static_cast<size_t>(w) * h);
    std::vector<WORD> a1(static_cast<size_t>(w) * h);
    // The target rows are packed without padding, which lets the check index them as r * w + x.
    ConvertFrameRows(D3DFMT_X8R8G8B8, source.data(), pitch, reinterpret_cast<BYTE*>(x8.data()),
                     w * 4, w, h);
    ConvertFrameRows(D3DFMT_A1R5G5B5, source.data(), pitch, reinterpret_cast<BYTE*>(a1.data()),
                     w * 2, w, h);
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) {
            const BYTE* p = &source[static_cast<size_t>(r) * pitch + 3 * x];
            DWORD want = 0xFF000000u | p[2] << 16 | p[1] << 8 | p[0];
            // The masks drop the low three bits of red and green before shifting, so they cannot
            // spill into the field below.
            WORD want16 =
                static_cast<WORD>(0x8000 | (p[2] & 0xF8) << 7 | (p[1] & 0xF8) << 2 | p[0] >> 3);
            ASSERT_EQ(x8[static_cast<size_t>(r) * w + x], want) << r << "," << x;
            ASSERT_EQ(a1[static_cast<size_t>(r) * w + x], want16) << r << "," << x;
        }
}

TEST_F(TextureRendererTest, CopiesSampleRowsToTextureRowsInOrder) {
    TestSample early(968 * 2);
    EXPECT_EQ(Renderer->DoRenderSample(nullptr), E_POINTER);
    // This has to run before SetMediaType: with no texture yet, even a sample of the right size is
    // refused.
    EXPECT_EQ(Renderer->DoRenderSample(&early), E_UNEXPECTED);

    // Rows top-down in the media type: copied in the same order.
    TestType t(MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, 322, -2);
    ASSERT_EQ(Renderer->SetMediaType(&t.Type), S_OK);
    TestSample sample(968 * 2);
    for (int x = 0; x < 322; ++x) {
        sample.Bytes[3 * x + 2] = 0xC0;       // row 0 red
        sample.Bytes[968 + 3 * x + 1] = 0xC0; // row 1 green
    }
    ASSERT_EQ(Renderer->DoRenderSample(&sample), S_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(Renderer->FrameTexture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const DWORD* row0 = static_cast<const DWORD*>(locked.pBits);
    // Row 1 is found through the locked pitch, which may be larger than 322 * 4 bytes.
    const DWORD* row1 =
        reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + locked.Pitch);
    EXPECT_EQ(row0[0], 0xFFC00000u);
    // Pixel 321 is one of the two left over after 80 groups of four, so both copy paths are
    // checked.
    EXPECT_EQ(row0[321], 0xFFC00000u);
    EXPECT_EQ(row1[0], 0xFF00C000u);
    EXPECT_EQ(row1[321], 0xFF00C000u);
    ASSERT_EQ(Renderer->FrameTexture->UnlockRect(0), D3D_OK);

    // A sample shorter than the frame is refused, not read past its end.
    TestSample shortSample(968);
    // The frame needs 2 * 968 = 1936 bytes and this sample has one row. The texture exists by now,
    // so the result differs from the E_UNEXPECTED above.
    EXPECT_EQ(Renderer->DoRenderSample(&shortSample), E_FAIL);
}
