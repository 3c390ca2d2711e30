// Events, threads, critical sections, the last error, Sleep and local time.
#include "platform/win32/kernel_internal.h"

#include "platform/shared_int.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <thread>

namespace {

// The eventfd that ends a wait for messages blocked on the window system's
// connection (-1 until it is made, or when it cannot be), and the count of
// such waits under way: shared integers, which a notifier on another thread
// or a signal handler reads.
int WakeFd = -1;
int ConnectionWaiters = 0;

// Makes the eventfd once.
int MessageWakeFd() {
    static const int fd = [] {
        const int made = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        SharedStore(WakeFd, made);
        return made;
    }();
    return fd;
}

// The longest a wait for messages blocks on the main thread before the pump
// runs again, whatever ends it: the window system's events, the engine's own
// messages and signals, a raise request and the Ctrl key's repeats all end it
// as soon as they come.
constexpr int LongestMessageWait = 250;

thread_local DWORD LastError = 0;

struct EventObject : KernelObject {
    bool ManualReset;
    bool Signalled;
    EventObject(bool manual, bool initial)
        : KernelObject(KernelKind::Event), ManualReset(manual), Signalled(initial) {}
};

struct ThreadObject : KernelObject {
    std::thread Thread;
    bool Finished = false; // under KernelWaitLock
    DWORD ExitCode = 0;
    ThreadObject() : KernelObject(KernelKind::Thread) {}
};

// Whether the object is signalled; takes an auto-reset event's signal.
// Called with KernelWaitLock held.
bool TakeSignal(KernelObject* object) {
    if (object->Kind == KernelKind::Event) {
        auto* event = static_cast<EventObject*>(object);
        if (!event->Signalled) return false;
        if (!event->ManualReset) event->Signalled = false;
        return true;
    }
    if (object->Kind == KernelKind::Thread) return static_cast<ThreadObject*>(object)->Finished;
    return false;
}

bool Waitable(HANDLE handle) {
    if (!handle) return false;
    auto kind = static_cast<KernelObject*>(handle)->Kind;
    return kind == KernelKind::Event || kind == KernelKind::Thread;
}

} // namespace

std::mutex& KernelWaitLock() {
    static std::mutex lock;
    return lock;
}

std::condition_variable& KernelWaitCondition() {
    static std::condition_variable condition;
    return condition;
}

void KernelPrepareMessageWake() {
    MessageWakeFd();
}

void KernelWakeMessageWait() {
    const int fd = SharedLoad(WakeFd);
    if (fd < 0) return;
    const std::uint64_t one = 1;
    ssize_t written = write(fd, &one, sizeof one);
    (void)written; // a full counter wakes the wait as well
}

void KernelNotifyAll() {
    KernelWaitCondition().notify_all();
    if (SharedLoad(ConnectionWaiters) > 0) KernelWakeMessageWait();
}

DWORD GetLastError() {
    return LastError;
}
void SetLastError(DWORD error) {
    LastError = error;
}

HANDLE CreateEventA(void*, BOOL manualReset, BOOL initialState, LPCSTR name) {
    if (name) { // named events are not used by the engine
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return new EventObject(manualReset != 0, initialState != 0);
}

static EventObject* AsEvent(HANDLE handle) {
    if (!handle || static_cast<KernelObject*>(handle)->Kind != KernelKind::Event) return nullptr;
    return static_cast<EventObject*>(static_cast<KernelObject*>(handle));
}

BOOL SetEvent(HANDLE handle) {
    EventObject* event = AsEvent(handle);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> guard(KernelWaitLock());
        event->Signalled = true;
    }
    KernelNotifyAll();
    return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
    EventObject* event = AsEvent(handle);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(KernelWaitLock());
    event->Signalled = false;
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return MsgWaitForMultipleObjects(1, &handle, FALSE, milliseconds, 0);
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                DWORD milliseconds, DWORD wakeMask) {
    if (waitAll || count > 64 || (count && !handles)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    for (DWORD i = 0; i < count; ++i)
        if (!Waitable(handles[i])) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock<std::mutex> lock(KernelWaitLock());
    for (;;) {
        for (DWORD i = 0; i < count; ++i)
            if (TakeSignal(static_cast<KernelObject*>(handles[i]))) return WAIT_OBJECT_0 + i;
        if (wakeMask) {
            lock.unlock();
            int waiting = MessagesWaiting();
            lock.lock();
            if (waiting) return WAIT_OBJECT_0 + count;
        }
        if (milliseconds == 0) return WAIT_TIMEOUT;
        auto now = std::chrono::steady_clock::now();
        if (milliseconds != INFINITE && now >= deadline) return WAIT_TIMEOUT;
        if (!wakeMask && milliseconds == INFINITE) {
            KernelWaitCondition().wait(lock);
            continue;
        }
        if (wakeMask && MessageWakeFd() >= 0) {
            // Window-system input does not notify the condition: the wait
            // blocks in a poll (of the window system's connection, when
            // there is one, and of the raise requests), and the notifiers
            // of the condition (and the end signals) wake it through the
            // eventfd. A notifier that comes after the count went up writes
            // to it; a signal or a message that came before is seen by the
            // looks that follow.
            int blockFor = LongestMessageWait;
            if (milliseconds != INFINITE) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
                if (left < blockFor) blockFor = static_cast<int>(left);
            }
            SharedAdd(ConnectionWaiters, 1);
            // A signal that came while the lock was let go for the look at
            // the messages notified nobody: it is taken here.
            for (DWORD i = 0; i < count; ++i)
                if (TakeSignal(static_cast<KernelObject*>(handles[i]))) {
                    SharedAdd(ConnectionWaiters, -1);
                    return WAIT_OBJECT_0 + i;
                }
            lock.unlock();
            bool waited = MessagesQueued() != 0;
            const int came = waited ? 1 : WaitForWindowInput(SharedLoad(WakeFd), blockFor);
            if (!waited && came > 0) {
                std::uint64_t count = 0;
                while (read(SharedLoad(WakeFd), &count, sizeof count) > 0) {
                }
            }
            if (came >= 0) waited = true;
            lock.lock();
            SharedAdd(ConnectionWaiters, -1);
            // A wait that ran to its end with nothing come (no input, no
            // notifier) ends there, without another look at the window
            // system's events: the caller's next look makes it (a frame
            // waiting for its time ends this way at every frame).
            if (!came && milliseconds != INFINITE && std::chrono::steady_clock::now() >= deadline) {
                for (DWORD i = 0; i < count; ++i)
                    if (TakeSignal(static_cast<KernelObject*>(handles[i])))
                        return WAIT_OBJECT_0 + i;
                return WAIT_TIMEOUT;
            }
            if (waited) continue;
        }
        // Off the main thread, which alone pumps, a wait for messages looks
        // again every few milliseconds.
        auto until = deadline;
        if (wakeMask && (milliseconds == INFINITE || now + std::chrono::milliseconds(5) < deadline))
            until = now + std::chrono::milliseconds(5);
        KernelWaitCondition().wait_until(lock, until);
    }
}

HANDLE CreateThread(void*, std::size_t, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                    DWORD* threadId) {
    if (!start || flags != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    static std::atomic<DWORD> nextId{1};
    auto* object = new ThreadObject();
    DWORD id = nextId.fetch_add(1);
    object->Thread = std::thread([object, start, parameter] {
        DWORD code = start(parameter);
        {
            std::lock_guard<std::mutex> guard(KernelWaitLock());
            object->ExitCode = code;
            object->Finished = true;
        }
        KernelNotifyAll();
    });
    if (threadId) *threadId = id;
    SetLastError(ERROR_SUCCESS);
    return object;
}

constexpr DWORD STILL_ACTIVE = 259;

BOOL GetExitCodeThread(HANDLE handle, DWORD* exitCode) {
    if (!handle || static_cast<KernelObject*>(handle)->Kind != KernelKind::Thread || !exitCode) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto* object = static_cast<ThreadObject*>(static_cast<KernelObject*>(handle));
    std::lock_guard<std::mutex> guard(KernelWaitLock());
    *exitCode = object->Finished ? object->ExitCode : STILL_ACTIVE;
    return TRUE;
}

// The mutex module closes its own handles.
BOOL CloseInstanceMutex(KernelObject* object);

BOOL CloseHandle(HANDLE handle) {
    if (!handle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto* object = static_cast<KernelObject*>(handle);
    switch (object->Kind) {
    case KernelKind::Event:
        delete object;
        return TRUE;
    case KernelKind::Thread: {
        auto* thread = static_cast<ThreadObject*>(object);
        if (thread->Thread.get_id() == std::this_thread::get_id()) {
            SetLastError(ERROR_ACCESS_DENIED); // a thread cannot join itself
            return FALSE;
        }
        thread->Thread.join();
        delete thread;
        return TRUE;
    }
    case KernelKind::Mutex:
        return CloseInstanceMutex(object);
    }
    return FALSE;
}

void InitializeCriticalSection(CRITICAL_SECTION* section) {
    section->Impl = new std::recursive_mutex();
}

void DeleteCriticalSection(CRITICAL_SECTION* section) {
    delete static_cast<std::recursive_mutex*>(section->Impl);
    section->Impl = nullptr;
}

void EnterCriticalSection(CRITICAL_SECTION* section) {
    static_cast<std::recursive_mutex*>(section->Impl)->lock();
}

void LeaveCriticalSection(CRITICAL_SECTION* section) {
    static_cast<std::recursive_mutex*>(section->Impl)->unlock();
}

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

DWORD GetTickCount() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<DWORD>(static_cast<ULONGLONG>(now.tv_sec) * 1000u +
                              static_cast<ULONGLONG>(now.tv_nsec) / 1000000u);
}

void GetLocalTime(SYSTEMTIME* out) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    tm local;
    localtime_r(&now.tv_sec, &local);
    out->wYear = static_cast<WORD>(local.tm_year + 1900);
    out->wMonth = static_cast<WORD>(local.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    out->wDay = static_cast<WORD>(local.tm_mday);
    out->wHour = static_cast<WORD>(local.tm_hour);
    out->wMinute = static_cast<WORD>(local.tm_min);
    out->wSecond = static_cast<WORD>(local.tm_sec > 59 ? 59 : local.tm_sec);
    out->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}
