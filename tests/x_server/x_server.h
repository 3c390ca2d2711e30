// A real X server of a test's or a benchmark's own (Xvfb, 1024 x 768 unless
// asked for another size), with
// or without a window manager (Debian's openbox), and a child process to run
// a test's X11 part in. SDL starts its video once per process, and a case
// that hangs or ends its process must not take the test program with it, so
// each case runs its windows in a child of its own. The server and the
// window manager end with the object.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

constexpr int XScreenWidth = 1024;
constexpr int XScreenHeight = 768;

class CXServer {
public:
    CXServer() = default;
    ~CXServer();
    CXServer(const CXServer&) = delete;
    CXServer& operator=(const CXServer&) = delete;

    // Starts the server with a screen of width x height, and the window
    // manager when asked (it is running once it redirects the root window).
    // 1 when ready, else 0 with *error.
    int Start(bool windowManager, std::string* error, int width = XScreenWidth,
              int height = XScreenHeight);
    // Starts the window manager on the running server; 1 once it manages
    // the windows, else 0 with *error.
    int StartWindowManager(std::string* error);
    // The display name (":12").
    const std::string& Name() const { return Display; }
    // Ends the server at once (SIGKILL), as a crash or a logout would, and
    // the window manager with it.
    void Kill();

    // Runs body in a child process on this server with SDL's X11 driver.
    // body returns "" when its checks held, else what failed. The result is
    // what body returned, or why the child did not end on its own within
    // seconds ("hung: ...", "ended by signal ...", "exit code ...").
    std::string RunInChild(double seconds, const std::function<std::string()>& body) const;

private:
    std::string Display;
    pid_t Server = -1;
    pid_t Manager = -1;
};

// Asks the window manager of the display (":12") to put the X window into
// its full-screen state (add) or to take it out, as a window manager's key or
// a task bar does; 1 when the request was sent.
int AskFullScreenState(const std::string& display, unsigned long window, bool add);
