// Movie mode in the engine on a real window: the play-movie opcode, the
// frame driver's end of the movie, the full-screen movie frame, the skip
// click, the deactivation and two movies in a row.
#include "tests/screens/screens_fixture.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "input/click.h"
#include "input/window_proc.h"
#include "movie/movie_mode.h"
#include "movie/movie_player.h"
#include "movie_fixture.h"
#include "platform/win32.h"
#include "screens/frame_composer.h"
#include "script/interpreter.h"
#include "script/script_state.h"
#include "shell/frame_driver.h"
#include "shell/main_window.h"

namespace {

// The movie is drawn without alpha, as the backgrounds are: each channel
// multiplied by itself.
DWORD Squared(DWORD colour) {
    DWORD out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        DWORD c = (colour >> shift) & 0xFF;
        out |= (c * c / 255) << shift;
    }
    return out;
}

class MovieModeTest : public ScreensTest {
protected:
    static void SetUpTestSuite() {
        WithDisplay = true;
        ScreensTest::SetUpTestSuite();
        // The AVI folder in another letter case than the engine's "AVI".
        mkdir((Root + "/avi").c_str(), 0700);
        MovieWriterSpec spec;
        spec.Width = 160;
        spec.Height = 120;
        spec.FrameCount = 10;
        spec.SoundRate = 22050;
        WriteTestMovie(Root + "/avi/Op.avi", spec);
        WriteTestMovie(Root + "/avi/夜明け.avi", spec);
        spec.FrameCount = 250;
        WriteTestMovie(Root + "/avi/long.avi", spec);
    }
    void SetUp() override {
        ScreensTest::SetUp();
        SkipAllowed = 0;
        Script.ClickSkip = 0;
        SharedStoreActive();
    }
    void TearDown() override {
        StopMovie();
        MovieMode = 0;
    }
    static void SharedStoreActive() { AppActive = 1; }
    // Runs PlayMovie name, then one instruction more would follow.
    void Play(const char* name) {
        Install(std::string("PlayMovie \"") + name + "\"\nWaitClick");
        ExecuteInstruction();
    }
    // Passes of the frame driver until the script waits no more for the movie.
    bool RunUntilMovieEnds(double seconds) {
        return WaitFor(seconds, [] {
            RunFrame();
            return Script.WaitState != WaitMovie && MovieMode == 0;
        });
    }
};

} // namespace

TEST_F(MovieModeTest, AMissingMovieLeavesTheSceneAndGoesOn) {
    Play("none.avi");
    EXPECT_EQ(MovieMode, 0);
    EXPECT_EQ(Script.WaitState, WaitNone);
    EXPECT_NE(MoviePlayer, nullptr);
    EXPECT_EQ(MovieTexture, nullptr);
    // A name that is no plain file name is not found either.
    Play("../avi/Op.avi");
    EXPECT_EQ(MovieMode, 0);
}

TEST_F(MovieModeTest, ASkippingPlayerSeesNoMovie) {
    CMoviePlayer* before = MoviePlayer;
    SkipMode = 1;
    Play("op.avi");
    SkipMode = 0;
    EXPECT_EQ(MovieMode, 0);
    EXPECT_EQ(MoviePlayer, before);
    Script.ClickSkip = 1;
    Play("op.avi");
    EXPECT_EQ(MovieMode, 0);
}

// The movie (name in another case than the file) plays full screen and
// upright, and the script goes on when it ends.
TEST_F(MovieModeTest, PlaysFullScreenUprightAndEnds) {
    Play("OP.AVI");
    ASSERT_EQ(MovieMode, 1);
    EXPECT_EQ(Script.WaitState, WaitMovie);
    ASSERT_NE(MovieTexture, nullptr);
    // Wait for a frame, then compose: the picture's top half (red) at the
    // top of the screen, stretched over the whole view.
    CMoviePlayer* player = MoviePlayer;
    ASSERT_TRUE(WaitFor(10, [player] {
        return static_cast<CBaseVideoRenderer*>(player->Renderer)->FramesDrawn() > 0;
    }));
    ASSERT_EQ(DrawFrame(), 0);
    std::vector<DWORD> f = ReadBack();
    EXPECT_GT(CountColour(f, 0, 0, 800, 250, Squared(TopColour)), 800 * 240);
    EXPECT_GT(CountColour(f, 0, 350, 800, 600, Squared(BottomColour)), 800 * 240);
    EXPECT_TRUE(RunUntilMovieEnds(20));
    EXPECT_EQ(MovieMode, 0);
    EXPECT_EQ(Script.WaitState, WaitNone);
}

// A name in the game's code page reaches the file of that name.
TEST_F(MovieModeTest, AJapaneseNameIsFound) {
    Play("夜明け.AVI");
    EXPECT_EQ(MovieMode, 1);
    EXPECT_NE(MovieTexture, nullptr);
}

TEST_F(MovieModeTest, AClickSkipsOnlyWhenSkippingIsAllowed) {
    Play("long.avi");
    ASSERT_EQ(MovieMode, 1);
    ProcessClick(1);
    EXPECT_EQ(MovieMode, 1);
    SkipAllowed = 1;
    ProcessClick(1);
    EXPECT_EQ(MovieMode, 0);
    EXPECT_EQ(MoviePlayer->IsPlaying(), 0);
    RunFrame();
    EXPECT_EQ(Script.WaitState, WaitNone);
}

TEST_F(MovieModeTest, DeactivationEndsTheMovieAtTheNextPass) {
    Play("long.avi");
    ASSERT_EQ(MovieMode, 1);
    MainWindowProc(MainWindow, WM_ACTIVATEAPP, 0, 0);
    EXPECT_EQ(MoviePlayer->IsPlaying(), 0);
    RunFrame();
    EXPECT_EQ(MovieMode, 0);
    EXPECT_EQ(Script.WaitState, WaitNone);
    MainWindowProc(MainWindow, WM_ACTIVATEAPP, 1, 0);
}

// The second movie's texture replaces the first, whose last reference (held
// here) is then the only one left.
TEST_F(MovieModeTest, TwoMoviesInARowReleaseTheFirstTexture) {
    Play("long.avi");
    ASSERT_NE(MovieTexture, nullptr);
    IDirect3DTexture8* first = MovieTexture;
    first->AddRef();
    StopMovie();
    Play("op.avi");
    ASSERT_NE(MovieTexture, nullptr);
    EXPECT_NE(MovieTexture, first);
    EXPECT_EQ(first->Release(), 0u);
}

// A movie file that is a playlist naming a movie outside the game folder, by
// a file URL or by its path: the outside movie is never opened, and the
// movie is passed over as one that cannot be played.
TEST_F(MovieModeTest, APlaylistNamingAMovieOutsideTheGameIsNeverFollowed) {
    CTempFolder outside;
    const std::string secret = outside.Path + "/private.avi";
    MovieWriterSpec spec;
    spec.Width = 64;
    spec.Height = 48;
    spec.FrameCount = 10;
    spec.SoundRate = 0;
    WriteTestMovie(secret, spec);
    const struct {
        const char* Name;
        std::string Text;
    } cases[] = {
        {"FileUrl.avi",
         "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nfile:" + secret + "\n#EXT-X-ENDLIST\n"},
        {"Path.avi",
         "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + secret + "\n#EXT-X-ENDLIST\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FILE* f = std::fopen((Root + "/avi/" + c.Name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(c.Text.c_str(), f);
        std::fclose(f);
        // Every open of the outside movie is told here.
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, secret.c_str(), IN_OPEN | IN_ACCESS), 0);
        Play(c.Name);
        EXPECT_EQ(MovieMode, 0);
        EXPECT_EQ(Script.WaitState, WaitNone);
        for (int pass = 0; pass < 20; ++pass) RunFrame();
        char events[4096];
        EXPECT_LT(read(watch, events, sizeof events), 0) << "the outside movie was opened";
        close(watch);
        StopMovie();
    }
}
