// The Direct3D layer's rasterisation rules on the device itself: pixel
// centres at integer coordinates, the top-left fill rule, point sampling at
// floor(u * W), border addressing with colour 0 and the stage states the
// engine sets.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics_fixture.h"

namespace {

class Rasterise : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        D3DMATRIX identity = {};
        for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
        ASSERT_GE(Dev->SetTransform(D3DTS_VIEW, &identity), 0);
        ASSERT_GE(Dev->SetTransform(D3DTS_PROJECTION, &identity), 0);
        ASSERT_GE(Dev->SetTransform(D3DTS_WORLD, &identity), 0);
        ASSERT_GE(
            Dev->D3DDevice->CreateVertexBuffer(96, 0, QuadVertexFormat, D3DPOOL_DEFAULT, &Buffer),
            0);
    }
    void TearDown() override {
        Dev->SetStreamSource(0, NULL, 0);
        if (Buffer) Buffer->Release();
        GraphicsTest::TearDown();
    }
    // A quad between view pixel coordinates (Direct3D's: pixel centres at
    // integers) with texture coordinates u0..u1, v0..v1.
    void DrawRect(float left, float top, float right, float bottom, DWORD colour, float u0 = 0,
                  float v0 = 0, float u1 = 1, float v1 = 1) {
        float l = left / 400.0f - 1.0f, r = right / 400.0f - 1.0f;
        float t = 1.0f - top / 300.0f, b = 1.0f - bottom / 300.0f;
        QuadVertex v[4] = {{l, t, 0, colour, u0, v0},
                           {r, t, 0, colour, u1, v0},
                           {l, b, 0, colour, u0, v1},
                           {r, b, 0, colour, u1, v1}};
        BYTE* data = NULL;
        ASSERT_GE(Buffer->Lock(0, 96, &data, 0), 0);
        std::memcpy(data, v, sizeof v);
        Buffer->Unlock();
        ASSERT_GE(Dev->SetStreamSource(0, Buffer, 24), 0);
        ASSERT_GE(Dev->SetVertexShader(QuadVertexFormat), 0);
        ASSERT_GE(Dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), 0);
    }
    void Untextured() {
        Dev->SetTexture(0, NULL);
        Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        Dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        Dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        Dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        Dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    }
    IDirect3DVertexBuffer8* Buffer = NULL;
};

} // namespace

// Edges exactly on pixel centres: the left and top ones are inside, the right
// and bottom ones outside, so a 10 x 10 rectangle covers exactly 10 x 10
// pixels; centres just inside or outside an edge follow it.
TEST_F(Rasterise, TopLeftFillRuleOnPixelCentres) {
    struct Case {
        float Left, Top, Right, Bottom;
        int X0, Y0, X1, Y1; // covered pixels, inclusive
    } cases[] = {
        {10, 10, 20, 20, 10, 10, 19, 19},
        {10.5f, 10.5f, 20.5f, 20.5f, 11, 11, 20, 20},
        {9.99f, 9.99f, 20.01f, 20.01f, 10, 10, 20, 20},
        {10.01f, 10.01f, 19.99f, 19.99f, 11, 11, 19, 19},
        {0, 0, 800, 600, 0, 0, 799, 599},
    };
    Untextured();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Left << "," << c.Top);
        ASSERT_EQ(Dev->ClearTarget(0xFF000000), 0);
        DrawRect(c.Left, c.Top, c.Right, c.Bottom, 0xFFFFFFFF);
        std::vector<DWORD> pixels = ReadBack();
        int wrong = 0;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) {
                bool inside = x >= c.X0 && x <= c.X1 && y >= c.Y0 && y <= c.Y1;
                if (pixels[y * 800 + x] != (inside ? 0xFFFFFFFFu : 0xFF000000u) && wrong++ < 4)
                    ADD_FAILURE() << "pixel " << x << "," << y;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// Point sampling picks texel floor(u * W); coordinates past the edge read the
// border colour 0 (transparent black), and without a texture stage 0 gives the
// diffuse colour.
TEST_F(Rasterise, PointSamplingAndBorderAddressing) {
    CTexture* t = MakeTexture(4, 1, [](int x, int) {
        const DWORD texels[4] = {0xFF110000, 0xFF002200, 0xFF000033, 0xFF444444};
        return texels[x];
    });
    Untextured();
    Dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    Dev->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_BORDER);
    Dev->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_BORDER);
    Dev->SetTextureStageState(0, D3DTSS_BORDERCOLOR, 0);
    Dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
    Dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    Dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    ASSERT_EQ(Dev->ClearTarget(0xFF808080), 0);
    Dev->SetTexture(0, t->Texture);
    // Eight pixels over u from -0.5 to 1.5: two border texels, the four
    // texels, two border texels. Pixel i's centre is at u = -0.5 + (i + 0.5) / 4.
    DrawRect(-0.5f, -0.5f, 7.5f, 0.5f, 0xFFFFFFFF, -0.5f, 0.5f, 1.5f, 0.5f);
    std::vector<DWORD> pixels = ReadBack();
    const DWORD expected[8] = {0xFF808080, 0xFF808080, 0xFF110000, 0xFF002200,
                               0xFF000033, 0xFF444444, 0xFF808080, 0xFF808080};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(pixels[i], expected[i]) << i;

    // One texel a pixel, the quad reaching a texel past one end of the row or
    // the column: the border still shows there, the texels elsewhere; the
    // same quad inside the texture shows exactly its texels.
    CTexture* column =
        MakeTexture(1, 4, [](int, int y) { return 0xFF000000u | 0x10u * DWORD(y + 1); });
    const DWORD row[6] = {0xFF808080, 0xFF110000, 0xFF002200, 0xFF000033, 0xFF444444, 0xFF808080};
    const DWORD down[6] = {0xFF808080, 0xFF000010, 0xFF000020, 0xFF000030, 0xFF000040, 0xFF808080};
    struct Past {
        bool Column;
        float From, To;    // u or v across the five or four pixels
        int Pixels, First; // pixels drawn, and the entry of row / down the first shows
    } cases[] = {
        {false, -0.25f, 1.0f, 5, 0}, {false, 0.0f, 1.25f, 5, 1}, {false, 0.0f, 1.0f, 4, 1},
        {true, -0.25f, 1.0f, 5, 0},  {true, 0.0f, 1.25f, 5, 1},  {true, 0.0f, 1.0f, 4, 1},
    };
    for (const Past& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.Column ? "column " : "row ") << c.From << ".." << c.To);
        ASSERT_EQ(Dev->ClearTarget(0xFF808080), 0);
        const float end = -0.5f + static_cast<float>(c.Pixels);
        if (c.Column) {
            Dev->SetTexture(0, column->Texture);
            DrawRect(9.5f, -0.5f, 10.5f, end, 0xFFFFFFFF, 0.0f, c.From, 1.0f, c.To);
        } else {
            Dev->SetTexture(0, t->Texture);
            DrawRect(-0.5f, 1.5f, end, 2.5f, 0xFFFFFFFF, c.From, 0.0f, c.To, 1.0f);
        }
        pixels = ReadBack();
        for (int i = 0; i < c.Pixels; ++i)
            EXPECT_EQ(c.Column ? pixels[i * 800 + 10] : pixels[2 * 800 + i],
                      (c.Column ? down : row)[c.First + i])
                << i;
    }

    Dev->SetTexture(0, NULL);
    DrawRect(-0.5f, 9.5f, 1.5f, 10.5f, 0xFF5A6B7C);
    EXPECT_EQ(ReadBack()[10 * 800 + 1], 0xFF5A6B7Cu);
}

// The back buffer (X8R8G8B8) holds no alpha: a blend reads its alpha as 1,
// whatever alpha the clears and draws before gave.
TEST_F(Rasterise, ATargetWithoutAlphaBlendsAsOpaque) {
    Untextured();
    Dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    ASSERT_EQ(Dev->ClearTarget(0x00336699), 0);
    Dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    Dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    DrawRect(-0.5f, -0.5f, 9.5f, 9.5f, 0x00FFFFFF); // alpha 0: the colour stays
    // Destination times its own alpha, nothing of the source.
    Dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    Dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_DESTALPHA);
    DrawRect(-0.5f, -0.5f, 19.5f, 19.5f, 0xFF000000);
    std::vector<DWORD> pixels = ReadBack();
    EXPECT_EQ(pixels[5 * 800 + 5], 0xFF336699u);
    EXPECT_EQ(pixels[15 * 800 + 15], 0xFF336699u);
}

// Calls the layer does not offer fail as Direct3D's would instead of doing
// something else.
TEST_F(Rasterise, UnsupportedStatesAreRefused) {
    EXPECT_EQ(Dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE), D3DERR_INVALIDCALL);
    EXPECT_EQ(Dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE), D3DERR_INVALIDCALL);
    EXPECT_EQ(Dev->SetVertexShader(D3DFVF_XYZ), D3DERR_INVALIDCALL);
    EXPECT_EQ(Dev->SetRenderState(D3DRS_SRCBLEND, 99), D3DERR_INVALIDCALL);
    // A draw past the end of the stream.
    ASSERT_GE(Dev->SetStreamSource(0, Buffer, 24), 0);
    ASSERT_GE(Dev->SetVertexShader(QuadVertexFormat), 0);
    EXPECT_EQ(Dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2), D3DERR_INVALIDCALL);
    IDirect3DTexture8* texture = NULL;
    EXPECT_EQ(
        Dev->D3DDevice->CreateTexture(8192, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture),
        D3DERR_INVALIDCALL);
    EXPECT_EQ(Dev->D3DDevice->CreateTexture(8, 8, 1, 0, D3DFMT_A8P8, D3DPOOL_MANAGED, &texture),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(texture, nullptr);
}
