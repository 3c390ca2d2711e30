/*
 * Hands out HWNDs that are really pointers to small heap records, each owning one hidden SDL
 * window. A list guarded by a mutex holds the live records. Destroying a window, or asking for its
 * SDL window, first looks the handle up there by pointer value alone, so a handle that is not in
 * the list is never dereferenced.
 */
#include "platform/d3d8/test_window.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/d3d8/d3d8_internal.h"
#include "platform/win32/window_internal.h"

namespace {

struct TestWindow {
    SDL_Window* Sdl;
};

std::mutex TestWindowsLock;
std::vector<TestWindow*> TestWindows;

} // namespace

HWND D3D8CreateTestWindow(int width, int height) {
    if (!PlatformEnsureVideo()) return NULL;
    SDL_Window* sdl = SDL_CreateWindow("Brivalte", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                       width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!sdl) return NULL;
    TestWindow* w = new TestWindow{sdl};
    std::lock_guard<std::mutex> guard(TestWindowsLock);
    TestWindows.push_back(w);
    return reinterpret_cast<HWND>(w);
}

void D3D8DestroyTestWindow(HWND hwnd) {
    TestWindow* w = reinterpret_cast<TestWindow*>(hwnd);
    {
        std::lock_guard<std::mutex> guard(TestWindowsLock);
        auto it = std::find(TestWindows.begin(), TestWindows.end(), w);
        if (it == TestWindows.end()) return;
        // Erasing under the lock lets one caller alone go on to free w; a second destroy of the
        // same handle returns above.
        TestWindows.erase(it);
    }
    SDL_DestroyWindow(w->Sdl);
    delete w;
}

SDL_Window* D3D8TestWindowSdl(HWND hwnd) {
    TestWindow* w = reinterpret_cast<TestWindow*>(hwnd);
    std::lock_guard<std::mutex> guard(TestWindowsLock);
    if (std::find(TestWindows.begin(), TestWindows.end(), w) == TestWindows.end()) return NULL;
    return w->Sdl;
}
