// Whole-file writes for the save files: a temporary file beside the target,
// synced, renamed over it, and the folder synced.
#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder part of a host path ("." for a bare name).
std::string FolderOf(const std::string& host) {
    std::string::size_type slash = host.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return host.substr(0, slash);
}

int SyncFolder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    int ok = fsync(fd) == 0;
    int saved = errno;
    close(fd);
    errno = saved;
    return ok;
}

} // namespace

int CreateFolder(const char* path) {
    std::string host;
    if (!ResolvePath(path, &host)) {
        errno = ENOENT;
        return 0;
    }
    if (mkdir(host.c_str(), 0755) == 0) return 1;
    if (errno != EEXIST) return 0;
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return 0;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return 0;
    }
    return 1;
}

int ReplaceFileWhole(const char* path, const void* bytes, std::size_t size) {
    std::string host;
    // The reason a path does not resolve (a folder on the way that is a
    // plain file, say) is kept for the caller's message.
    errno = 0;
    if (!ResolvePath(path, &host)) {
        if (errno == 0) errno = ENOENT;
        return 0;
    }
    std::string temporary = host + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) return 0;
    int ok = size == 0 || std::fwrite(bytes, 1, size, file) == size;
    int error = ok ? 0 : errno;
    if (std::fflush(file) != 0 && ok) ok = 0, error = errno;
    if (fsync(fileno(file)) != 0 && ok) ok = 0, error = errno;
    if (std::fclose(file) != 0 && ok) ok = 0, error = errno;
    if (ok && std::rename(temporary.c_str(), host.c_str()) != 0) ok = 0, error = errno;
    if (!ok) {
        std::remove(temporary.c_str());
        errno = error ? error : EIO;
        return 0;
    }
    // The rename is done; a folder that cannot be synced still holds the new
    // file, so this is no failure of the write.
    SyncFolder(FolderOf(host));
    return 1;
}

void RemoveLeftoverTemporary(const char* path) {
    std::string host;
    if (!ResolvePath(path, &host)) return;
    int saved = errno;
    std::remove((host + ".tmp").c_str());
    errno = saved;
}

int RenameFileNoReplace(const char* from, const char* to) {
    std::string hostFrom;
    std::string hostTo;
    if (!ResolvePath(from, &hostFrom) || !ResolvePath(to, &hostTo)) {
        errno = ENOENT;
        return 0;
    }
    // A hard link fails when the name is taken, so no existing file is ever
    // replaced; the old name is removed once the new one stands.
    if (link(hostFrom.c_str(), hostTo.c_str()) == 0) {
        unlink(hostFrom.c_str());
        return 1;
    }
    // A file system without hard links: the name is tested, then taken.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return 0;
    struct stat st;
    if (lstat(hostTo.c_str(), &st) == 0) {
        errno = EEXIST;
        return 0;
    }
    return std::rename(hostFrom.c_str(), hostTo.c_str()) == 0;
}
