// Leak reports that are not ours: Mesa keeps a few allocations made while
// SDL creates an OpenGL window on the offscreen driver, in a module it has
// unloaded by the end. Only read by the sanitizer builds: the full unwinder
// on allocations lets the suppression see the SDL frames below Mesa's.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libSDL2-2.0.so\n";
}
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
