// Leak reports that are not ours: llvmpipe keeps allocations of its shader
// compiler, and Mesa some made while SDL creates the OpenGL window. Only read
// by the sanitizer builds.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:swrast_dri.so\nleak:libgallium\nleak:libLLVM\nleak:libEGL_mesa.so\n"
           "leak:libSDL2-2.0.so\n";
}
