// Start-up, settings and shutdown.
#include "shell/startup.h"

#include "input/menu_command.h"
#include "movie/movie_mode.h"
#include "platform/gdi.h"
#include "platform/shared_int.h"
#include "resources/program_resources.h"
#include "save/save_load.h"
#include "save/save_slots.h"
#include "save/save_writer.h"
#include "screens/screen_stack.h"
#include "script/cg_table.h"
#include "script/interpreter.h"
#include "script/jumps.h"
#include "script/script_state.h"
#include "shell/data_folders.h"
#include "shell/frame_driver.h"
#include "shell/main_window.h"
#include "shell/system_textures.h"
#include "sound/sound_system.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

SettingsState Settings;
HWND MainWindow;
HMENU MainMenu;
HACCEL MainAccelerators;
HINSTANCE MainInstance;
UINT TickTimerId;
HKEY SettingsRootKey;

const char ApplicationName[] = "Brivalte";
// 既に起動しています
const char AlreadyRunningText[] =
    "\x8A\xF9\x82\xC9\x8BN\x93\xAE\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB7";
// インストールされていません\n\nインストールしてから実行してください
const char NotInstalledText[] =
    "\x83"
    "C\x83\x93\x83X\x83g\x81[\x83\x8B\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1\n\n"
    "\x83"
    "C\x83\x93\x83X\x83g\x81[\x83\x8B\x82\xB5\x82\xC4\x82\xA9\x82\xE7\x8E\xC0\x8Ds\x82\xB5\x82"
    "\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2";
// DirectDrawの初期化に失敗しました。
const char DisplayFailureText[] = "DirectDraw\x82\xCC\x8F\x89\x8A\xFA\x89\xBB\x82\xC9\x8E\xB8\x94s"
                                  "\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81"
                                  "B";

namespace {

constexpr int RootSize = 260;
constexpr int RegistryPathSize = 260; // 259 characters and a terminator

void CopyTerminated(char* buffer, int size, const char* text) {
    if (size <= 0) return;
    std::snprintf(buffer, static_cast<size_t>(size), "%s", text);
}

// Makes and drops one font of the UI face on a worker thread. The GDI layer
// looks a face up once per process (fontconfig's configuration and a match,
// about 10 ms), so the main window's fonts, made after the window, find it
// done: the lookup runs while the window comes up instead.
std::thread LookUpUiFaceAhead() {
    return std::thread([] {
        HFONT font = CreateFontA(-16, 0, 0, 0, FW_MEDIUM, 0, 0, 0, SHIFTJIS_CHARSET,
                                 OUT_DEFAULT_PRECIS, CLIP_CHARACTER_PRECIS, ANTIALIASED_QUALITY,
                                 DEFAULT_PITCH | FF_DONTCARE, UiFontFace);
        if (font) DeleteObject(font);
    });
}

} // namespace

// ---------------------------------------------------------------------------
// Registry helpers

HKEY CreateRegKey(const char* path, HKEY parent) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    char keyClass[1] = {'\0'};
    if (RegCreateKeyExA(parent, path, 0, keyClass, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &key, &disposition) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

int SetDwordValue(const char* name, int value, HKEY key) {
    DWORD data = static_cast<DWORD>(value);
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), 4) ==
           ERROR_SUCCESS;
}

int QueryDwordValue(const char* name, int* value, HKEY key) {
    DWORD data = 0;
    DWORD size = 4;
    DWORD type = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) !=
        ERROR_SUCCESS)
        return 0;
    *value = static_cast<int>(data);
    return 1;
}

int QueryStringValue(const char* name, char* buffer, int size, HKEY key) {
    if (size <= 0) return 0;
    DWORD room = static_cast<DWORD>(size);
    DWORD type = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &room) !=
        ERROR_SUCCESS)
        return 0;
    // A value stored without its terminator that fills the whole buffer
    // would leave it unterminated: that does not fit.
    if (room == 0 || buffer[room - 1] != '\0') {
        if (room >= static_cast<DWORD>(size)) return 0;
        buffer[room] = '\0';
    }
    return 1;
}

HKEY OpenUserSettingsRoot(const char* subpath) {
    if (SettingsRootKey) RegCloseKey(SettingsRootKey);
    SettingsRootKey = nullptr;
    char path[RegistryPathSize];
    int length = std::snprintf(path, sizeof path, "Software\\%s", subpath);
    if (length < 0 || length >= RegistryPathSize) return nullptr;
    SettingsRootKey = CreateRegKey(path, HKEY_CURRENT_USER);
    return SettingsRootKey;
}

int ReadDwordSetting(const char* subkey, const char* name, int defaultValue) {
    if (!SettingsRootKey) return defaultValue;
    HKEY key = CreateRegKey(subkey, SettingsRootKey);
    if (!key) return defaultValue;
    int value = 0;
    if (!QueryDwordValue(name, &value, key)) value = defaultValue;
    RegCloseKey(key);
    return value;
}

int WriteDwordSetting(const char* subkey, const char* name, int value) {
    if (!SettingsRootKey) return 0;
    HKEY key = CreateRegKey(subkey, SettingsRootKey);
    if (!key) return 0;
    int written = SetDwordValue(name, value, key);
    RegCloseKey(key);
    return written;
}

void ReadStringSetting(const char* subkey, const char* name, const char* defaultValue, char* buffer,
                       int size) {
    HKEY key = SettingsRootKey ? CreateRegKey(subkey, SettingsRootKey) : nullptr;
    int read = key && QueryStringValue(name, buffer, size, key);
    if (key) RegCloseKey(key);
    if (!read) CopyTerminated(buffer, size, defaultValue);
}

// ---------------------------------------------------------------------------
// Configuration

namespace {

// A speed or a volume: 0-100.
int ReadPercentSetting(const char* name, int defaultValue) {
    int value = ReadDwordSetting("Brivalte", name, defaultValue);
    return value < 0 ? 0 : value > 100 ? 100 : value;
}

// A mode: any non-zero value is the mode switched on (1).
int ReadSwitchSetting(const char* name, int defaultValue) {
    return ReadDwordSetting("Brivalte", name, defaultValue) != 0 ? 1 : 0;
}

} // namespace

int LoadConfiguration() {
    CopyTerminated(Script.StartScriptName, StartScriptNameSize, "Env");

    // A hand-edited file may hold anything: each value is brought into its
    // range as it is read, so that no reveal, delay, volume or slider sees a
    // value outside it.
    OpenUserSettingsRoot("Kesto\\");
    Settings.AutoSpeed = ReadPercentSetting("AutoSpeed", 25);
    Settings.TextSpeed = ReadPercentSetting("TextSpeed", 48);
    Settings.AlwaysTCM = ReadSwitchSetting("AlwaysTCM", 0);
    Settings.BGMVol = ReadPercentSetting("BGMVol", 75);
    Settings.SEVol = ReadPercentSetting("SEVol", 75);
    Settings.MovieVol = ReadPercentSetting("MovieVol", 75);
    Settings.VoiceVol = ReadPercentSetting("VoiceVol", 75);
    Settings.ScreenMode = ReadSwitchSetting("ScreenMode", 0);

    OpenUserSettingsRoot("Kesto\\Brivalte\\");
    char root[RootSize];
    ReadStringSetting("Install", "Root", ";", root, RootSize);

    // An empty root names no folder (not the file system's root), and a root
    // too long for its folders cannot be an installation either.
    if (root[0] == ';' || root[0] == '\0' || !BuildDataFolders(root)) {
        MessageBoxA(nullptr, NotInstalledText, ApplicationName, MB_OK | MB_ICONERROR);
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Start-up and shutdown

void StopTickTimer() {
    if (TickTimerId) timeKillEvent(TickTimerId);
    TickTimerId = 0;
}

namespace {

// Releases what exists, in order: the display objects, the music stream, the
// sound system (each joins here as it is built), then the script buffer.
void Shutdown() {
    StopTickTimer();
    // The save files on their way land (a failure still gets its box).
    StopSaveWriter();
    FinishSystemImageDecode();
    ReleaseGraphics();
    ReleaseDeviceObjects();
    // The music worker is joined, then the music stream and the sound system go.
    ShutdownSound();
    std::free(Script.Buffer);
    Script.Buffer = nullptr;
    Script.Length = 0;
    if (SettingsRootKey) RegCloseKey(SettingsRootKey);
    SettingsRootKey = nullptr;
}

} // namespace

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    // 1. One copy at a time.
    HANDLE instanceLock = CreateMutexA(nullptr, FALSE, ApplicationName);
    if (instanceLock && GetLastError() == ERROR_ALREADY_EXISTS) {
        MessageBoxA(nullptr, AlreadyRunningText, ApplicationName, MB_OK | MB_ICONERROR);
        if (HWND other = FindWindowA(ApplicationName, ApplicationName)) SetForegroundWindow(other);
        CloseHandle(instanceLock);
        return 0;
    }

    // 2-3. Settings, installation folder, system file names.
    if (!LoadConfiguration()) {
        if (SettingsRootKey) RegCloseKey(SettingsRootKey);
        SettingsRootKey = nullptr;
        if (instanceLock) CloseHandle(instanceLock);
        return 0;
    }
    CopyTerminated(SystemFileName, SystemNameSize, "System");
    CopyTerminated(FrameImageName, SystemNameSize, "Frame");
    MainInstance = instance;
    // The desktop is reached first, while this is the only thread: reaching
    // it may fork a helper (the session bus's autolaunch, on a desktop that
    // has none), and a child forked while workers hold the allocator's or a
    // library's locks can wait on them for ever, and its parent with it.
    GetSystemMetrics(SM_CXSCREEN);
    // The system images decode on a worker while the window, the fonts, the
    // saves and the device come up; the display's initialisation takes them.
    StartSystemImageDecode();
    std::thread faceLookup = LookUpUiFaceAhead();

    // 4. The main window and the graphics objects that live for the run.
    const int windowMade = CreateMainWindow(instance, showCommand);
    faceLookup.join();
    if (!windowMade) {
        FinishSystemImageDecode();
        ReleaseGraphics();
        ReleaseDeviceObjects();
        if (SettingsRootKey) RegCloseKey(SettingsRootKey);
        SettingsRootKey = nullptr;
        if (instanceLock) CloseHandle(instanceLock);
        return 0;
    }
    // 5. The gallery and the replay list hold nothing the script has not
    // defined since this start.
    ResetDefinitionTables();
    // 6. The system data and the directory of the save slots.
    LoadSaveFile(0);
    ScanSaveSlots();

    // 7. No event script, no movie.
    EventScriptTable[0].Present = 0;
    EventScriptTable[0].ScriptName[0] = '\0';
    EventScriptTable[0].Label[0] = '\0';
    MovieMode = 0;

    // 8-9. The boot program runs the start script from its beginning; every
    // later return to the title runs "Start" at its label "Logo".
    ResetInterpreter(1);
    CopyTerminated(Script.StartScriptName, StartScriptNameSize, "Start");

    // 10. The display; a failure shows DisplayFailureText with the reason as
    // caption and goes to the shutdown with exit code 0.
    if (const char* reason = InitDisplay(Settings.ScreenMode)) {
        MessageBoxA(MainWindow, DisplayFailureText, reason, MB_OK | MB_ICONERROR);
        if (instanceLock) CloseHandle(instanceLock);
        Shutdown();
        return 0;
    }
    // 11. The menu and the accelerators (kept for the process; a second start
    // in the same process reuses them). A windowed window gets its menu bar
    // here: the display initialisation above ran before the menu existed,
    // and the window is already sized for the bar.
    if (!MainMenu) MainMenu = LoadMainMenu();
    if (Settings.ScreenMode && MainWindow && MainMenu) SetMenu(MainWindow, MainMenu);
    if (!MainAccelerators) MainAccelerators = LoadMainAccelerators();

    // 12. DirectSound, on the main window (without one there is nothing to
    // start it on). A failure has shown its own box and ends the program.
    if (MainWindow && InitSound(MainWindow)) {
        if (instanceLock) CloseHandle(instanceLock);
        return 0;
    }

    // 13. The finest timer resolution.
    TIMECAPS caps{};
    UINT period = 0;
    if (timeGetDevCaps(&caps, sizeof caps) == TIMERR_NOERROR &&
        timeBeginPeriod(caps.wPeriodMin) == TIMERR_NOERROR)
        period = caps.wPeriodMin;

    // 14-15. The script may run (its system data writes land behind it);
    // the 10 ms tick starts.
    StartSaveWriter();
    ResetRetryCount = 0;
    Script.WaitState = WaitNone;
    TickTimerId = timeSetEvent(10, 1, TickTimerCallback, 0, TIME_PERIODIC);
    SharedStore(AppActive, 1);

    // 16. The message loop runs while there is a window to take messages.
    int exitCode = 0;
    if (MainWindow)
        exitCode = MessageLoop(1);
    else
        std::fprintf(stderr, "brivalte: there is no main window to run; ending after start-up\n");
    // Settings set on a configuration screen that was never left (the window
    // closed during its closing animation, a signal) are kept all the same.
    WriteConfigSettingsAtExit();
    StopTickTimer();
    if (instanceLock) CloseHandle(instanceLock);
    if (period) timeEndPeriod(period);

    // 17.
    Shutdown();
    return exitCode;
}
