// The real engine as the benchmarks run it: the brivalte binary plays a copy
// of the sample game from a temporary folder of its own, offscreen (SDL's
// offscreen driver, Mesa's software OpenGL, the dummy audio driver) or on an
// Xvfb server of its own, in a window or full screen, with a boot script of
// the benchmark's in place of the game's. The benchmark reads the whole process's processor
// time from /proc and the times of the presented frames from the file that
// BRIVALTE_FRAME_LOG names.
//
// BRIVALTE_BENCH_ENGINE names another engine binary to run (another build,
// to compare two engines side by side on the same game and scripts).
// Everything the run writes stays in its folder, which goes with the run.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/temp_folder.h"
#include "tests/x_server/x_server.h"

namespace bench {

inline long long MonotonicNanoseconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// utime + stime of the whole process in clock ticks, -1 when it is gone.
inline long long ProcessTicks(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* f = std::fopen(path, "r");
    if (!f) return -1;
    char text[2048];
    size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = 0;
    // The command name may hold blanks: fields count from its closing ')'.
    const char* p = std::strrchr(text, ')');
    if (!p) return -1;
    unsigned long long utime = 0, stime = 0;
    // Fields 3..13 are skipped, 14 and 15 are utime and stime.
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
                    &stime) != 2)
        return -1;
    return static_cast<long long>(utime + stime);
}

// The engine binary a run starts.
inline const char* EngineBinary() {
    const char* chosen = std::getenv("BRIVALTE_BENCH_ENGINE");
    return chosen && *chosen ? chosen : BRIVALTE_BINARY_DIR "/brivalte";
}

// The value at fraction q (0 ... 1) of sorted values, 0 for none.
inline double Quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t at = static_cast<size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

class EngineRun {
public:
    EngineRun() = default;
    EngineRun(const EngineRun&) = delete;
    EngineRun& operator=(const EngineRun&) = delete;

    // Environment for the engine on top of the run's own (LP_NUM_THREADS).
    void SetEnv(const std::string& name, const std::string& value) {
        Env.emplace_back(name, value);
    }
    // The engine runs on at most this many of the processors this process
    // may use (0: all of them).
    void LimitProcessors(int count) { Processors = count; }
    // The engine gets a window on an X server of the run's own instead of
    // the offscreen driver (for input through xdotool), on a screen of
    // width x height; full screen, when asked, instead of the window.
    void UseWindow(int width = XScreenWidth, int height = XScreenHeight, bool fullScreen = false) {
        Windowed = true;
        ScreenWidth = width;
        ScreenHeight = height;
        FullScreen = fullScreen;
    }

    // The folder with the copy of the game (its saves left out) and the
    // settings file; script, when not empty, is the text of the boot script
    // (SCRIPT\Env.bin), assembled with the project's bsasm.
    bool Prepare(const std::string& script, std::string* error) {
        Folder = std::make_unique<BenchTempFolder>("brivalte-bench");
        if (Folder->Path.empty()) return Fail(error, "mkdtemp failed");
        Temp = Folder->Path;
        if (Shell("cp -r '" BRIVALTE_BINARY_DIR "/game' '" + Temp + "/game'") != 0)
            return Fail(error, "no sample game under " BRIVALTE_BINARY_DIR "/game");
        Shell("rm -rf '" + Temp + "/game/SAVE' '" + Temp + "/game/.stamp'");
        mkdir((Temp + "/game/SAVE").c_str(), 0700);
        if (!script.empty()) {
            FILE* s = std::fopen((Temp + "/boot.txt").c_str(), "w");
            if (!s) return Fail(error, "cannot write the boot script");
            std::fputs(script.c_str(), s);
            std::fclose(s);
            if (Shell("'" BRIVALTE_BINARY_DIR "/tools/bsasm' '" + Temp + "/boot.txt' '" + Temp +
                      "/game/Script/Env.bin' >/dev/null") != 0)
                return Fail(error, "bsasm refused the boot script");
        }
        FILE* reg = std::fopen((Temp + "/registry.reg").c_str(), "w");
        if (!reg) return Fail(error, "cannot write the registry file");
        std::fprintf(reg,
                     "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kesto\\Brivalte]\n"
                     "\"ScreenMode\"=dword:0000000%d\n\n"
                     "[HKEY_CURRENT_USER\\Software\\Kesto\\Brivalte\\Install]\n"
                     "\"Root\"=\"%s/game\"\n",
                     FullScreen ? 0 : 1, Temp.c_str());
        std::fclose(reg);
        mkdir((Temp + "/tmp").c_str(), 0700);
        return true;
    }

    // A file of the run's folder (after Prepare), such as "registry.reg".
    std::string PathOf(const std::string& relative) const { return Temp + "/" + relative; }

    bool Launch(std::string* error) {
        if (Windowed && !StartServer(error)) return false;
        const char* binary = EngineBinary();
        Started = MonotonicNanoseconds();
        Pid = fork();
        if (Pid == 0) {
            if (Windowed) {
                setenv("DISPLAY", Display.c_str(), 1);
                setenv("SDL_VIDEODRIVER", "x11", 1);
            } else {
                setenv("SDL_VIDEODRIVER", "offscreen", 1);
                unsetenv("DISPLAY");
            }
            unsetenv("WAYLAND_DISPLAY");
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("BRIVALTE_NO_DIALOGS", "1", 1);
            setenv("BRIVALTE_REGISTRY", (Temp + "/registry.reg").c_str(), 1);
            setenv("BRIVALTE_FRAME_LOG", (Temp + "/frames.log").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", Temp.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (Temp + "/config").c_str(), 1);
            setenv("TMPDIR", (Temp + "/tmp").c_str(), 1);
            for (const auto& [name, value] : Env) setenv(name.c_str(), value.c_str(), 1);
            if (Processors > 0) RestrictProcessors(Processors);
            if (chdir(Temp.c_str()) != 0) _exit(126);
            int out = open((Temp + "/brivalte.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(out, 2);
            execl(binary, "brivalte", static_cast<char*>(nullptr));
            _exit(127);
        }
        if (Pid < 0) return Fail(error, "fork failed");
        return true;
    }

    // Prepare and Launch; false with the reason in *error.
    bool Start(const std::string& script, std::string* error) {
        return Prepare(script, error) && Launch(error);
    }

    // A presented frame: when it reached the window (CLOCK_MONOTONIC
    // nanoseconds) and how many of the picture's pixels it changed (-1 when
    // the engine does not say).
    struct Present {
        long long At = 0;
        long long Changed = -1;
    };
    // The presented frames so far.
    std::vector<Present> Presents() const {
        std::vector<Present> presents;
        FILE* f = std::fopen((Temp + "/frames.log").c_str(), "r");
        if (!f) return presents;
        char line[128];
        while (std::fgets(line, sizeof line, f)) {
            Present p;
            const int fields = std::sscanf(line, "present %lld %lld", &p.At, &p.Changed);
            if (fields < 1) continue;
            if (fields < 2) p.Changed = -1;
            presents.push_back(p);
        }
        std::fclose(f);
        return presents;
    }
    // The times of the presented frames so far (CLOCK_MONOTONIC nanoseconds).
    std::vector<long long> PresentTimes() const {
        std::vector<long long> times;
        for (const Present& p : Presents()) times.push_back(p.At);
        return times;
    }

    // Seconds from exec to the first presented frame, -1 when none came
    // within bound seconds.
    double FirstFrameSeconds(double bound) const {
        for (double waited = 0; waited < bound; waited += 0.005) {
            std::vector<long long> times = PresentTimes();
            if (!times.empty()) return static_cast<double>(times.front() - Started) / 1e9;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }

    // Whole-process processor time over a stretch of wall time.
    struct CpuWindow {
        long long Ticks = -1;
        long long From = 0, To = 0; // monotonic nanoseconds
    };
    CpuWindow BeginCpu() const {
        CpuWindow w;
        w.Ticks = ProcessTicks(Pid);
        w.From = MonotonicNanoseconds();
        return w;
    }
    // Percent of one core since begin, -1 when the process ended; *window
    // gets the stretch's end.
    double EndCpu(CpuWindow* window) const {
        long long after = ProcessTicks(Pid);
        window->To = MonotonicNanoseconds();
        if (window->Ticks < 0 || after < 0) return -1;
        double elapsed = static_cast<double>(window->To - window->From) / 1e9;
        return 100.0 * static_cast<double>(after - window->Ticks) /
               static_cast<double>(sysconf(_SC_CLK_TCK)) / elapsed;
    }
    // Percent of one core over seconds, -1 when the process ended.
    double CpuPercent(double seconds) const {
        CpuWindow w = BeginCpu();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        return EndCpu(&w);
    }

    // A right click at a point of the 800 x 600 picture, and a move of the
    // pointer to one (y < 0 is on the menu strip above it, or in full screen
    // the bar above the picture); a run on an X server only. False when the
    // window was not found.
    bool RightClick(int x, int y) { return Pointer(x, y, " click 3"); }
    bool MovePointer(int x, int y) { return Pointer(x, y, ""); }
    // The run's X server (":12"), empty for the offscreen driver.
    const std::string& DisplayName() const { return Display; }

    ~EngineRun() {
        if (Pid > 0) {
            kill(Pid, SIGTERM);
            int status = 0;
            for (int i = 0; i < 50 && waitpid(Pid, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (waitpid(Pid, &status, WNOHANG) == 0) {
                kill(Pid, SIGKILL);
                waitpid(Pid, &status, 0);
            }
        }
        // The server ends with Server, the folder with Folder.
    }

private:
    static int Shell(const std::string& command) { return std::system(command.c_str()); }

    static bool Fail(std::string* error, const char* text) {
        *error = text;
        return false;
    }

    // The first count processors of those this process may use.
    static void RestrictProcessors(int count) {
        cpu_set_t allowed;
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
        cpu_set_t chosen;
        CPU_ZERO(&chosen);
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
            if (CPU_ISSET(cpu, &allowed)) {
                CPU_SET(cpu, &chosen);
                ++taken;
            }
        sched_setaffinity(0, sizeof chosen, &chosen);
    }

    std::string XEnv() const { return "DISPLAY=" + Display + " "; }

    bool Pointer(int x, int y, const char* then) {
        if (!Windowed || !FindWindow()) return false;
        int wx = x, wy = y + MenuHeight;
        if (FullScreen) {
            // The picture scaled by the largest factor that fits, centred.
            const double scale = std::min(ScreenWidth / 800.0, ScreenHeight / 600.0);
            const double left = (ScreenWidth - 800 * scale) / 2,
                         top = (ScreenHeight - 600 * scale) / 2;
            wx = static_cast<int>(left + (x + 0.5) * scale);
            wy = static_cast<int>(top + (y + 0.5) * scale);
            // Above the picture: the middle of a bar beside it.
            if (y < 0 && top >= 2) wy = static_cast<int>(top / 2);
            if (y < 0 && top < 2) {
                wx = static_cast<int>(left / 2);
                wy = ScreenHeight / 2;
            }
        }
        return Shell(XEnv() + "xdotool mousemove --window " + Window + " " + std::to_string(wx) +
                     " " + std::to_string(wy) + then) == 0;
    }

    // An Xvfb server of the run's own.
    bool StartServer(std::string* error) {
        if (!Server.Start(false, error, ScreenWidth, ScreenHeight)) return false;
        Display = Server.Name();
        return true;
    }

    // The engine's window and the height of the menu strip above its
    // picture.
    bool FindWindow() {
        if (!Window.empty()) return true;
        for (int tries = 0; tries < 80 && Window.empty(); ++tries) {
            std::string ids = Output(XEnv() + "xdotool search --name '^Brivalte$' 2>/dev/null");
            if (!ids.empty()) Window = ids.substr(0, ids.find('\n'));
            if (Window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        if (Window.empty()) return false;
        std::string geometry = Output(XEnv() + "xdotool getwindowgeometry --shell " + Window);
        const size_t h = geometry.find("HEIGHT=");
        const int height = h == std::string::npos ? 600 : std::atoi(geometry.c_str() + h + 7);
        MenuHeight = height > 600 ? height - 600 : 0;
        return true;
    }

    static std::string Output(const std::string& command) {
        std::string text;
        FILE* p = popen(command.c_str(), "r");
        if (!p) return text;
        char buffer[256];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
        pclose(p);
        return text;
    }

    std::unique_ptr<BenchTempFolder> Folder;
    std::string Temp;
    std::vector<std::pair<std::string, std::string>> Env;
    int Processors = 0;
    bool Windowed = false;
    bool FullScreen = false;
    int ScreenWidth = XScreenWidth, ScreenHeight = XScreenHeight;
    std::string Display;
    std::string Window;
    int MenuHeight = 0;
    pid_t Pid = -1;
    CXServer Server;
    long long Started = 0;
};

} // namespace bench
