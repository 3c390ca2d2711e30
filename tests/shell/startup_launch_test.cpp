// The real executable's start-up and its movie libraries: FFmpeg's libraries
// are not in the process before its first movie, and without them a movie is
// passed over as one that cannot be rendered while the game goes on. Each
// run plays a game folder of the test's own (its boot script from the
// project's assembler) on the offscreen driver and logs its frames.
#include "platform/dshow/movie_writer.h"
#include "tests/win32/test_folder.h"

#include <gtest/gtest.h>

#include <link.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

bool WaitUntil(double seconds, bool (*done)(const std::string&), const std::string& path) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done(path);
}

bool HasAFrame(const std::string& log) {
    return ReadWholeFile(log).compare(0, 8, "present ") == 0;
}

bool HasABox(const std::string& log) {
    return !ReadWholeFile(log).empty();
}

// A game folder whose boot script is the given text, and a run of the
// executable on it.
class EngineLaunch {
public:
    explicit EngineLaunch(const std::string& boot) {
        const std::string root = Folder.File("game");
        for (const char* sub : {"", "/SCRIPT", "/SYSTEM", "/AVI", "/SAVE"})
            mkdir((root + sub).c_str(), 0700);
        WriteWholeFile(Folder.File("boot.txt"), boot);
        const std::string assemble = std::string("'") + BRIVALTE_BINARY_DIR + "/tools/bsasm' '" +
                                     Folder.File("boot.txt") + "' '" + root + "/SCRIPT/Env.bin'";
        Assembled = std::system(assemble.c_str()) == 0;
        WriteWholeFile(Folder.File("registry.reg"),
                       "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kesto\\Brivalte]\n"
                       "\"ScreenMode\"=dword:00000001\n\n"
                       "[HKEY_CURRENT_USER\\Software\\Kesto\\Brivalte\\Install]\n"
                       "\"Root\"=\"" +
                           root + "\"\n");
    }
    ~EngineLaunch() {
        if (Pid > 0) {
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
        }
    }
    std::string Game() const { return Folder.File("game"); }
    std::string Frames() const { return Folder.File("frames.log"); }
    std::string Boxes() const { return Folder.File("boxes.log"); }
    std::string Output() const { return ReadWholeFile(Folder.File("output.log")); }

    // Starts the executable; libraryPath, when not empty, is searched for
    // shared libraries first.
    void Start(const std::string& libraryPath = "") {
        ASSERT_TRUE(Assembled) << "the boot script did not assemble";
        Pid = fork();
        if (Pid == 0) {
            setenv("BRIVALTE_REGISTRY", Folder.File("registry.reg").c_str(), 1);
            setenv("BRIVALTE_FRAME_LOG", Frames().c_str(), 1);
            setenv("BRIVALTE_DIALOG_LOG", Boxes().c_str(), 1);
            setenv("BRIVALTE_NO_DIALOGS", "1", 1);
            setenv("XDG_RUNTIME_DIR", Folder.Path.c_str(), 1);
            if (!libraryPath.empty()) setenv("LD_LIBRARY_PATH", libraryPath.c_str(), 1);
            FILE* out = std::freopen(Folder.File("output.log").c_str(), "w", stderr);
            if (!out) _exit(126);
            const std::string program = std::string(BRIVALTE_BINARY_DIR) + "/brivalte";
            execl(program.c_str(), "brivalte", static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(Pid, 0);
    }
    std::string Maps() const { return ReadWholeFile("/proc/" + std::to_string(Pid) + "/maps"); }
    // SIGTERM, as a logout sends it; the exit code, -1 when it did not end
    // by itself.
    int End() {
        kill(Pid, SIGTERM);
        int status = 0;
        const pid_t ended = waitpid(Pid, &status, 0);
        Pid = -1;
        return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    TestFolder Folder;
    bool Assembled = false;
    pid_t Pid = -1;
};

// FFmpeg's libraries as this process loaded them (the movie writer loads
// them): their file names.
std::set<std::string> LoadedMovieLibraries() {
    std::set<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            const char* slash = info->dlpi_name ? std::strrchr(info->dlpi_name, '/') : nullptr;
            const std::string name = slash ? slash + 1 : "";
            for (const char* library : {"libavutil.so.", "libavcodec.so.", "libavformat.so.",
                                        "libswscale.so.", "libswresample.so."})
                if (name.compare(0, std::strlen(library), library) == 0)
                    static_cast<std::set<std::string>*>(data)->insert(name);
            return 0;
        },
        &names);
    return names;
}

TEST(EngineLaunch, MapsNoMovieLibraryBeforeItsFirstMovie) {
    EngineLaunch run("Wait 60000\nWait 60000\n");
    run.Start();
    ASSERT_TRUE(WaitUntil(60, HasAFrame, run.Frames())) << run.Output();
    const std::string maps = run.Maps();
    EXPECT_NE(maps.find("libSDL2"), std::string::npos) << "the process's libraries are listed";
    for (const char* library : {"libavformat", "libavcodec", "libswscale", "libswresample"})
        EXPECT_EQ(maps.find(library), std::string::npos) << library;
    EXPECT_EQ(run.End(), 0);
}

// The boot script's next instruction loads a script that is not there: its
// box, long before the minute of the movie is over, shows that the script
// went on past the movie instead of waiting for its end.
TEST(EngineLaunch, PassesOverAMovieWithoutTheMovieLibraries) {
    EngineLaunch run("PlayMovie \"Opening.avi\"\nLoadScript \"Missing\", \"\"\n");
    MovieWriterSpec spec;
    spec.Width = 64;
    spec.Height = 48;
    spec.FrameCount = 60 * spec.FramesPerSecond;
    spec.SoundRate = 0;
    std::string error;
    ASSERT_EQ(WriteMovieFile(
                  run.Game() + "/AVI/Opening.avi", spec, [](int, unsigned char*) {},
                  [](long long, short*, int) {}, &error),
              1)
        << error;
    // Files of the libraries' names that are not libraries, found first.
    TestFolder broken;
    const std::set<std::string> libraries = LoadedMovieLibraries();
    ASSERT_EQ(libraries.size(), 5u);
    for (const std::string& name : libraries) WriteWholeFile(broken.File(name), "not a library");

    run.Start(broken.Path);
    ASSERT_TRUE(WaitUntil(30, HasABox, run.Boxes())) << run.Output();
    EXPECT_NE(ReadWholeFile(run.Boxes()).find("Missing"), std::string::npos);
    EXPECT_NE(run.Output().find("dshow: no movies: cannot load"), std::string::npos)
        << run.Output();
    ASSERT_TRUE(WaitUntil(60, HasAFrame, run.Frames())) << run.Output();
    EXPECT_EQ(run.End(), 0);
}

} // namespace
