// Start-up, settings and shutdown.
#pragma once

int WinMain(void* instance, void* previousInstance, char* commandLine, int showCommand);
