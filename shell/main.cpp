// The process entry: hands over to the engine's WinMain.
#include "shell/startup.h"

int main() { return WinMain(nullptr, nullptr, nullptr, 0); }
