// What the process sets up before the engine's entry runs.
#include "platform/win32.h"

#include <signal.h>

void PreparePlatformProcess() {
    // A file-size limit (ulimit -f) must not end the program in the middle
    // of a write, of a save or of the settings file, before its window exists
    // as much as after: ignored, the signal leaves the write failing with
    // EFBIG, which the writer reports while the old file stays. A handler
    // someone else set up (a debugger, a test harness) stays.
    struct sigaction old = {};
    if (sigaction(SIGXFSZ, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGXFSZ, &ignore, nullptr);
    }
}
