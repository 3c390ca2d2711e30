// Sprites drawn on the real device and read back from the back buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics_fixture.h"

namespace {

// A different colour for every texel of a 1024 x 1024 texture.
DWORD Pattern(int x, int y) {
    return 0xFF000000u | DWORD(x & 0xFF) << 16 | DWORD(y & 0xFF) << 8 |
           DWORD((x >> 8) | (y >> 8) << 4);
}

struct Box {
    int Left, Top, Right, Bottom; // inclusive; Right < Left when empty
};

// The bounding box of the pixels that differ from background.
Box BoundsOf(const std::vector<DWORD>& pixels, DWORD background) {
    Box b = {800, 600, -1, -1};
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
            if (pixels[y * 800 + x] != background) {
                if (x < b.Left) b.Left = x;
                if (x > b.Right) b.Right = x;
                if (y < b.Top) b.Top = y;
                if (y > b.Bottom) b.Bottom = y;
            }
    return b;
}

} // namespace

class SpritePixels : public GraphicsTest {
protected:
    // A new 1024 x 1024 render target (without alpha, as the back buffer),
    // cleared to 0 and then given texture drawn at (x, y) with blend; the
    // back buffer is the render target again after.
    CTexture* TargetHolding(CTexture* texture, int x, int y, DWORD blend) {
        CTexture* target = NULL;
        EXPECT_EQ(Dev->CreateRenderTarget(&target, 1024, 1024, D3DPOOL_DEFAULT), 0);
        if (!target) return NULL;
        Textures.push_back(target);
        IDirect3DSurface8* back = NULL;
        EXPECT_EQ(Dev->GetRenderTarget(&back), 0);
        Dev->SetRenderTarget(target->GetSurface(), NULL);
        EXPECT_EQ(Dev->ClearTarget(0), 0);
        Dev->DrawSprite(x, y, texture, NULL, blend, 0xFFFFFFFF, NULL, 0, 0, 0);
        Dev->SetRenderTarget(back, NULL);
        back->Release();
        return target;
    }
};

// Every pixel of a 1:1 sprite shows exactly its own texel: the half-pixel
// conventions of the rasteriser and the sampler agree with the engine's
// coordinate formulas.
TEST_F(SpritePixels, OneToOneSpriteMapsEachPixelToItsTexel) {
    CTexture* texture = MakeTexture(1024, 1024, Pattern);
    struct Case {
        int X, Y;
        RECT Source;
    } cases[] = {
        {0, 0, {0, 0, 800, 600}},          // the whole view
        {100, 50, {200, 100, 456, 300}},   // a part placed elsewhere
        {13, 7, {1, 3, 35, 21}},           // odd edges, even size
        {600, 500, {768, 900, 968, 1000}}, // the far corner of the texture
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.X << "," << c.Y);
        ASSERT_EQ(Dev->ClearTarget(0xFF123456), 0);
        ASSERT_EQ(
            Dev->DrawSprite(c.X, c.Y, texture, &c.Source, BlendAlpha, 0xFFFFFFFF, NULL, 0, 0, 0),
            0);
        std::vector<DWORD> pixels = ReadBack();
        int w = c.Source.right - c.Source.left, h = c.Source.bottom - c.Source.top;
        int wrong = 0;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) {
                bool inside = x >= c.X && x < c.X + w && y >= c.Y && y < c.Y + h;
                DWORD expected =
                    inside ? Pattern(c.Source.left + x - c.X, c.Source.top + y - c.Y) : 0xFF123456u;
                if (pixels[y * 800 + x] != expected && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex
                                  << pixels[y * 800 + x] << " not " << expected;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// Each row of the blend table on known source and destination pixels.
TEST_F(SpritePixels, BlendModesOnKnownPixels) {
    struct Case {
        const char* Name;
        DWORD Blend;
        DWORD Texel;
        DWORD Diffuse;
        DWORD Destination;
        DWORD Expected;
    } cases[] = {
        // Source colour squared plus destination times one minus the diffuse
        // alpha; the texel's own alpha plays no part.
        {"no alpha, opaque diffuse", BlendNoAlpha, 0x00808080, 0xFFFFFFFF, 0xFF00FF00, 0xFF404040},
        {"no alpha, half diffuse", BlendNoAlpha, 0x00808080, 0x80FFFFFF, 0xFF00FF00, 0xFF40C040},
        {"no alpha, linear filter bit", BlendNoAlpha | BlendLinearFilter, 0x00FF0000, 0xFFFFFFFF,
         0xFF0000FF, 0xFFFF0000},
        // Texel alpha times diffuse alpha over the destination.
        {"alpha", BlendAlpha, 0x80FF0000, 0xFFFFFFFF, 0xFF0000FF, 0xFF80007F},
        {"alpha with tint", BlendAlpha, 0xFFFFFFFF, 0x8000FF00, 0xFF000000, 0xFF008000},
        {"alpha, transparent texel", BlendAlpha, 0x00FFFFFF, 0xFFFFFFFF, 0xFF336699, 0xFF336699},
        // Source colour squared added to the destination.
        {"add colour", BlendAddColour, 0x00808080, 0xFFFFFFFF, 0xFF202020, 0xFF606060},
        {"add colour saturates", BlendAddColour, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF808080, 0xFFFFFFFF},
        // Source colour times source alpha added to the destination.
        {"add alpha", BlendAddAlpha, 0x80808080, 0xFFFFFFFF, 0xFF202020, 0xFF606060},
        {"add alpha, transparent", BlendAddAlpha, 0x00FFFFFF, 0xFFFFFFFF, 0xFF202020, 0xFF202020},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        CTexture* texture = MakeSolidTexture(64, 64, c.Texel);
        ASSERT_EQ(Dev->ClearTarget(c.Destination), 0);
        RECT source = {0, 0, 64, 64};
        Dev->DrawSprite(100, 100, texture, &source, c.Blend, c.Diffuse, NULL, 0, 0, 0);
        std::vector<DWORD> pixels = ReadBack();
        EXPECT_PRED3(NearColour, pixels[130 * 800 + 130], c.Expected, 2)
            << std::hex << pixels[130 * 800 + 130];
        EXPECT_EQ(pixels[10 * 800 + 10], c.Destination | 0xFF000000u);
    }
}

// A render target holds no alpha of its own: drawn with its alpha left out
// it gives the pixels of the alpha blend at every alpha (and an opaque draw
// of it is a copy), whole or in parts.
TEST_F(SpritePixels, ATargetWithoutAlphaDrawsTheSameWithItsAlphaLeftOut) {
    CTexture* target = TargetHolding(MakeTexture(1024, 1024, Pattern), -7, 5, BlendNoAlpha);
    ASSERT_NE(target, nullptr);
    struct Part {
        RECT Source;
        int X, Y;
    } parts[] = {
        {{3, 2, 803, 602}, 0, 0},        // the view
        {{0, 300, 799, 301}, 0, 300},    // a row
        {{100, 50, 400, 250}, 120, 60},  // a part placed elsewhere
        {{0, 0, 1024, 1024}, -30, -200}, // the whole target off the view's corner
    };
    for (const Part& p : parts)
        for (DWORD alpha : {0u, 1u, 64u, 127u, 200u, 254u, 255u}) {
            SCOPED_TRACE(testing::Message()
                         << p.Source.left << "," << p.Source.top << " alpha " << alpha);
            std::vector<DWORD> with[2];
            for (int i = 0; i < 2; ++i) {
                ASSERT_EQ(Dev->ClearTarget(0xFF336699), 0);
                Dev->DrawSprite(p.X, p.Y, target, &p.Source,
                                BlendAlpha | (i ? DWORD{BlendNoTextureAlpha} : 0u),
                                alpha << 24 | 0xFFFFFF, NULL, 0, 0, 0);
                with[i] = ReadBack();
            }
            EXPECT_TRUE(with[0] == with[1]);
        }
}

// A render target faded over the view by the diffuse alpha (as a crossfade
// draws the staged scene) gives, at every alpha, the bytes the same texels
// give from a texture with alpha whose alpha bytes are all 0xFF: over a
// destination where the source and destination bytes of a channel meet in
// every pair.
TEST_F(SpritePixels, AFadedTargetBlendsAsTheSameTexelsWithOpaqueAlpha) {
    const auto source = [](int x, int y) {
        return 0xFF000000u | DWORD(x & 0xFF) << 16 | DWORD(y & 0xFF) << 8 | DWORD((x + y) & 0xFF);
    };
    const auto under = [](int x, int y) {
        return 0xFF000000u | DWORD(y & 0xFF) << 16 | DWORD(x & 0xFF) << 8 |
               DWORD((7 * x + y) & 0xFF);
    };
    CTexture* withAlpha = MakeTexture(1024, 1024, source);
    CTexture* below = MakeTexture(1024, 1024, under);
    CTexture* target = TargetHolding(withAlpha, 0, 0, BlendAlpha);
    ASSERT_NE(target, nullptr);
    RECT view = {0, 0, 800, 600};
    for (DWORD alpha : {0u, 1u, 2u, 17u, 64u, 100u, 127u, 128u, 129u, 200u, 250u, 254u, 255u}) {
        SCOPED_TRACE(testing::Message() << "alpha " << alpha);
        std::vector<DWORD> pixels[2];
        CTexture* faded[2] = {withAlpha, target};
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(Dev->ClearTarget(0), 0);
            Dev->DrawSprite(0, 0, below, &view, BlendAlpha, 0xFFFFFFFF, NULL, 0, 0, 0);
            Dev->DrawSprite(0, 0, faded[i], &view, BlendAlpha, alpha << 24 | 0xFFFFFF, NULL, 0, 0,
                            0);
            pixels[i] = ReadBack();
        }
        int wrong = 0;
        for (size_t p = 0; p < pixels[0].size(); ++p)
            if (pixels[0][p] != pixels[1][p] && wrong++ < 3)
                ADD_FAILURE() << "pixel " << p % 800 << "," << p / 800 << ": " << std::hex
                              << pixels[1][p] << " not " << pixels[0][p];
        EXPECT_EQ(wrong, 0);
        if (alpha == 128) {
            // A real blend: half of each.
            EXPECT_PRED3(
                NearColour, pixels[1][300 * 800 + 100],
                0xFF000000u | (100u + 44u) / 2 << 16 | (44u + 100u) / 2 << 8 | (144u + 232u) / 2, 1)
                << std::hex << pixels[1][300 * 800 + 100];
        }
    }
}

// An untextured 0x7F000000 rectangle with BlendAlpha halves what is under it
// and covers exactly its rectangle.
TEST_F(SpritePixels, DimmingRectangleHalvesTheDestination) {
    ASSERT_EQ(Dev->ClearTarget(0xFFC8C8C8), 0);
    RECT source = {0, 0, 200, 100};
    ASSERT_EQ(Dev->DrawSprite(50, 40, NULL, &source, BlendAlpha, 0x7F000000, NULL, 0, 0, 0), 0);
    std::vector<DWORD> pixels = ReadBack();
    Box b = BoundsOf(pixels, 0xFFC8C8C8);
    EXPECT_EQ(b.Left, 50);
    EXPECT_EQ(b.Top, 40);
    EXPECT_EQ(b.Right, 249);
    EXPECT_EQ(b.Bottom, 139);
    EXPECT_PRED3(NearColour, pixels[90 * 800 + 150], 0xFF646464, 1)
        << std::hex << pixels[90 * 800 + 150];
}

// Corner alphas {255, 0, 255, 0} fade a sprite from top to bottom.
TEST_F(SpritePixels, CornerAlphasFadeFromTopToBottom) {
    CTexture* white = MakeSolidTexture(256, 256, 0xFFFFFFFF);
    ASSERT_EQ(Dev->ClearTarget(0xFF000000), 0);
    CornerAlphas fade = {{255, 0, 255, 0}};
    RECT source = {0, 0, 200, 200};
    Dev->DrawSprite(300, 200, white, &source, BlendAlpha, 0xFFFFFFFF, &fade, 0, 0, 0);
    std::vector<DWORD> pixels = ReadBack();
    int top = pixels[200 * 800 + 400] & 0xFF;
    int middle = pixels[300 * 800 + 400] & 0xFF;
    int bottom = pixels[399 * 800 + 400] & 0xFF;
    EXPECT_GE(top, 250);
    EXPECT_NEAR(middle, 127, 3);
    EXPECT_LE(bottom, 3);
    // Left and right agree: the fade is vertical.
    EXPECT_EQ(pixels[300 * 800 + 301], pixels[300 * 800 + 498]);
}

// Every size draws exactly its pixels, odd sizes and single rows included.
TEST_F(SpritePixels, OddSizesDrawTheirWholeSize) {
    CTexture* white = MakeSolidTexture(256, 256, 0xFFFFFFFF);
    struct Case {
        UINT W, H;
        int DrawnW, DrawnH;
    } cases[] = {{101, 51, 101, 51}, {100, 50, 100, 50}, {1, 1, 1, 1}, {2, 3, 2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.W << "x" << c.H);
        ASSERT_EQ(Dev->ClearTarget(0xFF000000), 0);
        Dev->DrawSpriteScaled(10, 20, c.W, c.H, white, NULL, BlendAlpha, 0xFFFFFFFF, NULL, 0, 0, 0);
        Box b = BoundsOf(ReadBack(), 0xFF000000);
        EXPECT_EQ(b.Right < b.Left ? 0 : b.Right - b.Left + 1, c.DrawnW);
        EXPECT_EQ(b.Bottom < b.Top ? 0 : b.Bottom - b.Top + 1, c.DrawnH);
        if (c.DrawnW) {
            EXPECT_EQ(b.Left, 10);
            EXPECT_EQ(b.Top, 20);
        }
    }
}

// An opaque draw (the "no alpha" blend with an opaque diffuse colour) takes
// the place of what lay below it only where it covers: a clear before it
// shows in the column it leaves free, through a translucent one, and in the
// corners a turned one leaves.
TEST_F(SpritePixels, AnOpaqueDrawReplacesOnlyWhatItCovers) {
    CTexture* grey = MakeSolidTexture(1024, 1024, 0x00808080);
    struct Case {
        const char* Name;
        int X;
        LONG Width;
        DWORD Diffuse;
        float Roll;
        int ProbeX, ProbeY;
        DWORD AtProbe, Inside;
    } cases[] = {
        {"whole view", 0, 800, 0xFFFFFFFF, 0.0f, 0, 0, 0xFF404040, 0xFF404040},
        {"all but the first column", 1, 799, 0xFFFFFFFF, 0.0f, 0, 300, 0xFF00FF00, 0xFF404040},
        {"translucent", 0, 800, 0x80FFFFFF, 0.0f, 0, 0, 0xFF40C040, 0xFF40C040},
        {"turned", 0, 800, 0xFFFFFFFF, 0.3f, 0, 0, 0xFF00FF00, 0xFF404040},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(Dev->ClearTarget(0xFF00FF00), 0);
        RECT source = {0, 0, c.Width, 600};
        Dev->DrawSprite(c.X, 0, grey, &source, BlendNoAlpha, c.Diffuse, NULL, 0, 0, c.Roll);
        std::vector<DWORD> pixels = ReadBack();
        EXPECT_PRED3(NearColour, pixels[c.ProbeY * 800 + c.ProbeX], c.AtProbe, 1)
            << std::hex << pixels[c.ProbeY * 800 + c.ProbeX];
        EXPECT_PRED3(NearColour, pixels[300 * 800 + 400], c.Inside, 1)
            << std::hex << pixels[300 * 800 + 400];
        if (c.Roll == 0.0f && c.Diffuse == 0xFFFFFFFF) {
            int shown = 0;
            for (int y = 0; y < 600; ++y)
                for (int x = c.X; x < 800; ++x) shown += pixels[y * 800 + x] == 0xFF404040u;
            EXPECT_EQ(shown, (800 - c.X) * 600);
        }
    }
}

namespace {

// Writes colour into the rectangle of texture through a lock of that
// rectangle alone.
void WriteRect(CTexture* texture, RECT area, DWORD colour) {
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->Texture->LockRect(0, &locked, &area, 0), D3D_OK);
    for (LONG y = 0; y < area.bottom - area.top; ++y)
        for (LONG x = 0; x < area.right - area.left; ++x)
            reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] =
                colour;
    ASSERT_EQ(texture->Texture->UnlockRect(0), D3D_OK);
}

} // namespace

// A blended sprite whose texture is transparent black outside a small part
// draws only there, and pixels written into the texture later show wherever
// they are, also outside that part and after the old part is cleared.
TEST_F(SpritePixels, TransparentTexelsAroundNewPixelsStayTransparent) {
    CTexture* texture = MakeSolidTexture(256, 256, 0);
    struct Step {
        const char* Name;
        RECT Write;
        DWORD Colour;
        int X, Y; // a texel that must show
        DWORD Shown;
        int GoneX, GoneY; // a texel that must show the destination
    } steps[] = {
        {"first part", {10, 10, 20, 20}, 0xFFFF0000, 15, 15, 0xFFFF0000, 100, 100},
        {"a part outside it", {200, 200, 210, 210}, 0xFF00FF00, 205, 205, 0xFF00FF00, 100, 100},
        {"the first part cleared", {0, 0, 100, 100}, 0, 205, 205, 0xFF00FF00, 15, 15},
        {"a translucent texel", {250, 0, 256, 6}, 0x80FFFFFF, 252, 3, 0xFF8080FF, 15, 15},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.Name);
        WriteRect(texture, s.Write, s.Colour);
        ASSERT_EQ(Dev->ClearTarget(0xFF0000FF), 0);
        RECT source = {0, 0, 256, 256};
        Dev->DrawSprite(100, 100, texture, &source, BlendAlpha, 0xFFFFFFFF, NULL, 0, 0, 0);
        std::vector<DWORD> pixels = ReadBack();
        EXPECT_PRED3(NearColour, pixels[(100 + s.Y) * 800 + 100 + s.X], s.Shown, 1)
            << std::hex << pixels[(100 + s.Y) * 800 + 100 + s.X];
        EXPECT_EQ(pixels[(100 + s.GoneY) * 800 + 100 + s.GoneX], 0xFF0000FFu);
    }
}

// A frame's rim added over the view (as a panel's highlight is) adds every
// texel of the rim once and leaves the frame's empty inside as it was, with
// the view whole or redrawn in part, and a texel written later inside the
// frame shows too.
TEST_F(SpritePixels, AFrameRimAddsEachTexelOnceAndLeavesItsInside) {
    CTexture* texture = MakeSolidTexture(256, 128, 0);
    const RECT frame = {20, 10, 220, 110};
    const DWORD rim = 0xFF204060;
    WriteRect(texture, {20, 10, 220, 12}, rim);
    WriteRect(texture, {20, 108, 220, 110}, rim);
    WriteRect(texture, {20, 12, 22, 108}, rim);
    WriteRect(texture, {218, 12, 220, 108}, rim);
    std::vector<DWORD> texels(256 * 128, 0);
    auto note = [&](RECT r, DWORD c) {
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x) texels[y * 256 + x] = c;
    };
    note({20, 10, 220, 12}, rim);
    note({20, 108, 220, 110}, rim);
    note({20, 12, 22, 108}, rim);
    note({218, 12, 220, 108}, rim);
    const DWORD under = 0xFF101010;
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        std::vector<DWORD> pixels = ReadBack();
        int wrong = 0;
        for (int y = 90; y < 220; ++y)
            for (int x = 90; x < 310; ++x) {
                const int u = x - 100 + frame.left, v = y - 100 + frame.top;
                const bool inside =
                    u >= frame.left && u < frame.right && v >= frame.top && v < frame.bottom;
                // Opaque texels added once: each channel the sum.
                const DWORD expected = inside ? under + (texels[v * 256 + u] & 0xFFFFFF) : under;
                if (pixels[y * 800 + x] != expected && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex
                                  << pixels[y * 800 + x] << " not " << expected;
            }
        EXPECT_EQ(wrong, 0);
    };
    // Each frame is presented before it is read back, so that the second,
    // which differs from the first only in a small square over the frame's
    // top left corner, is drawn again only there.
    auto frameWith = [&](bool square) {
        ASSERT_EQ(Dev->ClearTarget(under), 0);
        RECT dot = {0, 0, 8, 8};
        if (square) Dev->DrawSprite(96, 96, NULL, &dot, BlendAlpha, under, NULL, 0, 0, 0);
        Dev->DrawSprite(100, 100, texture, &frame, BlendAddAlpha, 0xFFFFFFFF, NULL, 0, 0, 0);
        ASSERT_GE(Dev->Present(), 0);
    };
    frameWith(false);
    check("whole");
    frameWith(true);
    check("in part");
    WriteRect(texture, {120, 30, 124, 34}, 0xFF0A0B0C);
    note({120, 30, 124, 34}, 0xFF0A0B0C);
    frameWith(true);
    check("a texel written inside");
}

namespace {

// A figure as a character's picture is: an opaque disc of a different
// colour at every texel, its rim fading out, transparent black around.
DWORD Figure(int x, int y) {
    const double r = std::hypot(x - 128.0, y - 128.0);
    if (r >= 80) return 0;
    const DWORD colour =
        DWORD((x * 7) & 0xFF) << 16 | DWORD((y * 5) & 0xFF) << 8 | DWORD((x + y) & 0xFF);
    const DWORD alpha = r < 60 ? 255 : std::clamp(int(255 * (80 - r) / 20), 1, 254);
    return alpha << 24 | colour;
}

DWORD Ground(int x, int y) {
    return 0xFF000000u | DWORD((x * 3) & 0xFF) << 16 | DWORD((y * 11) & 0xFF) << 8 |
           DWORD((x ^ y) & 0xFF);
}

} // namespace

// A figure blended over the view shows each opaque texel as it is, the
// ground through its transparent surround and the blend along its rim, with
// a sprite over it kept: drawn whole, redrawn only where a square beside it
// changed, and after texels inside it turned translucent and outside it
// opaque.
TEST_F(SpritePixels, AFigureShowsItsOpaqueTexelsItsRimBlendedAndTheGroundAround) {
    CTexture* ground = MakeTexture(1024, 1024, Ground);
    CTexture* figure = MakeTexture(256, 256, Figure);
    CTexture* white = MakeSolidTexture(32, 32, 0xFFFFFFFF);
    std::vector<DWORD> texels(256 * 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) texels[y * 256 + x] = Figure(x, y);
    const int atX = 200, atY = 150;
    const RECT square = {atX + 40, atY + 100, atX + 120, atY + 180}; // over the rim and inside
    const RECT cover = {atX + 150, atY + 90, atX + 166, atY + 110};  // inside the disc
    const DWORD squareColour = 0xFF3060A0, coverColour = 0xFFE0C020;
    const auto in = [](const RECT& r, int x, int y) {
        return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    };
    const auto frame = [&](bool withSquare) {
        ASSERT_EQ(Dev->ClearTarget(0), 0);
        RECT view = {0, 0, 800, 600};
        Dev->DrawSprite(0, 0, ground, &view, BlendAlpha, 0xFFFFFFFF, NULL, 0, 0, 0);
        RECT dot = {0, 0, square.right - square.left, square.bottom - square.top};
        if (withSquare)
            Dev->DrawSprite(square.left, square.top, NULL, &dot, BlendAlpha, squareColour, NULL, 0,
                            0, 0);
        RECT whole = {0, 0, 256, 256};
        Dev->DrawSprite(atX, atY, figure, &whole, BlendAlpha, 0xFFFFFFFF, NULL, 0, 0, 0);
        RECT patch = {0, 0, 16, 20};
        Dev->DrawSprite(cover.left, cover.top, white, &patch, BlendAlpha, coverColour, NULL, 0, 0,
                        0);
        ASSERT_GE(Dev->Present(), 0);
    };
    const auto check = [&](const char* step, bool withSquare) {
        SCOPED_TRACE(step);
        std::vector<DWORD> pixels = ReadBack();
        int wrong = 0;
        for (int y = atY - 20; y < atY + 276; ++y)
            for (int x = atX - 20; x < atX + 276; ++x) {
                const DWORD under = withSquare && in(square, x, y) ? squareColour : Ground(x, y);
                const int u = x - atX, v = y - atY;
                const DWORD t = u >= 0 && u < 256 && v >= 0 && v < 256 ? texels[v * 256 + u] : 0;
                const int a = static_cast<int>(t >> 24);
                DWORD expected = 0xFF000000u;
                for (int shift = 0; shift < 24; shift += 8) {
                    const int s = (t >> shift) & 0xFF, d = (under >> shift) & 0xFF;
                    expected |= DWORD((s * a + d * (255 - a) + 127) / 255) << shift;
                }
                if (in(cover, x, y)) expected = coverColour;
                // Exact where a texel is opaque or transparent; the rim's
                // blend may round either way.
                const bool exact = a == 0 || a == 255 || in(cover, x, y);
                const DWORD got = pixels[y * 800 + x];
                if ((exact ? got != expected : !NearColour(got, expected, 1)) && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << got
                                  << " not " << expected;
            }
        EXPECT_EQ(wrong, 0);
    };
    frame(false);
    check("whole", false);
    frame(true);
    check("in part", true);
    // A translucent block inside the disc, an opaque one in a corner.
    const auto write = [&](RECT r, DWORD colour) {
        WriteRect(figure, r, colour);
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x) texels[y * 256 + x] = colour;
    };
    write({144, 112, 160, 128}, 0x80FF8040);
    write({8, 8, 24, 24}, 0xFF00FF00);
    frame(true);
    check("texels written", true);
}

// Rotations turn the sprite about its own centre: roll a quarter turn swaps
// the extents (in the view's non-square clip units, so 200 x 100 becomes
// 133 x 150); pitch tips the top edge away from the camera and yaw the left
// edge, so the sprite shortens and the nearer edge grows through the
// perspective of the scene camera (a 200 x 100 sprite centred at (500, 350)
// pitched by 60 degrees spans 206 x 53 pixels, yawed 109 x 105).
TEST_F(SpritePixels, RotationsTurnTheSpriteAboutItsCentre) {
    CTexture* white = MakeSolidTexture(256, 256, 0xFFFFFFFF);
    const float quarter = 1.5707964f;
    const float third = 1.0471976f; // 60 degrees: cosine one half
    struct Case {
        const char* Name;
        float Yaw, Pitch, Roll;
        int Width, Height; // the expected extents, within a few pixels
    } cases[] = {
        {"none", 0, 0, 0, 200, 100},
        {"roll quarter", 0, 0, quarter, 133, 150},
        {"pitch sixty", 0, third, 0, 206, 53},
        {"yaw sixty", third, 0, 0, 109, 105},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(Dev->ClearTarget(0xFF000000), 0);
        RECT source = {0, 0, 200, 100};
        // Centred at (500, 350), away from the view's centre.
        Dev->DrawSprite(400, 300, white, &source, BlendAlpha, 0xFFFFFFFF, NULL, c.Yaw, c.Pitch,
                        c.Roll);
        Box b = BoundsOf(ReadBack(), 0xFF000000);
        EXPECT_NEAR(b.Right - b.Left + 1, c.Width, 2);
        EXPECT_NEAR(b.Bottom - b.Top + 1, c.Height, 2);
        EXPECT_NEAR((b.Left + b.Right) / 2.0, 500.0, 4.0);
        EXPECT_NEAR((b.Top + b.Bottom) / 2.0, 350.0, 4.0);
    }
}

// A render target (back-buffer format, no alpha) drawn back 1:1 is unchanged
// and its alpha reads as opaque, even where it was cleared to alpha 0 and
// where a translucent draw blended into it.
TEST_F(SpritePixels, RenderTargetDrawnBackIsUnchangedAndOpaque) {
    CTexture* pattern = MakeTexture(1024, 1024, Pattern);
    CTexture* veil = MakeSolidTexture(64, 64, 0x80FFFFFF);
    const RECT veiled = {500, 100, 564, 164};
    CTexture* target = NULL;
    ASSERT_EQ(Dev->CreateRenderTarget(&target, 1024, 1024, D3DPOOL_DEFAULT), S_OK);
    Textures.push_back(target);

    IDirect3DSurface8* backBuffer = NULL;
    IDirect3DSurface8* depth = NULL;
    ASSERT_GE(Dev->GetRenderTarget(&backBuffer), 0);
    ASSERT_GE(Dev->GetDepthStencilSurface(&depth), 0);
    Dev->SetRenderTarget(target->GetSurface(), NULL);
    EXPECT_EQ(Dev->Width(), 1024);
    EXPECT_EQ(Dev->Height(), 1024);
    ASSERT_EQ(Dev->ClearTarget(0x00000000), 0);
    RECT part = {0, 0, 400, 600};
    Dev->DrawSprite(0, 0, pattern, &part, BlendAlpha, 0xFFFFFFFF, NULL, 0, 0, 0);
    RECT square = {0, 0, 64, 64};
    Dev->DrawSprite(veiled.left, veiled.top, veil, &square, BlendAlpha, 0xFFFFFFFF, NULL, 0, 0, 0);
    Dev->SetRenderTarget(backBuffer, depth);
    EXPECT_EQ(Dev->Width(), 800);
    EXPECT_EQ(Dev->Height(), 600);
    backBuffer->Release();
    depth->Release();

    // Blended over red, and its colour times its alpha added to black: the
    // target's own pixels either way.
    const struct {
        DWORD Blend, Under;
    } ways[] = {{BlendAlpha, 0xFFFF0000}, {BlendAddAlpha, 0xFF000000}};
    for (const auto& way : ways) {
        SCOPED_TRACE(testing::Message() << "blend " << way.Blend);
        ASSERT_EQ(Dev->ClearTarget(way.Under), 0);
        RECT whole = {0, 0, 800, 600};
        Dev->DrawSprite(0, 0, target, &whole, way.Blend, 0xFFFFFFFF, NULL, 0, 0, 0);
        std::vector<DWORD> pixels = ReadBack();
        int wrong = 0;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) {
                const bool grey =
                    x >= veiled.left && x < veiled.right && y >= veiled.top && y < veiled.bottom;
                // Half white over black, shown as it is: none of the red below.
                if (grey) {
                    if (!NearColour(pixels[y * 800 + x], 0xFF808080u, 1) && wrong++ < 5)
                        ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex
                                      << pixels[y * 800 + x] << " not grey";
                    continue;
                }
                DWORD expected = x < 400 ? Pattern(x, y) : 0xFF000000u;
                if (pixels[y * 800 + x] != expected && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex
                                  << pixels[y * 800 + x] << " not " << expected;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// An opaque draw of a render target without alpha puts each of its texels
// where it lands, as they are, for parts of the target anywhere on the view,
// reaching past its edges, or past the target's own (where the border shows
// nothing); and so does a frame that is redrawn only in part.
TEST_F(SpritePixels, AnOpaqueDrawOfATargetWithoutAlphaPlacesItsTexelsAsTheyAre) {
    CTexture* target = TargetHolding(MakeTexture(1024, 1024, Pattern), 0, 0, BlendAlpha);
    ASSERT_NE(target, nullptr);

    constexpr DWORD Background = 0xFF336699u;
    struct Part {
        RECT Source;
        int X, Y;
    } parts[] = {
        {{0, 0, 800, 600}, 0, 0},           // the view
        {{3, 2, 803, 602}, 0, 0},           // the view from another corner
        {{100, 50, 400, 250}, 120, 60},     // a part placed elsewhere
        {{0, 0, 1024, 1024}, -30, -200},    // the whole target off the view's corner
        {{900, 900, 1100, 1000}, 650, 480}, // past the target's edge
    };
    for (const Part& p : parts) {
        SCOPED_TRACE(testing::Message() << p.Source.left << "," << p.Source.top);
        auto expected = [&](int x, int y) {
            const int u = p.Source.left + x - p.X, v = p.Source.top + y - p.Y;
            const bool inside = x >= p.X && y >= p.Y && u < p.Source.right && v < p.Source.bottom;
            if (!inside) return Background;
            return u < 1024 && v < 1024 ? Pattern(u, v) : 0xFF000000u;
        };
        // A frame drawn whole, then the same with a marker moved, which
        // redraws only around the markers.
        for (int marker : {0, 1}) {
            ASSERT_EQ(Dev->ClearTarget(Background), 0);
            Dev->DrawSprite(p.X, p.Y, target, &p.Source, BlendAlpha | BlendNoTextureAlpha,
                            0xFFFFFFFF, NULL, 0, 0, 0);
            RECT dot = {0, 0, 4, 4};
            Dev->DrawSprite(300 + 100 * marker, 200, NULL, &dot, BlendAlpha, 0xFFFFFFFF, NULL, 0, 0,
                            0);
            ASSERT_GE(Dev->Present(), 0);
            std::vector<DWORD> pixels = ReadBack();
            int wrong = 0;
            for (int y = 0; y < 600; ++y)
                for (int x = 0; x < 800; ++x) {
                    const bool onDot =
                        x >= 300 + 100 * marker && x < 304 + 100 * marker && y >= 200 && y < 204;
                    const DWORD want = onDot ? 0xFFFFFFFFu : expected(x, y);
                    if (pixels[y * 800 + x] != want && wrong++ < 5)
                        ADD_FAILURE() << "marker " << marker << " pixel " << x << "," << y << " is "
                                      << std::hex << pixels[y * 800 + x] << " not " << want;
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// The quad cache: a second identical draw leaves the texture's quad buffer
// alone; a change in any of the values rewrites it.
TEST_F(SpritePixels, QuadBufferIsRewrittenOnlyWhenSomethingChanged) {
    CTexture* texture = MakeSolidTexture(256, 256, 0xFFFFFFFF);
    RECT source = {0, 0, 100, 100};
    auto poison = [&] {
        BYTE* data = NULL;
        ASSERT_GE(texture->QuadBuffer->Lock(0, 96, &data, 0), 0);
        std::memset(data, 0x7F, 96);
        texture->QuadBuffer->Unlock();
    };
    auto poisoned = [&] {
        BYTE* data = NULL;
        EXPECT_GE(texture->QuadBuffer->Lock(0, 96, &data, 0), 0);
        bool same = data[0] == 0x7F && data[95] == 0x7F;
        texture->QuadBuffer->Unlock();
        return same;
    };
    Dev->DrawSprite(0, 0, texture, &source, BlendAlpha, 0xFFFFFFFF, NULL, 0, 0, 0);
    poison();
    Dev->DrawSprite(0, 0, texture, &source, BlendAlpha, 0xFFFFFFFF, NULL, 0, 0, 0);
    EXPECT_TRUE(poisoned()) << "an identical draw rewrote the buffer";
    // Position and blend are not part of the cached values.
    Dev->DrawSprite(50, 60, texture, &source, BlendAddAlpha, 0xFFFFFFFF, NULL, 0, 0, 0);
    EXPECT_TRUE(poisoned());
    Dev->DrawSprite(0, 0, texture, &source, BlendAlpha, 0xFEFFFFFF, NULL, 0, 0, 0);
    EXPECT_FALSE(poisoned()) << "a new colour did not rewrite the buffer";
    poison();
    RECT other = {1, 0, 101, 100};
    Dev->DrawSprite(0, 0, texture, &other, BlendAlpha, 0xFEFFFFFF, NULL, 0, 0, 0);
    EXPECT_FALSE(poisoned()) << "a new source rectangle did not rewrite the buffer";
}

// A pre-built layout quad draws like the equivalent sprite.
TEST_F(SpritePixels, SpriteQuadDrawsLikeTheSprite) {
    CTexture* texture = MakeTexture(1024, 1024, Pattern);
    CSpriteQuad quad;
    ASSERT_EQ(quad.Init(Dev), 0);
    RECT source = {10, 20, 210, 170};
    ASSERT_EQ(quad.Update(texture, &source, 0xFFFFFFFF, NULL), 0);
    ASSERT_EQ(Dev->ClearTarget(0xFF000000), 0);
    Dev->DrawSpriteQuad(300, 200, &quad, BlendAlpha, 0, 0, 0);
    std::vector<DWORD> pixels = ReadBack();
    EXPECT_EQ(pixels[200 * 800 + 300], Pattern(10, 20));
    EXPECT_EQ(pixels[349 * 800 + 499], Pattern(209, 169));
    EXPECT_EQ(pixels[275 * 800 + 400], Pattern(110, 95));
    Box b = BoundsOf(pixels, 0xFF000000);
    EXPECT_EQ(b.Left, 300);
    EXPECT_EQ(b.Top, 200);
    EXPECT_EQ(b.Right, 499);
    EXPECT_EQ(b.Bottom, 349);
}

// Present shows a frame and succeeds; drawing then continues on the back
// buffer.
TEST_F(SpritePixels, PresentSucceedsAndKeepsDrawing) {
    ASSERT_EQ(Dev->BeginScene(), 0);
    ASSERT_EQ(Dev->ClearTarget(0xFF00FF00), 0);
    ASSERT_EQ(Dev->EndScene(), 0);
    EXPECT_EQ(Dev->Present(), S_OK);
    ASSERT_EQ(Dev->ClearTarget(0xFF0000FF), 0);
    EXPECT_EQ(ReadBack()[0], 0xFF0000FFu);
}
