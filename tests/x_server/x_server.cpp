/*
 * Runs a private Xvfb server, with openbox on it when asked, as child processes whose pids the
 * object keeps until it ends them. Start has to succeed first: it fills Display, which
 * StartWindowManager and RunInChild pass to their own children through the DISPLAY variable.
 * RunInChild forks the test program, runs the body there and turns the pipe's text and the exit
 * status into one result string. AskFullScreenState needs no CXServer object, as it opens its own
 * connection by display name.
 */
#include "tests/x_server/x_server.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

void Pause(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Waits without a time limit after SIGTERM, so the child is reaped on return. The pid is a
// reference and becomes -1, so a second call, such as the destructor's after Kill, does nothing.
void Stop(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// 1 when a window manager runs on the display: it names its check window on
// the root (the test program itself stays off the X server).
int ManagerRuns(const std::string& display) {
    FILE* p = popen(
        ("env DISPLAY=" + display + " xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").c_str(),
        "r");
    if (!p) return 0;
    std::string text;
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
    pclose(p);
    // xprop prints "window id" only when the property is set. If xprop cannot run, the text stays
    // empty and the answer is 0.
    return text.find("window id") != std::string::npos;
}

} // namespace

void CXServer::Kill() {
    if (Server > 0) {
        kill(Server, SIGKILL);
        waitpid(Server, nullptr, 0);
        Server = -1;
    }
    Stop(Manager);
}

CXServer::~CXServer() {
    // The window manager goes first, while the server it is connected to still runs.
    Stop(Manager);
    Stop(Server);
}

int CXServer::Start(bool windowManager, std::string* error, int width, int height) {
    // The server writes its display number when it is ready.
    int fds[2];
    if (pipe(fds) != 0) {
        *error = "pipe failed";
        return 0;
    }
    Server = fork();
    if (Server == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        // With -displayfd the server picks a free display number itself and writes it to the
        // inherited pipe end. -noreset keeps it from resetting when its last client leaves, as
        // each short xprop call in ManagerRuns may be.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent must drop its copy of the write end, or the read below would never see end of
    // file when the server exits without writing a number.
    close(fds[1]);
    char number[32] = {0};
    ssize_t got = 0;
    for (;;) {
        // The number may come in pieces. One byte of the zeroed buffer is never read into, so
        // strchr finds an end; a full buffer makes the count 0, which also ends the loop.
        const ssize_t r = read(fds[0], number + got, sizeof number - 1 - size_t(got));
        if (r <= 0 || std::strchr(number, '\n')) break;
        got += r;
    }
    close(fds[0]);
    // A failed fork ends here too: no process holds the write end then, so number stays empty.
    if (Server < 0 || number[0] < '0' || number[0] > '9') {
        *error = "Xvfb did not start (is the xvfb package installed?)";
        return 0;
    }
    char name[sizeof number + 1] = ":";
    std::memcpy(name + 1, number, std::strcspn(number, "\n"));
    Display = std::string(name);
    return windowManager ? StartWindowManager(error) : 1;
}

int CXServer::StartWindowManager(std::string* error) {
    Manager = fork();
    if (Manager == 0) {
        setenv("DISPLAY", Display.c_str(), 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execlp("openbox", "openbox", static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int tries = 0; tries < 200; ++tries) {
        if (ManagerRuns(Display)) return 1;
        int status = 0;
        // A manager that has already exited, for instance with 127 because openbox is not
        // installed, ends the wait early instead of using up all 200 tries of 0.1 s.
        if (waitpid(Manager, &status, WNOHANG) == Manager) {
            Manager = -1;
            break;
        }
        Pause(0.1);
    }
    *error = "openbox did not start (are the openbox and x11-utils packages installed?)";
    return 0;
}

std::string CXServer::RunInChild(double seconds, const std::function<std::string()>& body) const {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    const pid_t child = fork();
    if (child < 0) return "fork failed";
    if (child == 0) {
        close(fds[0]);
        setenv("DISPLAY", Display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        const std::string result = body();
        ssize_t written = write(fds[1], result.data(), result.size());
        (void)written;
        close(fds[1]);
        // Nothing of the test program runs in the child after the body.
        _exit(result.empty() ? 0 : 3);
    }
    close(fds[1]);
    // Without O_NONBLOCK the read loops below would block once the pipe is empty, and the deadline
    // would not be checked.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::string message;
    int status = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        poll(&p, 1, 100);
        char buffer[4096];
        // Draining while the child runs matters: a result larger than the pipe's buffer would
        // otherwise block the child in write until the deadline.
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0) message.append(buffer, size_t(n));
        if (waitpid(child, &status, WNOHANG) == child) {
            ended = true;
            break;
        }
    }
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        close(fds[0]);
        return "hung: the child did not end within " + std::to_string(int(seconds)) + " s";
    }
    // Takes what the child wrote between the last read above and its exit.
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) message.append(buffer, size_t(n));
    close(fds[0]);
    // A signal outranks any text already received. A message counts only with a nonzero exit
    // status.
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    if (WEXITSTATUS(status) == 0) return "";
    if (!message.empty()) return message;
    return "exit code " + std::to_string(WEXITSTATUS(status));
}

int AskFullScreenState(const std::string& name, unsigned long window, bool add) {
    Display* display = XOpenDisplay(name.c_str());
    if (!display) return 0;
    // What a pager, a task bar or a window manager's key sends (EWMH): a
    // request to the root window, which the window manager answers.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.format = 32;
    e.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    // 1 adds the state and 0 removes it. data.l[2], a possible second state, stays 0 from the
    // initialiser.
    e.xclient.data.l[0] = add ? 1 : 0;
    e.xclient.data.l[1] = long(XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False));
    e.xclient.data.l[3] = 1; // from an application
    const Status sent = XSendEvent(display, DefaultRootWindow(display), False,
                                   SubstructureRedirectMask | SubstructureNotifyMask, &e);
    // Makes the server process the request before the connection closes. The result says only that
    // the event was sent, not that the window changed.
    XSync(display, False);
    XCloseDisplay(display);
    return sent != 0;
}
