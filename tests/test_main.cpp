// The main of every test program: the headless, real-backend environment the
// tests run in, set before anything starts SDL. Values already in the
// environment win, so a developer can run a test against a real display.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("BRIVALTE_NO_DIALOGS", "1", 0);
    setenv("BRIVALTE_REGISTRY", BRIVALTE_BINARY_DIR "/test-registry.reg", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("GALLIUM_DRIVER", "llvmpipe", 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
