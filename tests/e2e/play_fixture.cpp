#include "tests/e2e/play_fixture.h"

#include "tests/game_folder/game_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

void Shot::Mean(int x0, int y0, int x1, int y1, double out[3]) const {
    double sum[3] = {0, 0, 0};
    if (Rgb.empty()) y1 = y0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c) sum[c] += At(x, y)[c];
    const double n = double(x1 - x0) * (y1 - y0);
    for (int c = 0; c < 3; ++c) out[c] = n > 0 ? sum[c] / n : 0;
}

void Shot::Save(const std::string& path) const {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", Width, Height);
    std::fwrite(Rgb.data(), 1, Rgb.size(), f);
    std::fclose(f);
}

int Shot::SavePng(const std::string& path) const {
    if (Rgb.empty()) return 0;
    FILE* p = popen(("convert ppm:- 'png:" + path + "' 2>/dev/null").c_str(), "w");
    if (!p) return 0;
    std::fprintf(p, "P6\n%d %d\n255\n", Width, Height);
    std::fwrite(Rgb.data(), 1, Rgb.size(), p);
    const int status = pclose(p);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

CPlaySession::CPlaySession() {}

CPlaySession::~CPlaySession() {
    for (pid_t pid : {Game, Second})
        if (pid > 0) {
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    if (!Temp.empty()) Run("rm -rf '" + Temp + "'");
}

void CPlaySession::Pause(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::string CPlaySession::Env() const {
    return "env DISPLAY=" + X.Name() + " ";
}

int CPlaySession::Run(const std::string& command, std::string* output) const {
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
    const int status = pclose(p);
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int CPlaySession::Prepare(std::string* error) {
    char pattern[] = "/tmp/brivalte-e2e-XXXXXX";
    if (!mkdtemp(pattern)) {
        *error = "mkdtemp failed";
        return 0;
    }
    Temp = pattern;
    // The game is played from a copy of the one the build installed, as the
    // build made it: the run writes its system data there, and what a
    // player's own runs saved in the build's copy (make play) stays out.
    if (!CopySampleGame(Temp + "/game", error)) return 0;
    FILE* reg = std::fopen((Temp + "/registry.reg").c_str(), "w");
    if (!reg) {
        *error = "cannot write the registry file";
        return 0;
    }
    std::fprintf(reg,
                 "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kesto\\Brivalte]\n"
                 "\"ScreenMode\"=dword:00000001\n\n"
                 "[HKEY_CURRENT_USER\\Software\\Kesto\\Brivalte\\Install]\n\"Root\"=\"%s/game\"\n",
                 Temp.c_str());
    std::fclose(reg);
    // In the sanitizer builds the engine's leak report at exit must not count
    // what the libraries keep: the project's suppressions, and those of the
    // X11 side of SDL (its X and D-Bus connections, the GLX dispatch), which
    // only a real window uses. The engine's own leaks still count.
    if (Run("cp '" BRIVALTE_SOURCE_DIR "/tests/lsan.supp' '" + Temp + "/lsan.supp'") != 0) {
        *error = "cannot copy tests/lsan.supp";
        return 0;
    }
    FILE* supp = std::fopen((Temp + "/lsan.supp").c_str(), "a");
    if (supp) {
        std::fputs("leak:libGLX_mesa.so\nleak:libX11.so\nleak:libxcb\nleak:libdrm\n"
                   "leak:libfontconfig\nleak:libdbus-1.so\n",
                   supp);
        std::fclose(supp);
    }

    // An X server of our own.
    return X.Start(false, error);
}

void CPlaySession::ExecEngine(const std::string& log) const {
    // A group of its own, so that what the engine starts (a helper of a
    // library, a stuck fork) ends with it.
    setpgid(0, 0);
    setenv("DISPLAY", X.Name().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("BRIVALTE_NO_DIALOGS", "1", 1);
    setenv("BRIVALTE_REGISTRY", (Temp + "/registry.reg").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", Temp.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (Temp + "/config").c_str(), 1);
    setenv("TMPDIR", (Temp + "/tmp").c_str(), 1);
    // The run's own suppression file (a superset of the usual one, with
    // the X11 libraries) takes the place of any given.
    std::string options;
    if (const char* lsan = std::getenv("LSAN_OPTIONS")) {
        std::string given = lsan;
        size_t at = 0;
        while (at <= given.size()) {
            const size_t end = std::min(given.find(':', at), given.size());
            const std::string item = given.substr(at, end - at);
            if (!item.empty() && item.rfind("suppressions=", 0) != 0) options += item + ":";
            at = end + 1;
        }
    }
    // Leaks do not change the exit code: a library built without frame
    // pointers leaves stacks that no suppression can name. The test reads
    // the report instead and fails on any leak with a frame of the engine.
    options += "suppressions=" + Temp + "/lsan.supp:print_suppressions=0:exitcode=0";
    setenv("LSAN_OPTIONS", options.c_str(), 1);
    for (const auto& [name, value] : ExtraEnv) setenv(name.c_str(), value.c_str(), 1);
    mkdir((Temp + "/tmp").c_str(), 0700);
    if (chdir(Temp.c_str()) != 0) _exit(126);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(out, 2);
    // BRIVALTE_E2E_BINARY plays another build of the engine.
    const char* binary = std::getenv("BRIVALTE_E2E_BINARY");
    if (!binary || !*binary) binary = BRIVALTE_BINARY_DIR "/brivalte";
    execl(binary, "brivalte", static_cast<char*>(nullptr));
    _exit(127);
}

void CPlaySession::Begin() {
    Game = fork();
    if (Game == 0) ExecEngine(Temp + "/brivalte.log");
}

int CPlaySession::Launch(std::string* error) {
    Begin();
    // The window is waited for with a generous bound: the sanitizer builds,
    // run side by side with other end-to-end tests, have taken more than
    // 20 s to show it. An engine that ended meanwhile is said so, with the
    // end of its log.
    std::string ids;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (ids.empty() && std::chrono::steady_clock::now() < deadline) {
        Run(Env() + "xdotool search --name '^Brivalte$' 2>/dev/null", &ids);
        if (!ids.empty()) break;
        int status = 0;
        if (waitpid(Game, &status, WNOHANG) == Game) {
            Game = -1;
            std::string tail;
            Run("tail -c 2000 '" + Temp + "/brivalte.log' 2>/dev/null", &tail);
            *error = "brivalte ended before its window appeared (" +
                     (WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                        : "signal " + std::to_string(WTERMSIG(status))) +
                     "); its log ends:\n" + tail;
            return 0;
        }
        Pause(0.25);
    }
    if (ids.empty()) {
        *error = "no window named Brivalte appeared within 90 s";
        return 0;
    }
    Window = ids.substr(0, ids.find('\n'));
    // The window holds the 800 x 600 picture under the menu strip. The strip
    // may be attached a moment after the window appears (on a loaded
    // machine, after the first look): the height is asked until it shows.
    int height = 600;
    for (int tries = 0; tries < 20 && height <= 600; ++tries) {
        if (tries) Pause(0.25);
        std::string geometry;
        Run(Env() + "xdotool getwindowgeometry --shell " + Window, &geometry);
        const size_t h = geometry.find("HEIGHT=");
        height = h == std::string::npos ? 600 : std::atoi(geometry.c_str() + h + 7);
    }
    MenuHeight = height > 600 ? height - 600 : 0;
    Run(Env() + "xdotool windowfocus --sync " + Window + " 2>/dev/null");
    return 1;
}

void CPlaySession::SetEnv(const std::string& name, const std::string& value) {
    ExtraEnv.emplace_back(name, value);
}

int CPlaySession::StartWindowManager(std::string* error) {
    return X.StartWindowManager(error);
}

int CPlaySession::Shoot(const std::string& window, Shot* shot) const {
    FILE* p = popen(
        (Env() + "import -silent -window " + window + " -depth 8 ppm:- 2>/dev/null").c_str(), "r");
    if (!p) return 0;
    std::vector<unsigned char> data;
    unsigned char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        data.insert(data.end(), buffer, buffer + n);
    pclose(p);
    // P6 <w> <h> <max> then binary pixels.
    int w = 0, h = 0, max = 0, used = 0;
    if (data.size() < 16 ||
        std::sscanf(reinterpret_cast<const char*>(data.data()), "P6 %d %d %d%n", &w, &h, &max,
                    &used) != 3 ||
        max != 255)
        return 0;
    const size_t start = size_t(used) + 1;
    if (data.size() < start + size_t(w) * h * 3) return 0;
    shot->Width = w;
    shot->Height = h;
    shot->Rgb.assign(data.begin() + long(start), data.begin() + long(start + size_t(w) * h * 3));
    return 1;
}

int CPlaySession::Capture(Shot* shot) {
    Shot window;
    if (!Shoot(Window, &window) || window.Width < 800 || window.Height < 600 + MenuHeight) return 0;
    shot->Width = 800;
    shot->Height = 600;
    shot->Rgb.resize(800 * 600 * 3);
    for (int y = 0; y < 600; ++y)
        std::memcpy(&shot->Rgb[size_t(y) * 800 * 3],
                    &window.Rgb[(size_t(y + MenuHeight) * window.Width) * 3], 800 * 3);
    return 1;
}

void CPlaySession::Click(int x, int y) {
    Run(Env() + "xdotool mousemove --window " + Window + " " + std::to_string(x) + " " +
        std::to_string(y + MenuHeight) + " sleep 0.1 click 1");
}

void CPlaySession::RightClick(int x, int y) {
    Run(Env() + "xdotool mousemove --window " + Window + " " + std::to_string(x) + " " +
        std::to_string(y + MenuHeight) + " sleep 0.1 click 3");
}

void CPlaySession::Move(int x, int y) {
    Run(Env() + "xdotool mousemove --window " + Window + " " + std::to_string(x) + " " +
        std::to_string(y + MenuHeight));
}

void CPlaySession::Key(const char* keys) {
    Run(Env() + "xdotool key --clearmodifiers " + keys);
}

void CPlaySession::Signal(int number) {
    if (Game > 0) kill(Game, number);
}

void CPlaySession::Type(const char* text) {
    Run(Env() + "xdotool type --delay 60 '" + text + "'");
}

int CPlaySession::WaitForChild(pid_t& pid, double seconds, int* signal) {
    if (signal) *signal = 0;
    if (pid <= 0) return -1;
    for (double waited = 0; waited <= seconds; waited += 0.1) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            pid = -1;
            if (signal && WIFSIGNALED(status)) *signal = WTERMSIG(status);
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        Pause(0.1);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
    return -1;
}

int CPlaySession::WaitExit(double seconds, int* signal) {
    return WaitForChild(Game, seconds, signal);
}

int CPlaySession::StartSecondCopy() {
    Second = fork();
    if (Second == 0) ExecEngine(Temp + "/second.log");
    return Second > 0;
}

int CPlaySession::WaitSecondExit(double seconds) {
    return WaitForChild(Second, seconds);
}

std::string CPlaySession::Log() const {
    std::string text;
    Run("tail -c 6000 '" + Temp + "/brivalte.log'", &text);
    return text;
}

std::string CPlaySession::EngineLeaks() const {
    std::string log;
    Run("cat '" + Temp + "/brivalte.log'", &log);
    const size_t report = log.find("ERROR: LeakSanitizer");
    if (report == std::string::npos) return "";
    std::string found;
    size_t at = report;
    while (at < log.size()) {
        const size_t end = std::min(log.find('\n', at), log.size());
        const std::string line = log.substr(at, end - at);
        if (line.find(BRIVALTE_SOURCE_DIR) != std::string::npos ||
            line.find("brivalte+0x") != std::string::npos)
            found += line + "\n";
        at = end + 1;
    }
    return found;
}

std::string CPlaySession::RegistryText() const {
    std::string text;
    if (Run("cat '" + Temp + "/registry.reg'", &text) != 0) return "";
    return text;
}

int CPlaySession::RegistryNamesGame() const {
    return RegistryText().find("\"Root\"=\"" + Temp + "/game\"") != std::string::npos;
}

std::vector<std::string> CPlaySession::FilesUnder(const std::string& dir) const {
    std::string list;
    Run("cd '" + dir + "' && find . -type f | sort", &list);
    std::vector<std::string> files;
    size_t at = 0;
    while (at < list.size()) {
        const size_t end = list.find('\n', at);
        files.push_back(list.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return files;
}
