// The graph's streaming thread against the main thread: frames are written
// into the texture while the main thread draws it under MovieFrameLock,
// polls the position, stops and runs the graph again and destroys the player
// in the middle of a movie.
#include <gtest/gtest.h>

#include <cstring>

#include "movie/movie_player.h"
#include "movie/texture_renderer.h"
#include "movie_fixture.h"
#include "tests/graphics/graphics_fixture.h"

namespace {

const QuadVertex FullScreen[4] = {
    {-1, 1, 0, 0xFFFFFFFF, 0, 1},
    {1, 1, 0, 0xFFFFFFFF, 1, 1},
    {-1, -1, 0, 0xFFFFFFFF, 0, 0},
    {1, -1, 0, 0xFFFFFFFF, 1, 0},
};

} // namespace

class MovieThreads : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ASSERT_EQ(Dev->D3DDevice->CreateVertexBuffer(sizeof FullScreen, 0, QuadVertexFormat,
                                                     D3DPOOL_DEFAULT, &Quad),
                  D3D_OK);
        BYTE* data = nullptr;
        ASSERT_EQ(Quad->Lock(0, sizeof FullScreen, &data, 0), D3D_OK);
        std::memcpy(data, FullScreen, sizeof FullScreen);
        Quad->Unlock();
        MovieWriterSpec spec;
        spec.Width = 200;
        spec.Height = 150;
        spec.FrameCount = 50;
        spec.SoundRate = 22050;
        Path = Folder.Path + "/movie.avi";
        WriteTestMovie(Path, spec);
    }
    void TearDown() override {
        Quad->Release();
        GraphicsTest::TearDown();
    }
    // One composed movie frame, as the composer draws it.
    void DrawMovie(IDirect3DTexture8* texture) {
        EnterCriticalSection(&MovieFrameLock);
        D3DXVECTOR3 centre = {0, 0, 0};
        Dev->DrawQuad(&centre, texture, Quad, BlendNoAlpha | BlendLinearFilter, 0, 0, 0);
        LeaveCriticalSection(&MovieFrameLock);
    }
    HRESULT Open(CMoviePlayer& player) {
        std::u16string wide = Wide(Path);
        return player.Open(Dev->D3DDevice, wide.c_str());
    }
    CTempFolder Folder;
    std::string Path;
    IDirect3DVertexBuffer8* Quad = nullptr;
};

TEST_F(MovieThreads, DrawingStoppingAndRunningWhileFramesArrive) {
    CMoviePlayer player;
    ASSERT_EQ(Open(player), S_OK);
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(player.GetTexture(&texture), S_OK);
    ASSERT_NE(texture, nullptr);
    CBaseVideoRenderer* renderer = static_cast<CBaseVideoRenderer*>(player.Renderer);
    int cycles = 0;
    bool ended = WaitFor(30, [&] {
        DrawMovie(texture);
        Dev->Present();
        if (renderer->FramesDrawn() > 5 * (cycles + 1) && cycles < 3) {
            player.Stop();
            ++cycles;
            player.Control->Run();
            player.Playing = 1;
        }
        return player.IsPlaying() == 0;
    });
    EXPECT_TRUE(ended);
    EXPECT_EQ(cycles, 3);
    // The last frame stays in the texture after the end: the picture's top
    // at the top of the screen.
    ASSERT_EQ(Dev->ClearTarget(0xFF000000), 0);
    DrawMovie(texture);
    std::vector<DWORD> pixels = ReadBack();
    EXPECT_GT((pixels[100 * 800 + 400] >> 16) & 0xFF, 0x80u);
    EXPECT_GT(pixels[500 * 800 + 400] & 0xFF, 0x80u);
    texture->Release();
}

// The texture reference outlives the player, which joins its thread.
TEST_F(MovieThreads, DestroyingThePlayerInTheMiddleOfAMovie) {
    IDirect3DTexture8* texture = nullptr;
    for (int i = 0; i < 3; ++i) {
        CMoviePlayer* player = new CMoviePlayer;
        ASSERT_EQ(Open(*player), S_OK);
        if (texture) texture->Release();
        player->GetTexture(&texture);
        CBaseVideoRenderer* renderer = static_cast<CBaseVideoRenderer*>(player->Renderer);
        EXPECT_TRUE(WaitFor(10, [&] {
            DrawMovie(texture);
            return renderer->FramesDrawn() > 2;
        }));
        delete player;
        DrawMovie(texture);
    }
    texture->Release();
}
