// Message boxes: a modal SDL message box owned by the window, also printed to
// standard error. With BRIVALTE_NO_DIALOGS=1 nothing blocks: the box is only
// printed and answered with its first button. With BRIVALTE_DIALOG_LOG set
// to a file name, every box is also appended there with its raw code page
// 932 bytes: caption 0x1F text 0x1F type (hex) 0x1E, for scripted runs.
#include "platform/win32/cp932_text.h"
#include "platform/win32/window_internal.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void AppendToLog(LPCSTR text, LPCSTR caption, UINT type) {
    const char* path = std::getenv("BRIVALTE_DIALOG_LOG");
    if (!path || !*path) return;
    FILE* log = std::fopen(path, "ab");
    if (!log) return;
    std::fprintf(log, "%s\x1F%s\x1F%x\x1E", caption, text, type);
    std::fclose(log);
}

} // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    // A NULL caption is the system's default caption.
    if (!caption) caption = "Error";
    if (!text) text = "";
    std::string utf8Text = Cp932ToUtf8Lenient(text);
    std::string utf8Caption = Cp932ToUtf8Lenient(caption);
    std::fprintf(stderr, "[%s] %s\n", utf8Caption.c_str(), utf8Text.c_str());
    AppendToLog(text, caption, type);

    UINT buttons = type & 0x0F;
    int first = buttons == MB_YESNO ? IDYES : IDOK;
    const char* quiet = std::getenv("BRIVALTE_NO_DIALOGS");
    if (quiet && std::strcmp(quiet, "1") == 0) return first;

    SDL_MessageBoxButtonData data[2];
    int count = 1;
    if (buttons == MB_YESNO) {
        data[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES,
                   "\xE3\x81\xAF\xE3\x81\x84"}; // はい
        data[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDNO,
                   "\xE3\x81\x84\xE3\x81\x84\xE3\x81\x88"}; // いいえ
        count = 2;
    } else if (buttons == MB_OKCANCEL) {
        data[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDOK, "OK"};
        data[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL,
                   "\xE3\x82\xAD\xE3\x83\xA3\xE3\x83\xB3\xE3\x82\xBB\xE3\x83\xAB"}; // キャンセル
        count = 2;
    } else {
        data[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT |
                       SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                   IDOK, "OK"};
    }
    UINT icon = type & 0xF0;
    Uint32 flags = icon == MB_ICONERROR     ? SDL_MESSAGEBOX_ERROR
                   : icon == MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING
                                            : SDL_MESSAGEBOX_INFORMATION;
    SDL_MessageBoxData box{
        flags,  PlatformSdlWindow(owner), utf8Caption.c_str(), utf8Text.c_str(), count, data,
        nullptr};
    int pressed = 0;
    if (SDL_ShowMessageBox(&box, &pressed) != 0) return 0; // no display: as a failed box
    if (pressed < 0) return buttons == MB_OK ? IDOK : data[count - 1].buttonid;
    return pressed;
}
