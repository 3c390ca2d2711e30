// FFmpeg's libraries, loaded when the first filter graph or movie needs them.
#include "platform/dshow/ffmpeg_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

FfmpegFunctions Ffmpeg;

namespace {

// The libraries by the names of the major versions the headers declare: the
// program was built against exactly these interfaces.
#define BRIVALTE_SONAME(name, major) "lib" name ".so." AV_STRINGIFY(major)

enum FfmpegLibrary { AvUtil, AvCodec, AvFormat, SwScale, SwResample, LibraryCount };

const char* const LibraryNames[LibraryCount] = {
    BRIVALTE_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
    BRIVALTE_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
    BRIVALTE_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR),
    BRIVALTE_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR),
    BRIVALTE_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
};

int Load() {
    // The libraries stay loaded for the rest of the process: their functions
    // may be called until it ends.
    void* libraries[LibraryCount] = {};
    for (int i = 0; i < LibraryCount; ++i) {
        libraries[i] = dlopen(LibraryNames[i], RTLD_NOW | RTLD_LOCAL);
        if (!libraries[i]) {
            std::fprintf(stderr, "dshow: no movies: cannot load %s: %s\n", LibraryNames[i],
                         dlerror());
            return 0;
        }
    }
    FfmpegFunctions f;
#define BRIVALTE_FFMPEG_LOOKUP(library, name)                                                      \
    f.name = reinterpret_cast<decltype(f.name)>(dlsym(libraries[library], #name));                 \
    if (!f.name) {                                                                                 \
        std::fprintf(stderr, "dshow: no movies: %s has no %s\n", LibraryNames[library], #name);    \
        return 0;                                                                                  \
    }
    BRIVALTE_FFMPEG_FUNCTIONS(BRIVALTE_FFMPEG_LOOKUP)
#undef BRIVALTE_FFMPEG_LOOKUP
    Ffmpeg = f;
    // Movie files are quiet: FFmpeg's own messages would only repeat the
    // failures the calls return.
    Ffmpeg.av_log_set_level(AV_LOG_QUIET);
    return 1;
}

} // namespace

int LoadFfmpeg() {
    static std::once_flag once;
    static int loaded = 0;
    std::call_once(once, [] { loaded = Load(); });
    return loaded;
}
