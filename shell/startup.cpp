#include "shell/startup.h"

#include <cstdio>

int WinMain(void*, void*, char*, int) {
    std::fprintf(stderr, "brivalte: start-up is not built yet\n");
    return 0;
}
