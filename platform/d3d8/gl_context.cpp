// The list of the layer's live GL contexts and their serials.
#include "platform/d3d8/gl_context.h"

#include <algorithm>

namespace {

struct LiveContext {
    SDL_GLContext Context;
    std::uint64_t Serial;
};

std::mutex LiveLock;
std::vector<LiveContext> Live; // under LiveLock
// Starts at 1, which keeps 0 free to mean no context.
std::uint64_t NextSerial = 1;  // under LiveLock

} // namespace

void GlContext::Register() {
    std::lock_guard<std::mutex> guard(LiveLock);
    Serial = NextSerial++;
    Live.push_back(LiveContext{Context, Serial});
}

void GlContext::Unregister() {
    std::lock_guard<std::mutex> guard(LiveLock);
    // Compares serials, not handles, because a later context may be given the same address. An
    // object that never registered still has serial 0, which no entry carries, so nothing is
    // erased for it.
    std::erase_if(Live, [this](const LiveContext& c) { return c.Serial == Serial; });
}

std::uint64_t D3D8CurrentContextSerial() {
    SDL_GLContext current = SDL_GL_GetCurrentContext();
    if (!current) return 0;
    std::lock_guard<std::mutex> guard(LiveLock);
    for (const LiveContext& c : Live)
        if (c.Context == current) return c.Serial;
    return 0;
}
