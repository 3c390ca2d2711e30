// The process entry: hands over to the engine's WinMain (the command line is
// ignored).
#include "platform/win32.h"
#include "shell/startup.h"

int main() {
    PreparePlatformProcess();
    return WinMain(nullptr, nullptr, nullptr, SW_SHOWDEFAULT);
}
