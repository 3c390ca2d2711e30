/*
 * Sets up the display tests' game folder, forwards their picture files into its SYSTEM folder and
 * makes a plain window.
 */
#include "display_fixture.h"

#include "platform/win32.h"

#include <gtest/gtest.h>

CTestGame::CTestGame() : CGameFolder("display"), System(Root + "/SYSTEM") {
    if (!Use()) ADD_FAILURE() << "BuildDataFolders";
}

void CTestGame::Write(const std::string& name, const std::vector<unsigned char>& bytes) {
    WriteFile(System + "/" + name, bytes);
}

// The leading :: matters: without it the call would find this member again and recurse without
// end.
void CTestGame::WriteMrl(const std::string& name, DWORD width, DWORD height, DWORD colour) {
    ::WriteMrl(System + "/" + name, width, height, colour);
}

void CTestGame::WriteBmp(const std::string& name, int width, int height,
                         DWORD (*colour)(int, int)) {
    ::WriteBmp(System + "/" + name, width, height, colour);
}

HWND CreatePlainTestWindow() {
    static bool registered = false;
    // A class name can be registered only once per process, so later calls skip this.
    if (!registered) {
        WNDCLASSEXA wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "BrivalteDisplayTest";
        if (!RegisterClassExA(&wc)) return nullptr;
        registered = true;
    }
    // 800 x 600 is the outer size, so the client area is smaller.
    return CreateWindowExA(0, "BrivalteDisplayTest", "Brivalte", WS_CAPTION | WS_SYSMENU, 0, 0, 800,
                           600, nullptr, nullptr, nullptr, nullptr);
}
