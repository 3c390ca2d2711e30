// Leak reports that are not ours: llvmpipe keeps a few allocations of its
// shader compiler for the life of the process. The fixture keeps the GL
// driver loaded to the end (see graphics_fixture.cpp) so that the leak
// checker can still name its module; SDL keeps that hold's record. Only
// read by the sanitizer builds.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:swrast_dri.so\nleak:libgallium\nleak:libLLVM\nleak:libEGL_mesa.so\n"
           "leak:libSDL2-2.0.so\n";
}
