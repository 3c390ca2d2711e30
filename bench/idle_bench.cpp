// What the real engine costs while it waits: the brivalte binary plays the
// sample game offscreen (SDL's offscreen driver, Mesa's software OpenGL, the
// dummy audio driver) and the whole process's processor time (user and
// system, every thread, from /proc/<pid>/stat) is measured over 10 s:
//  - on the title page's click wait, the wait mark turning;
//  - on a still screen: a boot script that shows the title picture and then
//    waits without a message window, so nothing moves.
// Also the time from exec to the first presented frame, which the platform
// writes to the file named by BRIVALTE_FRAME_LOG.
//
// The counters: cpu_percent is percent of one core.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

namespace {

constexpr double SettleSeconds = 5.0; // start-up, the title's fade and its text reveal
constexpr double MeasureSeconds = 10.0;

int Shell(const std::string& command) {
    return std::system(command.c_str());
}

long long MonotonicNanoseconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// utime + stime of the whole process in clock ticks, -1 when it is gone.
long long ProcessTicks(pid_t pid) {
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

class EngineRun {
public:
    // A copy of the sample game in a folder of its own; with still, its boot
    // script is replaced by one that shows a picture and waits.
    bool Prepare(bool still, std::string* error) {
        char pattern[] = "/tmp/brivalte-bench-idle-XXXXXX";
        if (!mkdtemp(pattern)) return Fail(error, "mkdtemp failed");
        Temp = pattern;
        if (Shell("cp -r '" BRIVALTE_BINARY_DIR "/game' '" + Temp + "/game'") != 0)
            return Fail(error, "no sample game under " BRIVALTE_BINARY_DIR "/game");
        if (still) {
            FILE* s = std::fopen((Temp + "/still.txt").c_str(), "w");
            if (!s) return Fail(error, "cannot write the still script");
            std::fputs("SetBackground 0, 0, \"Title\"\nTransition 3, 10\nWait 60000\nWait 60000\n",
                       s);
            std::fclose(s);
            if (Shell("'" BRIVALTE_BINARY_DIR "/tools/bsasm' '" + Temp + "/still.txt' '" + Temp +
                      "/game/Script/Env.bin'") != 0)
                return Fail(error, "bsasm failed");
        }
        FILE* reg = std::fopen((Temp + "/registry.reg").c_str(), "w");
        if (!reg) return Fail(error, "cannot write the registry file");
        std::fprintf(reg,
                     "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kesto\\Brivalte]\n"
                     "\"ScreenMode\"=dword:00000001\n\n"
                     "[HKEY_CURRENT_USER\\Software\\Kesto\\Brivalte\\Install]\n"
                     "\"Root\"=\"%s/game\"\n",
                     Temp.c_str());
        std::fclose(reg);
        mkdir((Temp + "/tmp").c_str(), 0700);
        return true;
    }

    bool Launch(std::string* error) {
        Started = MonotonicNanoseconds();
        Pid = fork();
        if (Pid == 0) {
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            setenv("BRIVALTE_NO_DIALOGS", "1", 1);
            setenv("BRIVALTE_REGISTRY", (Temp + "/registry.reg").c_str(), 1);
            setenv("BRIVALTE_FRAME_LOG", (Temp + "/frames.log").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", Temp.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (Temp + "/config").c_str(), 1);
            setenv("TMPDIR", (Temp + "/tmp").c_str(), 1);
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            if (chdir(Temp.c_str()) != 0) _exit(126);
            int out = open((Temp + "/brivalte.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(out, 2);
            execl(BRIVALTE_BINARY_DIR "/brivalte", "brivalte", static_cast<char*>(nullptr));
            _exit(127);
        }
        if (Pid < 0) return Fail(error, "fork failed");
        return true;
    }

    // Seconds from exec to the first presented frame, -1 when none came.
    double FirstFrameSeconds(double bound) {
        const std::string log = Temp + "/frames.log";
        for (double waited = 0; waited < bound; waited += 0.005) {
            FILE* f = std::fopen(log.c_str(), "r");
            long long at = 0;
            if (f) {
                int got = std::fscanf(f, "present %lld", &at);
                std::fclose(f);
                if (got == 1) return (at - Started) / 1e9;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }

    // Percent of one core over seconds, -1 when the process ended.
    double CpuPercent(double seconds) {
        long long before = ProcessTicks(Pid);
        auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        long long after = ProcessTicks(Pid);
        double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (before < 0 || after < 0) return -1;
        return 100.0 * (after - before) / static_cast<double>(sysconf(_SC_CLK_TCK)) / elapsed;
    }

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
        if (!Temp.empty()) Shell("rm -rf '" + Temp + "'");
    }

private:
    static bool Fail(std::string* error, const char* text) {
        *error = text;
        return false;
    }

    std::string Temp;
    pid_t Pid = -1;
    long long Started = 0;
};

void Idle(benchmark::State& state, bool still) {
    for (auto _ : state) {
        EngineRun run;
        std::string error;
        if (!run.Prepare(still, &error) || !run.Launch(&error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        double first = run.FirstFrameSeconds(SettleSeconds);
        std::this_thread::sleep_for(std::chrono::duration<double>(SettleSeconds));
        double cpu = run.CpuPercent(MeasureSeconds);
        if (cpu < 0) {
            state.SkipWithError("the engine ended early");
            return;
        }
        state.counters["cpu_percent"] = cpu;
        if (first >= 0) state.counters["first_frame_ms"] = first * 1000.0;
    }
}

void AnimatedClickWait(benchmark::State& state) {
    Idle(state, false);
}
BENCHMARK(AnimatedClickWait)->Iterations(1)->Unit(benchmark::kSecond);

void StillScreen(benchmark::State& state) {
    Idle(state, true);
}
BENCHMARK(StillScreen)->Iterations(1)->Unit(benchmark::kSecond);

// Exec to the first presented frame, a few runs.
void ExecToFirstFrame(benchmark::State& state) {
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        EngineRun run;
        std::string error;
        if (!run.Prepare(false, &error) || !run.Launch(&error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        double first = run.FirstFrameSeconds(10.0);
        if (first < 0) {
            state.SkipWithError("no frame was presented");
            return;
        }
        total += first;
        ++runs;
    }
    if (runs) state.counters["first_frame_ms"] = total / runs * 1000.0;
}
BENCHMARK(ExecToFirstFrame)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
