// The named single-instance mutex: a lock file in $XDG_RUNTIME_DIR (else a
// private folder in /tmp) held with flock, so the kernel releases it when the
// process dies, and a local socket beside it on which the holder hears
// "raise" requests from a second copy. The message pump looks at the socket
// at most every 50 ms, and then with a poll: an accept on every pass costs
// the kernel a socket made and thrown away each time, which a pass that runs
// script instructions back to back cannot afford.
#include "platform/win32/kernel_internal.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

void PlatformRaiseAllWindows(); // window module

namespace {

struct MutexObject : KernelObject {
    std::string Name;
    int LockFd = -1;
    int ListenFd = -1; // only in the copy that holds the lock
    bool Owner = false;
    bool Holder = false; // this handle holds the lock file
    pid_t Process = 0;   // the process that took it (a forked child does not hold it)
    MutexObject() : KernelObject(KernelKind::Mutex) {}
};

std::vector<MutexObject*> HeldLocks; // main thread

// The socket is looked at again once this monotonic time (ns) is reached;
// 0 = at the next pump (main thread). The coarse clock (a few ms of
// resolution) is plenty for that and costs the pump almost nothing.
constexpr long long RequestPollInterval = 50'000'000;
long long NextRequestPoll = 0;

long long MonotonicNanoseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The folder of the lock files: $XDG_RUNTIME_DIR (the user's own), else a
// folder of the user's own in the temporary folder ($TMPDIR, else /tmp),
// made with mode 0700 if missing. A folder there that is not a real folder
// of this user with mode 0700 is refused (another user could otherwise hold
// or replace the lock): empty then.
std::string RuntimeFolder() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (dir && *dir) return dir;
    const char* temp = std::getenv("TMPDIR");
    std::string folder = std::string(temp && *temp ? temp : "/tmp") + "/brivalte-" +
                         std::to_string(static_cast<unsigned long>(geteuid()));
    if (mkdir(folder.c_str(), 0700) == 0)
        chmod(folder.c_str(), 0700); // whatever the umask took away
    else if (errno != EEXIST)
        return {};
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 07777) != 0700) {
        std::fprintf(stderr,
                     "brivalte: %s is not a folder of this user with mode 0700; "
                     "the single-instance lock is not used\n",
                     folder.c_str());
        return {};
    }
    return folder;
}

// The file names stand for the object's name; only characters safe in a
// file name are kept.
std::string SafeName(const char* name) {
    std::string out = "brivalte-";
    for (const char* p = name; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        out += (std::isalnum(c) || c == '-' || c == '_') ? static_cast<char>(c) : '_';
    }
    return out;
}

// Empty when there is no folder to keep them in.
std::string LockPath(const char* name) {
    std::string folder = RuntimeFolder();
    return folder.empty() ? folder : folder + "/" + SafeName(name) + ".lock";
}
std::string SocketPath(const char* name) {
    std::string folder = RuntimeFolder();
    return folder.empty() ? folder : folder + "/" + SafeName(name) + ".sock";
}

bool FillAddress(sockaddr_un& address, const std::string& path) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

int Listen(const std::string& path) {
    sockaddr_un address;
    if (!FillAddress(address, path)) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    unlink(path.c_str()); // a socket left by a copy that died; we hold the lock
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

HANDLE CreateMutexA(void*, BOOL initialOwner, LPCSTR name) {
    if (!name || !*name) { // unnamed mutexes are not used by the engine
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string path = LockPath(name);
    // A link in place of the lock file is refused, not followed.
    int fd =
        path.empty() ? -1 : open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto* object = new MutexObject();
    object->Name = name;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        object->LockFd = fd;
        object->Holder = true;
        object->Process = getpid();
        object->Owner = initialOwner != 0;
        object->ListenFd = Listen(SocketPath(name));
        HeldLocks.push_back(object);
        NextRequestPoll = 0;
        SetLastError(ERROR_SUCCESS);
    } else {
        close(fd);
        SetLastError(ERROR_ALREADY_EXISTS);
    }
    return object;
}

BOOL ReleaseMutex(HANDLE handle) {
    auto* object = static_cast<KernelObject*>(handle);
    if (!object || object->Kind != KernelKind::Mutex) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto* mutex = static_cast<MutexObject*>(object);
    if (!mutex->Owner) {
        SetLastError(288); // ERROR_NOT_OWNER
        return FALSE;
    }
    mutex->Owner = false;
    return TRUE;
}

BOOL CloseInstanceMutex(KernelObject* object) {
    auto* mutex = static_cast<MutexObject*>(object);
    if (mutex->Holder) {
        if (mutex->ListenFd >= 0) {
            close(mutex->ListenFd);
            unlink(SocketPath(mutex->Name.c_str()).c_str());
        }
        close(mutex->LockFd); // releases the flock
        std::erase(HeldLocks, mutex);
    }
    delete mutex;
    return TRUE;
}

void PollInstanceRequests() {
    if (HeldLocks.empty()) return;
    const long long now = MonotonicNanoseconds();
    if (now < NextRequestPoll) return;
    NextRequestPoll = now + RequestPollInterval;
    const pid_t self = getpid();
    for (MutexObject* mutex : HeldLocks) {
        if (mutex->ListenFd < 0 || mutex->Process != self) continue;
        pollfd waiting{mutex->ListenFd, POLLIN, 0};
        if (poll(&waiting, 1, 0) <= 0 || !(waiting.revents & POLLIN)) continue;
        for (;;) {
            int client = accept4(mutex->ListenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) break;
            char request[8] = {};
            // The request is written before the writer closes; a short
            // wait keeps a slow writer from being missed.
            timeval wait = {0, 200000};
            setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            ssize_t got = read(client, request, sizeof request - 1);
            close(client);
            if (got >= 5 && std::memcmp(request, "raise", 5) == 0) PlatformRaiseAllWindows();
        }
    }
}

int InstanceRequestFds(int* fds, int room) {
    int count = 0;
    const pid_t self = getpid();
    for (MutexObject* mutex : HeldLocks)
        if (mutex->ListenFd >= 0 && mutex->Process == self && count < room)
            fds[count++] = mutex->ListenFd;
    return count;
}

void InstanceRequestArrived() {
    NextRequestPoll = 0;
}

int SendRaiseRequest(const char* name) {
    sockaddr_un address;
    if (!FillAddress(address, SocketPath(name))) return 0;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    int sent = 0;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        sent = write(fd, "raise\n", 6) == 6;
    close(fd);
    return sent;
}

int InstanceLockHeldElsewhere(const char* name) {
    for (MutexObject* mutex : HeldLocks)
        if (mutex->Name == name && mutex->Process == getpid()) return 0;
    std::string path = LockPath(name);
    int fd = path.empty() ? -1 : open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return 0;
    int held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}
