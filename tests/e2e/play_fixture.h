// Plays the real brivalte binary on the sample game in a real X window: an
// Xvfb server of the test's own, xdotool for the mouse and the keyboard and
// ImageMagick's import for screenshots of the window.
#pragma once

#include "tests/x_server/x_server.h"

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

// A screenshot of the engine's 800 x 600 picture (the menu strip above it cut
// off), red, green, blue bytes, top row first.
struct Shot {
    int Width = 0, Height = 0;
    std::vector<unsigned char> Rgb;

    const unsigned char* At(int x, int y) const { return &Rgb[(size_t(y) * Width + x) * 3]; }
    // Mean of each channel over the rectangle [x0, x1) x [y0, y1).
    void Mean(int x0, int y0, int x1, int y1, double out[3]) const;
    // Pixels of the rectangle for which the test holds.
    template <class Test> int Count(int x0, int y0, int x1, int y1, Test test) const {
        int n = 0;
        if (Rgb.empty()) return 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const unsigned char* p = At(x, y);
                if (test(p[0], p[1], p[2])) ++n;
            }
        return n;
    }
    // Saves as a PPM file (for looking at a failure).
    void Save(const std::string& path) const;
    // Saves as a PNG file through ImageMagick's convert; 1 when written.
    int SavePng(const std::string& path) const;
};

class CPlaySession {
public:
    CPlaySession();
    ~CPlaySession();

    // The display, the copy of the game folder and the registry file; 1 when
    // they are ready.
    int Prepare(std::string* error);
    // Starts brivalte and waits for its window; 1 when it appeared.
    int Launch(std::string* error);
    // Starts brivalte and returns at once, without waiting for anything.
    void Begin();
    // Before Launch: a variable of the engine's environment, set after the
    // session's own (BRIVALTE_NO_DIALOGS=0 lets its boxes block).
    void SetEnv(const std::string& name, const std::string& value);
    // After Prepare: starts Debian's openbox on the display and waits until
    // it manages the windows; 1 when it does.
    int StartWindowManager(std::string* error);
    // The X display (":12") and the engine's window (an xdotool id), for a
    // test's own looks at the screen.
    const std::string& DisplayName() const { return X.Name(); }
    const std::string& WindowId() const { return Window; }

    // Screenshots until test holds or the time runs out; the last shot is
    // left in *shot. 1 when test held.
    template <class Test> int WaitFor(Shot* shot, double seconds, Test test) {
        for (double waited = 0; waited <= seconds; waited += 0.25) {
            if (Capture(shot) && test(*shot)) return 1;
            Pause(0.25);
        }
        return 0;
    }
    // The game's 800 x 600 picture, below the menu strip. 1 when shot.
    int Capture(Shot* shot);
    // A screenshot of a whole window of the display (an xdotool id, or
    // "root" for the screen), at its own size. 1 when shot.
    int Shoot(const std::string& window, Shot* shot) const;
    // A left click at a point of the 800 x 600 picture (y < 0 is on the menu
    // strip above it).
    void Click(int x, int y);
    // A left click on a control that the engine takes by what it found under
    // the pointer: a list row, a plate, a cell, a button. The pointer moves
    // there and the click follows once a screenshot shows the control's
    // hovered look (hovered holds): a list counts a row as hovered only when
    // a frame has drawn it so, as a player's click always comes after the
    // frame that showed the hover, and a slow build draws that frame long
    // after the move. A move made while the screen still changed (an
    // opening, a slide) may find nothing, and nothing is found again until
    // the pointer moves: the move is made again every few seconds, a pixel
    // aside. 1 when the look showed within seconds and the click was made,
    // else 0; the last shot is left in *shot.
    template <class Test>
    int HoverClick(Shot* shot, int x, int y, Test hovered, double seconds = 30) {
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(seconds));
        for (int tries = 0;; ++tries) {
            const int at = x + tries % 2;
            Move(at, y);
            const auto again = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            do {
                if (Capture(shot) && hovered(*shot)) {
                    Click(at, y);
                    return 1;
                }
                Pause(0.25);
            } while (std::chrono::steady_clock::now() < std::min(again, deadline));
            if (std::chrono::steady_clock::now() >= deadline) return 0;
        }
    }
    // The rows of the window above the picture: the menu strip.
    int MenuStripHeight() const { return MenuHeight; }
    // A right click, and a plain move of the mouse.
    void RightClick(int x, int y);
    void Move(int x, int y);
    // Keys in xdotool's names ("Return", "alt+F4").
    void Key(const char* keys);
    // Sends the running engine a signal.
    void Signal(int number);
    // Types text (ASCII) as key presses.
    void Type(const char* text);
    // Waits for the process to end; its exit code, or -1 when it did not end
    // in time (it is then killed) or ended by a signal (then in *signal, when
    // given; else 0 there).
    int WaitExit(double seconds, int* signal = nullptr);
    // Starts another copy of brivalte as the game was started (same
    // settings, folders and display), its output to Folder()/second.log;
    // WaitSecondExit is WaitExit for it.
    int StartSecondCopy();
    int WaitSecondExit(double seconds);
    // Ends the session's X server at once, under the running game.
    void KillXServer() { X.Kill(); }
    static void Pause(double seconds);

    const std::string& Folder() const { return Temp; }
    std::vector<std::string> FilesUnder(const std::string& dir) const;
    // What the engine wrote to standard output and standard error.
    std::string Log() const;
    // The frames of the engine's own code in a leak report of a sanitizer
    // build (empty without one).
    std::string EngineLeaks() const;
    // 1 when the registry file still holds the game folder as Root.
    int RegistryNamesGame() const;
    // The registry file's text as the engine last wrote it.
    std::string RegistryText() const;

private:
    int Run(const std::string& command, std::string* output = nullptr) const;
    // In a child: the engine's environment, then exec of the engine with its
    // output to log.
    [[noreturn]] void ExecEngine(const std::string& log) const;
    static int WaitForChild(pid_t& pid, double seconds, int* signal = nullptr);
    std::string Env() const;

    std::string Temp;
    CXServer X; // ends after the game, in the session's destructor
    pid_t Game = -1;
    pid_t Second = -1;
    std::vector<std::pair<std::string, std::string>> ExtraEnv;
    std::string Window;
    int MenuHeight = 0;
};
