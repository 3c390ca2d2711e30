// The user32, advapi32, winmm and kernel32 subset the engine calls: windows
// and their message queue, message boxes, the registry, the named mutex, the
// multimedia timer, threads, events, critical sections, Sleep and local time.
// Built on SDL2 and POSIX (see platform/win32/README.md).
#pragma once

#include "platform/types.h"

#define WINAPI
#define CALLBACK

// ---------------------------------------------------------------------------
// Errors
constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_ALREADY_EXISTS = 183;
constexpr LONG ERROR_MORE_DATA = 234;

// The calling thread's last error (set by CreateMutexA, CreateWindowExA...).
DWORD GetLastError();
void SetLastError(DWORD error);

// ---------------------------------------------------------------------------
// Messages
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ENDSESSION = 0x0016;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_GETMINMAXINFO = 0x0024;
constexpr UINT WM_DISPLAYCHANGE = 0x007E;
constexpr UINT WM_NCPAINT = 0x0085;
constexpr UINT WM_NCMOUSEMOVE = 0x00A0;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_USER = 0x0400;

// WM_ACTIVATE's wParam; WM_SIZE's wParam.
constexpr WPARAM WA_INACTIVE = 0;
constexpr WPARAM WA_ACTIVE = 1;
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;

// WM_SYSCOMMAND's wParam (compared whole). The window layer sends
// SC_MINIMIZE when the window manager has minimised the window, SC_MAXIMIZE
// and SC_RESTORE when the desktop put a window into its full-screen state
// or took it out of it (a window manager's full-screen key), and
// DefWindowProcA turns Alt+F4 (WM_SYSKEYDOWN VK_F4) into SC_CLOSE and
// SC_CLOSE into WM_CLOSE, as Windows does.
constexpr WPARAM SC_SIZE = 0xF000;
constexpr WPARAM SC_MOVE = 0xF010;
constexpr WPARAM SC_MINIMIZE = 0xF020;
constexpr WPARAM SC_MAXIMIZE = 0xF030;
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_RESTORE = 0xF120;
constexpr WPARAM SC_SCREENSAVE = 0xF140;
constexpr WPARAM SC_MONITORPOWER = 0xF170;

// Mouse messages' wParam flags; WM_MOUSEWHEEL carries +-WHEEL_DELTA per notch
// in its high word.
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;
constexpr int WHEEL_DELTA = 120;
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))
#define GET_WHEEL_DELTA_WPARAM(wp) ((short)HIWORD(wp))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))

// Virtual-key codes of key messages (letters and digits are their ASCII
// capitals and digits).
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_PRIOR = 0x21;
constexpr int VK_NEXT = 0x22;
constexpr int VK_END = 0x23;
constexpr int VK_HOME = 0x24;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_DELETE = 0x2E;
constexpr int VK_F1 = 0x70;
constexpr int VK_F4 = 0x73;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
typedef MSG* LPMSG;

// PeekMessageA's remove flag.
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// Messages in the queue come from the window system (SDL events, converted
// on the calling thread, which must be the main thread) and from PostMessageA
// (any thread). A pending quit (PostQuitMessage) is returned as WM_QUIT once
// nothing else is queued. hwnd NULL and filters 0, 0 take every message.
BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlag);
// Blocks until a message arrives; returns 0 for WM_QUIT, else non-zero.
BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
// Key downs of Enter, Backspace, Tab and Escape also queue their WM_CHAR.
// Other characters arrive as WM_CHAR bytes from text input.
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window procedure at once (main thread only).
LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// WM_CLOSE destroys the window; everything else is left alone (0).
LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// ---------------------------------------------------------------------------
// Window classes and windows
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef WORD ATOM;

constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;

constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

struct WNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    void* hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
};

// Show commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass);
// The window's client area is width x height (the window manager draws the
// frame); it is an SDL window created for OpenGL, hidden until shown.
// WM_CREATE is sent before it returns. NULL (GetLastError set) when the
// class is unknown or SDL cannot make the window.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param);
// Sends WM_DESTROY, then destroys the SDL window.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int showCommand);
BOOL UpdateWindow(HWND hwnd);
// Marks the client area (or rect) as drawn. There are no paint messages on
// this platform, so nothing is ever pending; fails for a handle that is not a
// live window.
BOOL ValidateRect(HWND hwnd, const RECT* rect);
// Both names must match (NULL matches any); searches this process's windows
// and, when none matches and a running copy holds the single-instance lock of
// that title, answers a stand-in handle whose SetForegroundWindow asks that
// copy to raise its window.
HWND FindWindowA(LPCSTR className, LPCSTR windowName);
BOOL SetForegroundWindow(HWND hwnd);
HWND SetFocus(HWND hwnd);
// The client area is 800 x 600 (the picture's own coordinates).
BOOL GetClientRect(HWND hwnd, RECT* rect);

// ---------------------------------------------------------------------------
// Menus (platform/win32/menu.cpp). A window's menu bar is drawn by the layer
// in a strip of GetSystemMetrics(SM_CYMENU) rows at the top of the window,
// above the client area, while the window is not full screen; a pop-up opens
// below its title over the client area. Texts are code page 932 bytes with
// '&' before the mnemonic ("&&" is a plain '&'). The pop-up opens by a click
// on its title and by Alt with its mnemonic (DefWindowProcA turns the key
// into SC_KEYMENU); its items are chosen by a click, by the arrow keys and
// Enter, or by their mnemonic; Escape or a click elsewhere closes it. While
// it is open, the mouse and the keyboard belong to the menu. A chosen item
// that is not greyed arrives as WM_COMMAND (low word its id, high word 0);
// a greyed item does nothing.
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr WPARAM SC_KEYMENU = 0xF100;

HMENU CreateMenu();
HMENU CreatePopupMenu();
// id is the command id, or the pop-up's HMENU with MF_POPUP (the pop-up then
// belongs to this menu and goes with it).
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text);
// Also destroys its pop-ups; a menu attached to a window is detached first.
BOOL DestroyMenu(HMENU menu);
// Attaches the menu bar (NULL detaches it). The window keeps its size, so the
// client area shrinks or grows by the strip, as on Windows.
BOOL SetMenu(HWND hwnd, HMENU menu);
HMENU GetMenu(HWND hwnd);
// MF_BYCOMMAND (searched through the pop-ups too) or MF_BYPOSITION, with
// MF_ENABLED or MF_GRAYED; the item's previous state, or -1 when there is no
// such item.
int EnableMenuItem(HMENU menu, UINT item, UINT enable);
// The item's MF_* state flags, or 0xFFFFFFFF when there is no such item.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
int GetMenuItemCount(HMENU menu);
// Redraws the window's menu bar (the next present shows it).
BOOL DrawMenuBar(HWND hwnd);

// The outer rectangle of a window whose client area is *rect: the window
// manager draws frame and caption, so only the menu strip is added.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);

// Icons: CreateIcon with 32-bit pixels (BGRA, top row first) and a 1-bit
// AND mask (rows padded to 2 bytes; a set bit leaves the pixel clear). A
// window class's icon becomes the window's icon on the desktop.
HICON CreateIcon(HINSTANCE instance, int width, int height, BYTE planes, BYTE bitsPerPixel,
                 const BYTE* andBits, const BYTE* xorBits);
BOOL DestroyIcon(HICON icon);

// ---------------------------------------------------------------------------
// Keyboard state and accelerators. The key state is the one of the messages
// taken so far (as on Windows): a key down taken by PeekMessageA or
// GetMessageA marks the key down, its key up marks it up again.
typedef short SHORT;
// The top bit (the value is negative) while the key is down.
SHORT GetKeyState(int virtualKey);

constexpr BYTE FVIRTKEY = 0x01;
constexpr BYTE FNOINVERT = 0x02;
constexpr BYTE FSHIFT = 0x04;
constexpr BYTE FCONTROL = 0x08;
constexpr BYTE FALT = 0x10;
struct ACCEL {
    BYTE fVirt; // FVIRTKEY and the modifiers that must be held, exactly
    WORD key;   // virtual-key code
    WORD cmd;   // the WM_COMMAND id
};
HACCEL CreateAcceleratorTableA(const ACCEL* entries, int count);
BOOL DestroyAcceleratorTable(HACCEL table);
// For a key down (WM_KEYDOWN or WM_SYSKEYDOWN, repeats included) whose key
// and Shift, Ctrl and Alt state match an entry exactly: sends WM_COMMAND
// (low word the id, high word 1) to the window, drops the characters the key
// typed and returns 1; else 0.
int TranslateAcceleratorA(HWND hwnd, HACCEL table, const MSG* msg);

// The display counter of the system cursor, as on Windows: the cursor is
// shown while the counter is 0 or more. Starts at 0; returns the new count.
int ShowCursor(BOOL show);

// ---------------------------------------------------------------------------
// Message boxes. Text and caption are code page 932 bytes. The box is modal
// and blocks the calling thread (not the timer); it is also printed to
// standard error. With BRIVALTE_NO_DIALOGS=1 it only prints and answers as if
// the first button (OK / Yes) had been pressed.
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONHAND = MB_ICONERROR;
constexpr UINT MB_ICONSTOP = MB_ICONERROR;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONEXCLAMATION = MB_ICONWARNING;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// ---------------------------------------------------------------------------
// Registry: a registry-export text file at $BRIVALTE_REGISTRY, else
// $XDG_CONFIG_HOME/brivalte/registry.reg (~/.config by default). Every write
// replaces the file atomically. String values are stored as UTF-8 in the file
// and handed to the engine as code page 932.
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)0x80000001u)
typedef DWORD REGSAM;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

// Creates the key and its missing parents (sub path separated by '\').
LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                     REGSAM desired, void* security, HKEY* result, DWORD* disposition);
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, HKEY* result);
LONG RegCloseKey(HKEY key);
LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD size);
// size is in/out: the room of data, then the bytes the value holds. Data
// larger than the room fails with ERROR_MORE_DATA. data NULL asks the size.
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* size);

// ---------------------------------------------------------------------------
// Kernel objects
constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD QS_ALLINPUT = 0x04FF;

// The single-instance lock: a lock file named after the mutex in
// $XDG_RUNTIME_DIR (else /tmp), held with flock so the kernel releases it if
// the process dies. When another process holds it, the handle is still
// returned and GetLastError() is ERROR_ALREADY_EXISTS.
HANDLE CreateMutexA(void* security, BOOL initialOwner, LPCSTR name);
BOOL ReleaseMutex(HANDLE mutex);

// Events (manual or auto reset), usable from any thread.
HANDLE CreateEventA(void* security, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// Events and threads (signalled when the thread has ended).
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Waits for one of the events, or (with a wake mask) for a queued message of
// this thread: then WAIT_OBJECT_0 + count.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                DWORD milliseconds, DWORD wakeMask);

typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID);
HANDLE CreateThread(void* security, std::size_t stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD flags, DWORD* threadId);
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
// Closes any handle of this header. Closing a thread handle joins the thread
// (waits for its end), so no thread outlives its handle.
BOOL CloseHandle(HANDLE handle);

// Recursive critical sections.
struct CRITICAL_SECTION {
    void* Impl;
};
void InitializeCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);

void Sleep(DWORD milliseconds);
// Milliseconds since an arbitrary start (monotonic).
DWORD GetTickCount();

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
void GetLocalTime(SYSTEMTIME* time);

// ---------------------------------------------------------------------------
// The process (platform/win32/process_start.cpp). Called first thing in the
// program's entry, before anything writes a file: from then on a write past
// the file-size limit fails with EFBIG instead of ending the process with
// SIGXFSZ.
void PreparePlatformProcess();

// ---------------------------------------------------------------------------
// Version, memory and processor information (platform/win32/system_info.cpp).
// The version answers as a platform the engine does not know (id 3) with the
// kernel's release numbers; the memory figures saturate at 4 GB - 1 in their
// 32-bit fields, as on a 32-bit Windows.
constexpr DWORD VER_PLATFORM_UNIX_KERNEL = 3;
struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize; // 148: the caller's structure size
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
};
// FALSE when the size field is not the structure's.
BOOL GetVersionExA(OSVERSIONINFOA* info);

struct MEMORYSTATUS {
    DWORD dwLength;
    DWORD dwMemoryLoad; // percent in use
    DWORD dwTotalPhys;
    DWORD dwAvailPhys;
    DWORD dwTotalPageFile;
    DWORD dwAvailPageFile;
    DWORD dwTotalVirtual;
    DWORD dwAvailVirtual;
};
void GlobalMemoryStatus(MEMORYSTATUS* status);

constexpr WORD PROCESSOR_ARCHITECTURE_INTEL = 0;
constexpr WORD PROCESSOR_ARCHITECTURE_ARM = 5;
constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;
constexpr WORD PROCESSOR_ARCHITECTURE_ARM64 = 12;
constexpr WORD PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF;
struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    DWORD dwNumberOfProcessors;
    WORD wProcessorLevel;    // the family on x86
    WORD wProcessorRevision; // model and stepping on x86
};
// An x86 processor, 32- or 64-bit, reports PROCESSOR_ARCHITECTURE_INTEL, as a
// 32-bit program sees it on Windows.
void GetSystemInfo(SYSTEM_INFO* info);

// The processor identification instruction: EAX, EBX, ECX and EDX of the
// leaf. 0 (all four zero) on a processor without it.
int CpuId(unsigned leaf, unsigned registers[4]);

// ---------------------------------------------------------------------------
// Multimedia timer
typedef UINT MMRESULT;
constexpr MMRESULT TIMERR_NOERROR = 0;
constexpr MMRESULT TIMERR_NOCANDO = 97;
constexpr UINT TIME_ONESHOT = 0x0000;
constexpr UINT TIME_PERIODIC = 0x0001;
struct TIMECAPS {
    UINT wPeriodMin;
    UINT wPeriodMax;
};
typedef void(CALLBACK* LPTIMECALLBACK)(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR dw1,
                                       DWORD_PTR dw2);

MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT size);
MMRESULT timeBeginPeriod(UINT period);
MMRESULT timeEndPeriod(UINT period);
// Periodic timers run their callback on a thread of their own against
// absolute monotonic deadlines; a thread that falls behind skips ahead rather
// than bursting. Returns the timer id, 0 on failure.
MMRESULT timeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user,
                      UINT flags);
// Stops the timer and joins its thread (a callback under way finishes first).
// From inside the timer's own callback it cannot join and fails with
// TIMERR_NOCANDO.
MMRESULT timeKillEvent(UINT timerId);

// ---------------------------------------------------------------------------
// The engine's pseudo-random generator, with the Windows C library's range
// 0 to 32767 (glibc's rand is not). Named apart from <cstdlib>'s rand and
// srand so nothing is shadowed.
constexpr int ENGINE_RAND_MAX = 32767;
int EngineRand();
void EngineSrand(unsigned seed);

// ---------------------------------------------------------------------------
// Window placement (platform/win32/window_placement.cpp). The window manager
// draws frame and caption outside the window, so their metrics are 0 and a
// window's rectangle is its client area on the screen, with the menu strip
// above it when the window has a menu. A full-screen window
// keeps its windowed rectangle; moves asked for meanwhile are not applied.
// Window managers may place a window elsewhere than asked.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CYMENU = 15;
constexpr int SM_CXSIZEFRAME = 32;
constexpr int SM_CYSIZEFRAME = 33;
// The desktop's size for SM_CXSCREEN / SM_CYSCREEN; the menu strip's height
// for SM_CYMENU; 0 for the frame and caption metrics and any other index.
int GetSystemMetrics(int index);

constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOACTIVATE = 0x0010;
BOOL GetWindowRect(HWND hwnd, RECT* rect);
// The insert-after window is ignored (the Z order is left as it is).
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);

// WM_GETMINMAXINFO's record.
struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};
