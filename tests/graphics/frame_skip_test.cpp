// The device draws only what changes: an equal frame is not presented, a
// changed one shows its changes and keeps the rest, a rectangle written into
// a texture reaches the screen, and a render-target pass is done again when a
// texture it reads changed.
#include <gtest/gtest.h>

#include "graphics_fixture.h"

namespace {

constexpr DWORD Black = 0xFF000000u;
constexpr DWORD Red = 0xFFFF0000u;
constexpr DWORD Green = 0xFF00FF00u;
constexpr DWORD Blue = 0xFF0000FFu;

class FrameSkip : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        SetSceneCamera();
    }
    // A frame: black, then texture at (x, y) without alpha.
    HRESULT Frame(CTexture* texture, int x, int y) {
        Dev->BeginScene();
        Dev->ClearTarget(Black);
        RECT whole = {0, 0, texture->Width(), texture->Height()};
        Dev->DrawSprite(x, y, texture, &whole, BlendNoAlpha, 0xFFFFFFFFu, NULL, 0, 0, 0);
        Dev->EndScene();
        return Dev->Present();
    }
    static DWORD At(const std::vector<DWORD>& f, int x, int y) { return f[y * 800 + x]; }
};

TEST_F(FrameSkip, AnEqualFrameIsNotPresentedAndAChangedOneShowsOnlyItsChanges) {
    CTexture* red = MakeSolidTexture(64, 64, Red);
    ASSERT_EQ(Frame(red, 100, 100), S_OK);
    EXPECT_EQ(Frame(red, 100, 100), S_FALSE) << "the same frame again";
    std::vector<DWORD> f = ReadBack();
    EXPECT_EQ(At(f, 110, 110), Red);
    // Moved: the old place is black again, the new one red.
    ASSERT_EQ(Frame(red, 300, 100), S_OK);
    f = ReadBack();
    EXPECT_EQ(At(f, 110, 110), Black);
    EXPECT_EQ(At(f, 310, 110), Red);
    EXPECT_EQ(At(f, 299, 110), Black);
    EXPECT_EQ(At(f, 363, 163), Red);
    EXPECT_EQ(At(f, 364, 110), Black);
}

TEST_F(FrameSkip, RowsWrittenIntoATextureReachTheScreenAndTheRestStays) {
    CTexture* green = MakeSolidTexture(64, 64, Green);
    ASSERT_EQ(Frame(green, 0, 0), S_OK);
    BYTE* rows = green->LockRows(10, 20);
    ASSERT_NE(rows, nullptr);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 64; ++x)
            reinterpret_cast<DWORD*>(rows + static_cast<size_t>(y) * green->Pitch)[x] = Blue;
    green->UnlockRows();
    ASSERT_EQ(Frame(green, 0, 0), S_OK) << "the texture changed";
    std::vector<DWORD> f = ReadBack();
    EXPECT_EQ(At(f, 5, 9), Green);
    EXPECT_EQ(At(f, 5, 10), Blue);
    EXPECT_EQ(At(f, 63, 19), Blue);
    EXPECT_EQ(At(f, 5, 20), Green);
    // A fill back to one colour is a change too; the same fill again is not.
    ASSERT_EQ(green->Fill(Green), 0);
    ASSERT_EQ(Frame(green, 0, 0), S_OK);
    EXPECT_EQ(At(ReadBack(), 5, 15), Green);
    ASSERT_EQ(green->Fill(Green), 0);
    EXPECT_EQ(Frame(green, 0, 0), S_FALSE);
}

// Rows written again with the bytes they hold (text drawn anew as it was)
// change nothing on the screen; of rows written with some changes, the
// changed ones show, wherever they lie in the band.
TEST_F(FrameSkip, RowsRewrittenAsTheyWereChangeNothingAndChangedRowsShow) {
    CTexture* green = MakeSolidTexture(64, 64, Green);
    ASSERT_EQ(Frame(green, 0, 0), S_OK);
    struct Case {
        int Top, Bottom; // the rows locked
        int Changed[2];  // rows written blue (-1: none)
    } cases[] = {
        {10, 40, {-1, -1}}, {10, 40, {12, 30}}, {0, 64, {0, 63}},
        {0, 64, {-1, -1}},  {5, 6, {5, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rows " << c.Top << "-" << c.Bottom);
        ASSERT_EQ(green->Fill(Green), 0);
        ASSERT_EQ(Frame(green, 0, 0) >= 0, true);
        BYTE* rows = green->LockRows(c.Top, c.Bottom);
        ASSERT_NE(rows, nullptr);
        bool any = false;
        for (int y = c.Top; y < c.Bottom; ++y) {
            const bool blue = y == c.Changed[0] || y == c.Changed[1];
            any = any || blue;
            for (int x = 0; x < 64; ++x)
                reinterpret_cast<DWORD*>(rows + static_cast<size_t>(y - c.Top) * green->Pitch)[x] =
                    blue ? Blue : Green;
        }
        green->UnlockRows();
        EXPECT_EQ(Frame(green, 0, 0), any ? S_OK : S_FALSE);
        std::vector<DWORD> f = ReadBack();
        for (int y = 0; y < 64; ++y) {
            const DWORD want = y == c.Changed[0] || y == c.Changed[1] ? Blue : Green;
            EXPECT_EQ(At(f, 0, y), want) << "row " << y;
            EXPECT_EQ(At(f, 63, y), want) << "row " << y;
        }
    }
}

TEST_F(FrameSkip, ARenderTargetPassIsDoneAgainWhenATextureItReadsChanged) {
    CTexture* target = NULL;
    ASSERT_EQ(Dev->CreateRenderTarget(&target, 256, 256, D3DPOOL_DEFAULT), S_OK);
    Textures.push_back(target);
    CTexture* picture = MakeSolidTexture(64, 64, Red);
    auto frame = [&] {
        IDirect3DSurface8* back = NULL;
        Dev->GetRenderTarget(&back);
        Dev->SetRenderTarget(target->GetSurface(), NULL);
        Dev->ClearTarget(0);
        RECT whole = {0, 0, 64, 64};
        Dev->DrawSprite(10, 10, picture, &whole, BlendNoAlpha, 0xFFFFFFFFu, NULL, 0, 0, 0);
        Dev->SetRenderTarget(back, NULL);
        back->Release();
        Dev->BeginScene();
        Dev->ClearTarget(Black);
        Dev->DrawSprite(0, 0, target, NULL, BlendAlpha, 0xFFFFFFFFu, NULL, 0, 0, 0);
        Dev->EndScene();
        return Dev->Present();
    };
    ASSERT_EQ(frame(), S_OK);
    EXPECT_EQ(At(ReadBack(), 20, 20), Red);
    EXPECT_EQ(frame(), S_FALSE) << "nothing changed";
    ASSERT_EQ(picture->Fill(Blue), 0);
    ASSERT_EQ(frame(), S_OK);
    std::vector<DWORD> f = ReadBack();
    EXPECT_EQ(At(f, 20, 20), Blue);
    EXPECT_EQ(At(f, 5, 5), Black);
}

// A render target that keeps its pixels between frames and gains rows (as
// the random lines add theirs) is drawn again each frame: the rows it gained
// show, in any number and wherever they lie, and every other pixel stays.
TEST_F(FrameSkip, RowsAddedToAKeptRenderTargetShowAndTheRestStays) {
    CTexture* target = NULL;
    ASSERT_EQ(Dev->CreateRenderTarget(&target, 1024, 1024, D3DPOOL_DEFAULT), S_OK);
    Textures.push_back(target);
    CTexture* red = MakeSolidTexture(800, 1, Red);
    CTexture* green = MakeSolidTexture(32, 32, Green);
    std::vector<int> shown(600, 0);
    // Each frame adds rows into the target (the first clears it); rows
    // reach from 0 to 599, and one frame adds more rows than the device keeps
    // rectangles apart.
    const std::vector<std::vector<int>> added = {
        {},
        {5, 300, 599},
        {0, 1, 2, 597},
        {10,  40,  70,  100, 130, 160, 190, 220, 250, 280,
         310, 340, 370, 400, 430, 460, 490, 520, 550, 580},
        {},
        {41, 42, 301},
    };
    for (size_t f = 0; f < added.size(); ++f) {
        SCOPED_TRACE(f);
        IDirect3DSurface8* back = NULL;
        Dev->GetRenderTarget(&back);
        Dev->SetRenderTarget(target->GetSurface(), NULL);
        if (f == 0) Dev->ClearTarget(Black);
        for (int y : added[f]) {
            RECT row = {0, 0, 800, 1};
            Dev->DrawSprite(0, y, red, &row, BlendNoAlpha, 0xFFFFFFFFu, NULL, 0, 0, 0);
            shown[y] = 1;
        }
        Dev->SetRenderTarget(back, NULL);
        back->Release();
        // A small sprite moves too, from frame 4 on.
        const int gx = f >= 4 ? 100 + 50 * static_cast<int>(f) : 100;
        Dev->BeginScene();
        Dev->ClearTarget(Black);
        Dev->DrawSprite(0, 0, target, NULL, BlendAlpha, 0xFFFFFFFFu, NULL, 0, 0, 0);
        Dev->DrawSprite(gx, 500, green, NULL, BlendNoAlpha, 0xFFFFFFFFu, NULL, 0, 0, 0);
        Dev->EndScene();
        EXPECT_EQ(Dev->Present(), f == 0 || !added[f].empty() || f == 4 || f == 5 ? S_OK : S_FALSE);
        std::vector<DWORD> pixels = ReadBack();
        for (int y = 0; y < 600; ++y)
            for (int x : {0, 99, 399, 799}) {
                const bool inGreen = x >= gx && x < gx + 32 && y >= 500 && y < 532;
                const DWORD want = inGreen ? Green : shown[y] ? Red : Black;
                ASSERT_EQ(At(pixels, x, y), want) << x << "," << y;
            }
    }
}

// A picture whose colour is interpolated across it (corner alphas) shows
// the same pixels whether a frame redraws it whole or only where a small
// sprite over it moved.
TEST_F(FrameSkip, AnInterpolatedPictureRedrawnInPartShowsWhatAWholeFrameShows) {
    CTexture* picture = MakeTexture(800, 600, [](int x, int y) -> DWORD {
        return 0xFF000000u | ((x * 7) & 0xFF) << 16 | ((y * 5) & 0xFF) << 8 | ((x + y) & 0xFF);
    });
    CTexture* green = MakeSolidTexture(40, 40, Green);
    CornerAlphas corners = {{255, 37, 190, 3}};
    auto frame = [&](DWORD clear, int gx) {
        Dev->BeginScene();
        Dev->ClearTarget(clear);
        Dev->DrawSprite(0, 0, picture, NULL, BlendAlpha, 0xFFFFFFFFu, &corners, 0, 0, 0);
        Dev->DrawSprite(gx, 123, green, NULL, BlendNoAlpha, 0xFFFFFFFFu, NULL, 0, 0, 0);
        Dev->EndScene();
        return Dev->Present();
    };
    for (int gx : {57, 310, 611}) {
        SCOPED_TRACE(gx);
        // Whole: after a frame that differs everywhere.
        ASSERT_EQ(frame(Blue, gx), S_OK);
        ASSERT_EQ(frame(Black, gx), S_OK);
        const std::vector<DWORD> whole = ReadBack();
        // In part: only the sprite moved since.
        ASSERT_EQ(frame(Black, gx + 13), S_OK);
        ASSERT_EQ(frame(Black, gx), S_OK);
        const std::vector<DWORD> part = ReadBack();
        int different = 0;
        for (size_t i = 0; i < whole.size(); ++i) different += whole[i] != part[i];
        EXPECT_EQ(different, 0);
    }
}

// A picture under a sprite that moves (a character walking over a
// background, a panel blended over both) is kept by the device once its
// records stay the same from frame to frame, and copied where the frame
// changed: each frame shows what the same frame drawn whole shows, also
// when the picture's texture changes or the records under the sprite
// change, and when the records under it are cleared away again.
TEST_F(FrameSkip, APictureKeptUnderAMovingSpriteShowsWhatAWholeFrameShows) {
    CTexture* picture = MakeTexture(800, 600, [](int x, int y) -> DWORD {
        return 0xFF000000u | ((x * 3) & 0xFF) << 16 | ((y * 7) & 0xFF) << 8 | ((x ^ y) & 0xFF);
    });
    // A sprite with transparent and half-transparent texels.
    CTexture* sprite = MakeTexture(90, 120, [](int x, int y) -> DWORD {
        if ((x - 45) * (x - 45) + (y - 60) * (y - 60) > 40 * 40) return 0;
        return static_cast<DWORD>(0x40 + (x + y) % 0xC0) << 24 | 0xC03020u | (x & 0x3F);
    });
    CTexture* panel = MakeSolidTexture(700, 120, 0x80204060u);
    // Each step: the sprite's place, and whether the picture is drawn with
    // its texture filled anew (a change under the sprite) or left out.
    struct Step {
        int X;
        int Picture; // 0: left out, 1: drawn, 2: drawn after a fill
    };
    const Step steps[] = {{100, 1}, {107, 1}, {114, 1}, {121, 1}, {128, 2}, {135, 1},
                          {142, 0}, {149, 0}, {156, 1}, {163, 1}, {170, 1}};
    auto frame = [&](DWORD clear, const Step& s) {
        Dev->BeginScene();
        Dev->ClearTarget(clear);
        Dev->DrawSprite(0, 0, NULL, NULL, BlendNoAlpha, Black, NULL, 0, 0, 0);
        if (s.Picture)
            Dev->DrawSprite(0, 0, picture, NULL, BlendNoAlpha, 0xFFFFFFFFu, NULL, 0, 0, 0);
        Dev->DrawSprite(s.X, 300, sprite, NULL, BlendAlpha, 0xFFFFFFFFu, NULL, 0, 0, 0);
        Dev->DrawSprite(50, 380, panel, NULL, BlendAlpha, 0xFFFFFFFFu, NULL, 0, 0, 0);
        Dev->EndScene();
        return Dev->Present();
    };
    auto fill = [&](int k) {
        // The same pixels but for one row, which changes with each fill.
        BYTE* row = picture->LockRows(310, 311);
        ASSERT_NE(row, nullptr);
        for (int x = 0; x < 800; ++x)
            reinterpret_cast<DWORD*>(row)[x] = 0xFF000000u | static_cast<DWORD>(k * 40 + x);
        picture->UnlockRows();
    };
    // Each step drawn whole: after a frame that differs everywhere.
    std::vector<std::vector<DWORD>> whole;
    int fills = 0;
    fill(0);
    for (const Step& s : steps) {
        if (s.Picture == 2) fill(++fills);
        ASSERT_EQ(frame(Blue, s), S_OK);
        ASSERT_EQ(frame(Black, s), S_OK);
        whole.push_back(ReadBack());
    }
    // The same steps one after the other, each drawn where it changed.
    fills = 0;
    fill(0);
    ASSERT_EQ(frame(Blue, steps[0]), S_OK);
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        SCOPED_TRACE(i);
        if (steps[i].Picture == 2) fill(++fills);
        ASSERT_EQ(frame(Black, steps[i]), S_OK);
        const std::vector<DWORD> part = ReadBack();
        int different = 0;
        for (size_t p = 0; p < part.size(); ++p) different += part[p] != whole[i][p];
        EXPECT_EQ(different, 0);
    }
}

// A half-transparent panel fades in over a picture while a small mark turns
// over the panel, and then stays as it is while the mark goes on turning
// (a message window opening under a click-wait mark). The device keeps the
// picture under the mark while the panel fades, and takes the panel into it
// once the panel is still: every frame, while it fades and after, shows what
// the same frame drawn whole shows.
TEST_F(FrameSkip, APanelThatStopsChangingUnderATurningMarkShowsWhatAWholeFrameShows) {
    CTexture* picture = MakeTexture(800, 600, [](int x, int y) -> DWORD {
        return 0xFF000000u | ((x * 5) & 0xFF) << 16 | ((y * 3) & 0xFF) << 8 | ((x + 2 * y) & 0xFF);
    });
    CTexture* panel = MakeTexture(700, 160, [](int x, int y) -> DWORD {
        return static_cast<DWORD>(0x60 + (x + y) % 0x80) << 24 | 0x203040u | (y & 0x3F);
    });
    CTexture* mark = MakeTexture(16, 28, [](int x, int y) -> DWORD {
        return static_cast<DWORD>(0x80 + x * 8) << 24 | 0xF0E000u | static_cast<DWORD>(y * 9);
    });
    // The panel's alpha rises over the first steps and then stays.
    const DWORD fades[] = {0x30, 0x60, 0x90, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    constexpr int Steps = sizeof fades / sizeof fades[0];
    auto frame = [&](DWORD clear, int step) {
        Dev->BeginScene();
        Dev->ClearTarget(clear);
        Dev->DrawSprite(0, 0, picture, NULL, BlendNoAlpha, 0xFFFFFFFFu, NULL, 0, 0, 0);
        Dev->DrawSprite(50, 420, panel, NULL, BlendAlpha, fades[step] << 24 | 0xFFFFFFu, NULL, 0, 0,
                        0);
        Dev->DrawSprite(680, 446, mark, NULL, BlendAlpha, 0xFFFFFFFFu, NULL,
                        0.3f * static_cast<float>(step - 5), 0, 0);
        Dev->EndScene();
        return Dev->Present();
    };
    // Each step drawn whole: after a frame that differs everywhere.
    std::vector<std::vector<DWORD>> whole;
    for (int step = 0; step < Steps; ++step) {
        ASSERT_EQ(frame(Blue, step), S_OK);
        ASSERT_EQ(frame(Black, step), S_OK);
        whole.push_back(ReadBack());
    }
    // The same steps one after the other, each drawn where it changed.
    ASSERT_EQ(frame(Blue, 0), S_OK);
    for (int step = 0; step < Steps; ++step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(frame(Black, step), S_OK);
        const std::vector<DWORD> part = ReadBack();
        int different = 0;
        for (size_t p = 0; p < part.size(); ++p) different += part[p] != whole[step][p];
        EXPECT_EQ(different, 0);
    }
}

} // namespace
