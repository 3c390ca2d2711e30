// The process entry: hands over to the engine's WinMain (the command line is
// ignored).
#include "shell/startup.h"

int main() {
    return WinMain(nullptr, nullptr, nullptr, SW_SHOWDEFAULT);
}
