// The movie player and the filter graph under it, on movies written in a
// temporary folder: opening, the end by position, Stop, a truncated file, a
// silent movie and the sound level.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "movie/movie_player.h"
#include "movie/texture_renderer.h"
#include "movie_fixture.h"
#include "platform/dsound.h"
#include "tests/graphics/graphics_fixture.h"

namespace {

MovieWriterSpec Spec(int width, int height, int frames, int soundRate) {
    MovieWriterSpec s;
    s.Width = width;
    s.Height = height;
    s.FramesPerSecond = 25;
    s.FrameCount = frames;
    s.SoundRate = soundRate;
    s.SoundChannels = 1;
    return s;
}

LONG Drawn(CMoviePlayer& p) {
    return static_cast<CTextureRenderer*>(static_cast<CBaseVideoRenderer*>(p.Renderer))
        ->FramesDrawn();
}

} // namespace

class MoviePlayerTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    }
    HRESULT Open(CMoviePlayer& player, const std::string& path) {
        std::u16string wide = Wide(path);
        return player.Open(Dev->D3DDevice, wide.c_str());
    }
    CTempFolder Folder;
};

TEST_F(MoviePlayerTest, AMissingOrBrokenFileIsRefused) {
    CMoviePlayer missing;
    EXPECT_EQ(Open(missing, Folder.Path + "/none.avi"), VFW_E_NOT_FOUND);
    EXPECT_EQ(missing.IsPlaying(), 0);
    IDirect3DTexture8* texture = reinterpret_cast<IDirect3DTexture8*>(1);
    EXPECT_EQ(missing.GetTexture(&texture), S_OK);
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(missing.GetTexture(nullptr), E_POINTER);

    // Not a movie at all.
    std::string junk = Folder.Path + "/junk.avi";
    FILE* f = std::fopen(junk.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("RIFF this is not a movie", f);
    std::fclose(f);
    CMoviePlayer broken;
    HRESULT hr = Open(broken, junk);
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    EXPECT_EQ(broken.IsPlaying(), 0);
}

// The graph needs COM on its thread, as on Windows.
TEST_F(MoviePlayerTest, TheGraphNeedsCom) {
    HRESULT hr = S_OK;
    std::thread other([&hr] {
        void* graph = nullptr;
        hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              &graph);
    });
    other.join();
    EXPECT_EQ(hr, CO_E_NOTINITIALIZED);
}

// A one-second movie plays to its stop time, then IsPlaying turns 0; the
// texture has the movie's size and received frames.
TEST_F(MoviePlayerTest, PlaysToItsStopTime) {
    std::string path = Folder.Path + "/one.avi";
    WriteTestMovie(path, Spec(322, 240, 25, 22050));
    CMoviePlayer player;
    ASSERT_EQ(Open(player, path), S_OK);
    EXPECT_EQ(player.IsPlaying(), 1);
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(player.GetTexture(&texture), S_OK);
    ASSERT_NE(texture, nullptr);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 322u);
    EXPECT_EQ(desc.Height, 240u);
    REFTIME stop = 0;
    ASSERT_EQ(player.Position->get_StopTime(&stop), S_OK);
    EXPECT_NEAR(stop, 1.0, 0.05);
    EXPECT_TRUE(WaitFor(20, [&] { return player.IsPlaying() == 0; }));
    REFTIME now = 0;
    player.Position->get_CurrentPosition(&now);
    EXPECT_GE(now, stop);
    EXPECT_GT(Drawn(player), 0);
    texture->Release();
}

// Stop ends playing at once, before the stop time; Run goes on from the
// position (the activation after a deactivation).
TEST_F(MoviePlayerTest, StopEndsPlayingBeforeTheStopTime) {
    std::string path = Folder.Path + "/long.avi";
    WriteTestMovie(path, Spec(160, 120, 250, 22050));
    CMoviePlayer player;
    ASSERT_EQ(Open(player, path), S_OK);
    EXPECT_TRUE(WaitFor(10, [&] { return Drawn(player) > 2; }));
    EXPECT_EQ(player.Stop(), S_OK);
    EXPECT_EQ(player.IsPlaying(), 0);
    REFTIME at = 0, stop = 0;
    player.Position->get_CurrentPosition(&at);
    player.Position->get_StopTime(&stop);
    EXPECT_LT(at, stop);
    EXPECT_GT(at, 0.0);
    LONG frames = Drawn(player);
    ASSERT_EQ(player.Control->Run(), S_OK);
    player.Playing = 1;
    EXPECT_TRUE(WaitFor(10, [&] { return Drawn(player) > frames + 2; }));
    REFTIME later = 0;
    player.Position->get_CurrentPosition(&later);
    EXPECT_GE(later, at);
    EXPECT_EQ(player.IsPlaying(), 1);
}

// A file cut short ends where its data ends, long before the stop time its
// header promises.
TEST_F(MoviePlayerTest, ATruncatedFileEnds) {
    std::string path = Folder.Path + "/cut.avi";
    WriteTestMovie(path, Spec(160, 120, 250, 22050)); // ten seconds
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    ASSERT_EQ(truncate(path.c_str(), st.st_size / 10), 0);
    CMoviePlayer player;
    HRESULT hr = Open(player, path);
    ASSERT_EQ(hr, S_OK) << std::hex << hr;
    EXPECT_TRUE(WaitFor(8, [&] { return player.IsPlaying() == 0; }));
}

// Without sound the system clock paces the frames.
TEST_F(MoviePlayerTest, ASilentMoviePlaysOnTheSystemClock) {
    std::string path = Folder.Path + "/silent.avi";
    WriteTestMovie(path, Spec(160, 120, 15, 0));
    CMoviePlayer player;
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(Open(player, path), S_OK);
    EXPECT_TRUE(WaitFor(20, [&] { return player.IsPlaying() == 0; }));
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GE(took, 0.5); // 0.6 s of frames, not as fast as they decode
    EXPECT_GT(Drawn(player), 0);
}

// The sound reaches the mixer at -400 hundredths of a decibel while the movie
// plays, and nothing after it. The output is held and mixed by hand.
TEST_F(MoviePlayerTest, SoundReachesTheMixerAtMinus400) {
    std::string path = Folder.Path + "/tone.avi";
    WriteTestMovie(path, Spec(160, 120, 25, 44100));
    IDirectSound8* keep = nullptr; // holds the device open around the player
    ASSERT_EQ(DirectSoundCreate8(nullptr, &keep, nullptr), DS_OK);
    DirectSoundHoldOutput(1);
    int peak = 0;
    {
        CMoviePlayer player;
        ASSERT_EQ(Open(player, path), S_OK);
        std::vector<short> out(2 * 1024);
        for (int i = 0; i < 400 && player.IsPlaying(); ++i) {
            DirectSoundMixFrames(out.data(), 1024);
            for (short s : out) peak = std::max(peak, std::abs(static_cast<int>(s)));
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        EXPECT_EQ(player.IsPlaying(), 0);
        // After the end: silence.
        int after = 0;
        for (int i = 0; i < 5; ++i) {
            DirectSoundMixFrames(out.data(), 1024);
            for (short s : out) after = std::max(after, std::abs(static_cast<int>(s)));
        }
        EXPECT_EQ(after, 0);
    }
    DirectSoundHoldOutput(0);
    keep->Release();
    // 10^(-400/2000) of the tone's amplitude.
    EXPECT_NEAR(peak, ToneAmplitude * 0.631, ToneAmplitude * 0.03);
}
