// The pace of movie mode on a real window: the message loop's passes show
// every frame the renderer writes. The movie runs at 50 frames a second, so
// a pass that paused for a fixed 40 ms after its frame could show at most
// one frame in two; a pass that waits for the next frame shows them all. The
// test counts the frames presented (the display's frame log) against the
// frames written into the movie texture, with room for a loaded machine, on
// which the renderer may drop late frames and the loop may miss a few.
#include "tests/screens/screens_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "movie/movie_mode.h"
#include "movie/movie_player.h"
#include "movie_fixture.h"
#include "platform/win32.h"
#include "script/interpreter.h"
#include "script/script_state.h"
#include "shell/frame_driver.h"

namespace {

constexpr int PaceFramesPerSecond = 50;
constexpr int PaceFrames = 100;

class MoviePaceTest : public ScreensTest {
protected:
    static void SetUpTestSuite() {
        // The display reads the log's name when it is made.
        char folder[] = "/tmp/brivalte-movie-pace-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        LogFolder = folder;
        setenv("BRIVALTE_FRAME_LOG", (LogFolder + "/frames.log").c_str(), 1);
        WithDisplay = true;
        ScreensTest::SetUpTestSuite();
        unsetenv("BRIVALTE_FRAME_LOG");
        mkdir((Root + "/AVI").c_str(), 0700);
        // Every frame differs from the one before (the display presents only
        // frames that change): a white band moves across a dark picture.
        MovieWriterSpec spec;
        spec.Width = 160;
        spec.Height = 120;
        spec.FramesPerSecond = PaceFramesPerSecond;
        spec.FrameCount = PaceFrames;
        spec.SoundRate = 22050;
        auto frame = [&spec](int n, unsigned char* rgb) {
            const int band = (n * 8) % spec.Width;
            for (int y = 0; y < spec.Height; ++y)
                for (int x = 0; x < spec.Width; ++x) {
                    unsigned char* p = rgb + (static_cast<size_t>(y) * spec.Width + x) * 3;
                    p[0] = p[1] = p[2] = x >= band && x < band + 16 ? 255 : 32;
                }
        };
        auto silence = [&spec](long long, short* samples, int count) {
            std::fill(samples, samples + count * spec.SoundChannels, short(0));
        };
        std::string error;
        ASSERT_EQ(WriteMovieFile(Root + "/AVI/pace.avi", spec, frame, silence, &error), 1) << error;
    }
    static void TearDownTestSuite() {
        ScreensTest::TearDownTestSuite();
        std::string cleanup = "rm -rf '" + LogFolder + "'";
        if (std::system(cleanup.c_str()) != 0) ADD_FAILURE() << cleanup;
    }
    void SetUp() override {
        ScreensTest::SetUp();
        SkipAllowed = 0;
        Script.ClickSkip = 0;
        AppActive = 1;
    }
    void TearDown() override {
        StopMovie();
        MovieMode = 0;
    }
    // The frames presented so far.
    static int Presented() {
        std::ifstream log(LogFolder + "/frames.log");
        int lines = 0;
        for (std::string line; std::getline(log, line);) lines += line.rfind("present ", 0) == 0;
        return lines;
    }
    static std::string LogFolder;
};

std::string MoviePaceTest::LogFolder;

} // namespace

TEST_F(MoviePaceTest, EveryFrameWrittenIsPresented) {
    Install("PlayMovie \"pace.avi\"\nWaitClick");
    ExecuteInstruction();
    ASSERT_EQ(MovieMode, 1);
    const int before = Presented();
    // The message loop's own passes, until the script no longer waits for
    // the movie (it lasts 2 s; the bound is for a machine under load).
    CMoviePlayer* player = MoviePlayer;
    EXPECT_TRUE(WaitFor(60, [] {
        MessageLoop(0);
        return Script.WaitState != WaitMovie && MovieMode == 0;
    }));
    const int presented = Presented() - before;
    const LONG written = static_cast<CBaseVideoRenderer*>(player->Renderer)->FramesDrawn();
    // The movie did play: most of its frames reached the texture.
    EXPECT_GE(written, PaceFrames / 2);
    // At least three in four of them reached the screen.
    EXPECT_GE(4 * presented, 3 * written) << presented << " presented, " << written << " written";
}
