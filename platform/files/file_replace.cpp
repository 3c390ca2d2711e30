// Whole-file writes for the save files: a temporary file of its own beside
// the target, synced, put in place of it, and the folder synced; and the
// stamps that tell whether a file changed since it was last read.
#include "platform/files.h"
#include "platform/files/temporary_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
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

std::string FoldAscii(const std::string& name) {
    std::string folded = name;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return folded;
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

// Puts the file temporary in place of target. An old target that is a
// regular file is exchanged with it and then unlinked under the temporary
// name, rather than replaced by a rename: the rename would free the old
// file's blocks (with online discard, milliseconds of waiting for the disk)
// while it holds the folder locked against every other thread that creates,
// removes or lists a file there, where the unlink frees them after it has
// unlocked the folder. Where the exchange is not to be had (no old file, a
// file system without it) the rename does it. 1, or 0 with errno set.
int PutInPlace(const std::string& temporary, const std::string& target) {
    struct stat st;
    if (lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        // The old file, now under the temporary name (a crash before this
        // leaves it as an unheld temporary file, which the clean-up removes).
        unlink(temporary.c_str());
        return 1;
    }
    return std::rename(temporary.c_str(), target.c_str()) == 0;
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
    // never write into one temporary file: each puts a whole file in place,
    // whichever comes last. The writer holds a lock on it until it is in
    // place, which tells a cleaner that it is no leftover.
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
    if (ok && !PutInPlace(temporary, host)) ok = 0, error = errno;
    // Once in place, the flushed and synced file is the file: closing it
    // (which drops the lock) can no longer undo the write.
    std::fclose(file);
    if (!ok) {
        unlink(temporary.c_str());
        errno = error ? error : EIO;
        return 0;
    }
    // The new file is in place; a folder that cannot be synced still holds
    // it, so this is no failure of the write.
    SyncFolder(FolderOf(host));
    return 1;
}

namespace {

void StampOf(const struct stat& st, FileStamp* stamp) {
    stamp->Device = static_cast<unsigned long long>(st.st_dev);
    stamp->Inode = static_cast<unsigned long long>(st.st_ino);
    stamp->Size = static_cast<long long>(st.st_size);
    stamp->ModifiedNs = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    stamp->ChangedNs = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
}

} // namespace

int GetOpenFileStamp(FILE* stream, FileStamp* stamp) {
    struct stat st;
    if (!stream || !stamp) {
        errno = EINVAL;
        return 0;
    }
    if (fstat(fileno(stream), &st) != 0) return 0;
    StampOf(st, stamp);
    return 1;
}

long long NextFileData(FILE* stream, long long offset) {
    if (!stream || offset < 0) return offset;
    int fd = fileno(stream);
    int saved = errno;
    off_t data = lseek(fd, static_cast<off_t>(offset), SEEK_DATA);
    if (data < 0) {
        // Only a hole from here to the end, or no answer.
        struct stat st;
        data = errno == ENXIO && fstat(fd, &st) == 0 && st.st_size > offset
                   ? st.st_size
                   : static_cast<off_t>(offset);
    }
    errno = saved;
    return data < offset ? offset : static_cast<long long>(data);
}

int GetFolderFileStamps(const char* folder, const char* const* names, int count, FileStamp* stamps,
                        int* found) {
    for (int i = 0; i < count; ++i) found[i] = 0;
    std::string host;
    if (!ResolvePath(folder, &host)) {
        errno = ENOENT;
        return 0;
    }
    int fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        int error = errno;
        close(fd);
        errno = error;
        return 0;
    }
    std::vector<std::string> entries;
    while (struct dirent* entry = readdir(dir)) entries.emplace_back(entry->d_name);
    std::sort(entries.begin(), entries.end());
    for (int i = 0; i < count; ++i) {
        std::string name;
        if (!Cp932ToUtf8(names[i], std::strlen(names[i]), &name) || name.empty()) continue;
        const std::string* match = nullptr;
        if (std::binary_search(entries.begin(), entries.end(), name)) {
            match = &name;
        } else {
            // Sorted, so the first that answers is the first in byte order.
            std::string folded = FoldAscii(name);
            for (const std::string& entry : entries)
                if (entry.size() == name.size() && FoldAscii(entry) == folded) {
                    match = &entry;
                    break;
                }
        }
        struct stat st;
        if (!match || fstatat(fd, match->c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
        StampOf(st, &stamps[i]);
        found[i] = 1;
    }
    closedir(dir); // closes fd as well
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
