// The named single-instance mutex: one holder at a time across processes,
// released by the kernel when the holder dies, and the raise request a
// second copy sends to the first, and the private folder it uses without
// XDG_RUNTIME_DIR.
#include "platform/win32.h"
#include "platform/win32/kernel_internal.h"
#include "platform/win32/window_internal.h"
#include "tests/win32/test_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include <sys/stat.h>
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

// A request that comes while the first copy's window waits for messages is
// answered within that wait: the wait watches the request socket too.
TEST_F(Win32InstanceLockTest, ARequestDuringAWaitForMessagesIsAnsweredInIt) {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "Waiting";
    ASSERT_NE(0, RegisterClassExA(&windowClass));
    HWND window = CreateWindowExA(0, "Waiting", "Waiting", 0, CW_USEDEFAULT, 0, 320, 240, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    HANDLE lock = CreateMutexA(nullptr, FALSE, "Brivalte");
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    const int before = PlatformRaiseRequestCount();
    std::thread second([] { EXPECT_EQ(1, SendRaiseRequest("Brivalte")); });
    // Only waits for messages, however long the machine takes to deliver.
    for (int i = 0; i < 100 && PlatformRaiseRequestCount() == before; ++i) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    second.join();
    EXPECT_EQ(before + 1, PlatformRaiseRequestCount());
    CloseHandle(lock);
    DestroyWindow(window);
}

// Without XDG_RUNTIME_DIR the lock lives in a folder of the user's own in
// the temporary folder, mode 0700; a folder there that another user could
// have made or can reach is refused, and so is a link in place of the lock.
class Win32InstanceLockTempTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("XDG_RUNTIME_DIR");
        setenv("TMPDIR", Folder.Path.c_str(), 1);
        Private = Folder.File("brivalte-" + std::to_string(geteuid()));
    }
    void TearDown() override { unsetenv("TMPDIR"); }
    TestFolder Folder;
    std::string Private;
};

TEST_F(Win32InstanceLockTempTest, MakesAPrivateFolderAndLocksInIt) {
    HANDLE first = CreateMutexA(nullptr, FALSE, "Brivalte");
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
    struct stat st = {};
    ASSERT_EQ(0, lstat(Private.c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(0700u, st.st_mode & 07777);
    EXPECT_EQ(0, access((Private + "/brivalte-Brivalte.lock").c_str(), F_OK));
    EXPECT_EQ(1, InChild([] {
                  HANDLE other = CreateMutexA(nullptr, FALSE, "Brivalte");
                  return other && GetLastError() == ERROR_ALREADY_EXISTS ? 1 : 0;
              }));
    CloseHandle(first);
}

TEST_F(Win32InstanceLockTempTest, RefusesAFolderOrLockThatIsNotPrivate) {
    std::string elsewhere = Folder.File("elsewhere");
    ASSERT_EQ(0, mkdir(elsewhere.c_str(), 0700));
    struct Case {
        const char* What;
        void (*Make)(const std::string& folder, const std::string& elsewhere);
    };
    const Case cases[] = {
        {"a folder others may enter",
         [](const std::string& f, const std::string&) {
             mkdir(f.c_str(), 0700);
             chmod(f.c_str(), 0755);
         }},
        {"a link to a folder",
         [](const std::string& f, const std::string& e) {
             ASSERT_EQ(0, symlink(e.c_str(), f.c_str()));
         }},
        {"a file", [](const std::string& f, const std::string&) { WriteWholeFile(f, "x"); }},
        {"a link in place of the lock file",
         [](const std::string& f, const std::string& e) {
             mkdir(f.c_str(), 0700);
             ASSERT_EQ(0,
                       symlink((e + "/target").c_str(), (f + "/brivalte-Brivalte.lock").c_str()));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        std::filesystem::remove_all(Private);
        c.Make(Private, elsewhere);
        testing::internal::CaptureStderr();
        HANDLE lock = CreateMutexA(nullptr, FALSE, "Brivalte");
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(nullptr, lock);
        EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
        EXPECT_NE(0, access((elsewhere + "/target").c_str(), F_OK))
            << "nothing made through a link";
        if (lock) CloseHandle(lock);
    }
    // Another user's folder (only root can make one to try).
    if (geteuid() == 0) {
        std::filesystem::remove_all(Private);
        ASSERT_EQ(0, mkdir(Private.c_str(), 0700));
        ASSERT_EQ(0, chown(Private.c_str(), 65534, 65534));
        testing::internal::CaptureStderr();
        EXPECT_EQ(nullptr, CreateMutexA(nullptr, FALSE, "Brivalte"));
        testing::internal::GetCapturedStderr();
    }
}

} // namespace
