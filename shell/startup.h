// Start-up, settings and shutdown: WinMain, the configuration in the
// registry and the registry helpers the settings are read and written with.
#pragma once

#include "platform/win32.h"

// The eight settings, each mirrored by a registry DWORD of the same name
// under HKEY_CURRENT_USER\Software\Kesto\Brivalte. Brought into their ranges
// when they are read: 0-100 for the speeds and volumes, 0 or 1 for the modes.
struct SettingsState {
    int AutoSpeed;  // 0-100; the auto delay after a page is 400 - 4 * AutoSpeed ticks
    int TextSpeed;  // 0-100, message reveal speed
    int AlwaysTCM;  // non-zero: full screen goes to 16-bit colour at once
    int BGMVol;     // 0-100
    int SEVol;      // 0-100
    int MovieVol;   // 0-100
    int VoiceVol;   // 0-100
    int ScreenMode; // 0 full screen, 1 windowed
};

extern SettingsState Settings;

// The application window, its menu and its accelerators (made by the main
// window's creation and the menu loading; NULL until then).
extern HWND MainWindow;
extern HMENU MainMenu;
extern HACCEL MainAccelerators;
extern HINSTANCE MainInstance;

// The 10 ms tick timer's id, 0 while it does not run.
extern UINT TickTimerId;
// Kills the tick timer (joining its thread) if it runs; safe to call twice.
void StopTickTimer();

// The program's entry; returns the exit code. The command line is ignored.
int WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);

// Reads the settings and the installation folder and builds the data
// folders. 1 when the configuration is complete; 0 when the program is not
// installed (the box has been shown).
int LoadConfiguration();

// The key most recently opened by OpenUserSettingsRoot; NULL on failure.
extern HKEY SettingsRootKey;

// Creates or opens HKEY_CURRENT_USER\Software\<subpath> and keeps it in
// SettingsRootKey (the previous root is closed). Returns it, or NULL.
HKEY OpenUserSettingsRoot(const char* subpath);
// The setting helpers work on a subkey of SettingsRootKey (created when
// absent) and do nothing while SettingsRootKey is NULL.
int ReadDwordSetting(const char* subkey, const char* name, int defaultValue);
int WriteDwordSetting(const char* subkey, const char* name, int value);
// On any failure the default is copied into the buffer. The result is
// always terminated within size bytes.
void ReadStringSetting(const char* subkey, const char* name, const char* defaultValue, char* buffer,
                       int size);
HKEY CreateRegKey(const char* path, HKEY parent);
int SetDwordValue(const char* name, int value, HKEY key);
int QueryDwordValue(const char* name, int* value, HKEY key);
// Succeeds only when the stored value fits the buffer with its terminator.
int QueryStringValue(const char* name, char* buffer, int size, HKEY key);

// Failure box texts (code page 932).
extern const char AlreadyRunningText[];
extern const char NotInstalledText[];
extern const char DisplayFailureText[];
extern const char ApplicationName[]; // "Brivalte": mutex, window class, title, box caption
