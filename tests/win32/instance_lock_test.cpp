// The named single-instance mutex: one holder at a time across processes,
// released by the kernel when the holder dies, and the raise request a
// second copy sends to the first.
#include "platform/win32.h"
#include "platform/win32/window_internal.h"
#include "tests/win32/test_folder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

class Win32InstanceLockTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("XDG_RUNTIME_DIR", Folder.Path.c_str(), 1); }
    TestFolder Folder;
};

// Runs body in a child process and returns its exit status.
template <typename Body> int InChild(Body body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST_F(Win32InstanceLockTest, OneHolderAtATime) {
    HANDLE first = CreateMutexA(nullptr, FALSE, "Brivalte");
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
    HANDLE second = CreateMutexA(nullptr, FALSE, "Brivalte");
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
    EXPECT_EQ(1, InChild([] {
                  HANDLE other = CreateMutexA(nullptr, FALSE, "Brivalte");
                  return other && GetLastError() == ERROR_ALREADY_EXISTS ? 1 : 0;
              }))
        << "another process sees it too";
    HANDLE different = CreateMutexA(nullptr, FALSE, "Other");
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError()) << "names are separate";
    CloseHandle(different);
    CloseHandle(second);
    CloseHandle(first);
    HANDLE again = CreateMutexA(nullptr, FALSE, "Brivalte");
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError()) << "closing released it";
    CloseHandle(again);
}

TEST_F(Win32InstanceLockTest, AHolderThatDiesReleasesIt) {
    EXPECT_EQ(0, InChild([] {
                  CreateMutexA(nullptr, FALSE, "Brivalte");
                  return GetLastError() == ERROR_SUCCESS ? 0 : 1; // ends without closing
              }));
    HANDLE lock = CreateMutexA(nullptr, FALSE, "Brivalte");
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
    CloseHandle(lock);
}

TEST_F(Win32InstanceLockTest, ASecondCopyAsksTheFirstToRaiseItsWindow) {
    HANDLE lock = CreateMutexA(nullptr, FALSE, "Brivalte");
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
    int before = PlatformRaiseRequestCount();
    EXPECT_EQ(nullptr, FindWindowA("Brivalte", "Brivalte")) << "the holder is this process";
    EXPECT_EQ(0, InChild([] {
                  HWND first = FindWindowA("Brivalte", "Brivalte");
                  if (!first) return 1;
                  return SetForegroundWindow(first) ? 0 : 2;
              }));
    // The pump answers the request (it looks at the socket every 50 ms).
    MSG msg;
    for (int i = 0; i < 500 && PlatformRaiseRequestCount() == before; ++i) {
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
        if (PlatformRaiseRequestCount() == before) Sleep(10);
    }
    EXPECT_EQ(before + 1, PlatformRaiseRequestCount());
    CloseHandle(lock);
    EXPECT_EQ(1, InChild([] { return FindWindowA("Brivalte", "Brivalte") ? 0 : 1; }))
        << "no copy runs any more";
}

} // namespace
