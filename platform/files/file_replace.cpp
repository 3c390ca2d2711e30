// Whole-file writes for the save files: a temporary file of its own beside
// the target, synced, renamed over it, and the folder synced.
#include "platform/files.h"
#include "platform/files/temporary_files.h"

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
    // Every write gets a temporary file of its own, created exclusively, so
    // that two writers of the same file (two engines on one game folder)
    // never write into one temporary file: each rename puts a whole file in
    // place, whichever comes last. The writer holds a lock on it until the
    // rename, which tells a cleaner that it is no leftover.
    std::string temporary;
    int fd = CreateLockedTemporary(host, 0666, &temporary);
    if (fd < 0) return 0;
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        int error = errno;
        close(fd);
        unlink(temporary.c_str());
        errno = error;
        return 0;
    }
    int ok = size == 0 || std::fwrite(bytes, 1, size, file) == size;
    int error = ok ? 0 : errno;
    if (std::fflush(file) != 0 && ok) ok = 0, error = errno;
    if (fsync(fileno(file)) != 0 && ok) ok = 0, error = errno;
    if (ok && std::rename(temporary.c_str(), host.c_str()) != 0) ok = 0, error = errno;
    // Once renamed, the flushed and synced file is in place: closing it
    // (which drops the lock) can no longer undo the write.
    std::fclose(file);
    if (!ok) {
        unlink(temporary.c_str());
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
    int saved = errno;
    if (!ResolvePath(path, &host)) {
        errno = saved;
        return;
    }
    RemoveUnheldTemporaries(host);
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
