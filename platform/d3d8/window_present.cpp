// Inside the Direct3D 8 area: how the window shows a part of the picture, and
// the software rasteriser's thread count.
#include <SDL.h>
#include <SDL_syswm.h>
#include <epoxy/glx.h>
#include <sched.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/d3d8/d3d8_internal.h"

namespace {

bool X11Window(SDL_Window* window, Display** display, ::Window* x11) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    *display = info.info.x11.display;
    *x11 = info.info.x11.window;
    return true;
}

} // namespace

void D3D8PrepareRasteriser() {
    // llvmpipe starts a rasteriser thread per core, and every draw call wakes
    // them all. The engine's 800 x 600 picture is drawn in a few tiles a frame
    // once only what changed is redrawn, so more than a few threads only add
    // wake-ups; a whole frame still spreads over four. The cores are those
    // the process may run on (taskset, a container's cpuset), not all the
    // machine has: threads beyond them only take turns. A count the user set
    // is kept. Hardware drivers do not read the variable.
    if (std::getenv("LP_NUM_THREADS")) return;
    unsigned cores = 0;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        cores = static_cast<unsigned>(CPU_COUNT(&allowed));
    // More processors than the set holds: the affinity cannot be read
    // this way, and the machine has many.
    if (cores == 0) cores = std::thread::hardware_concurrency();
    unsigned threads = cores == 0 ? 2 : (cores < 4 ? cores : 4);
    setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 0);
}

WindowPresentMode D3D8WindowPresentMode(SDL_Window* window) {
    Display* display = nullptr;
    ::Window x11 = 0;
    if (X11Window(window, &display, &x11)) {
        // Under GLX with the extension a rectangle of the back buffer is
        // copied to the window and the back buffer keeps all its pixels.
        if (glXGetCurrentContext() &&
            epoxy_has_glx_extension(display, DefaultScreen(display), "GLX_MESA_copy_sub_buffer"))
            return WindowPresentMode::CopyRectangle;
        return WindowPresentMode::Swap;
    }
    // The offscreen driver draws into a pixel buffer, which a swap leaves as
    // it is.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::strcmp(driver, "offscreen") == 0) return WindowPresentMode::SwapKeeps;
    return WindowPresentMode::Swap;
}

void D3D8CopyRectangleToWindow(SDL_Window* window, int x, int y, int width, int height) {
    Display* display = nullptr;
    ::Window x11 = 0;
    if (X11Window(window, &display, &x11)) glXCopySubBufferMESA(display, x11, x, y, width, height);
}
