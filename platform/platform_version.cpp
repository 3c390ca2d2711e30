// Keeps the platform library non-empty while its areas are being filled in.
extern "C" const char BrivaltePlatformName[] = "Brivalte platform layer for Linux";
