// Leak reports that are not ours: Mesa keeps a few allocations made while SDL
// creates OpenGL windows and contexts on the offscreen driver, in modules it
// has unloaded by the end. Only read by the sanitizer builds.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libSDL2-2.0.so\nleak:libEGL_mesa.so\nleak:libgallium\nleak:libLLVM\n"
           "leak:swrast_dri.so\nleak:libglapi.so\n";
}
