// Temporary files of their own for every whole-file write.
#include "platform/files/temporary_files.h"

#include <cerrno>
#include <random>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char TemporaryMark[] = ".tmp";
constexpr int RandomLength = 6;

// 1 when entry is a temporary file of the file called name: the name, the
// mark and nothing or six more characters.
int IsTemporaryOf(const std::string& entry, const std::string& name) {
    std::string prefix = name + TemporaryMark;
    if (entry.compare(0, prefix.size(), prefix) != 0) return 0;
    std::size_t rest = entry.size() - prefix.size();
    return rest == 0 || rest == RandomLength;
}

// 1 when path names the file open as fd (not removed, nor another file).
int NamesFile(const std::string& path, int fd) {
    struct stat held, named;
    return fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

} // namespace

int CreateLockedTemporary(const std::string& host, mode_t mode, std::string* temporary) {
    static const char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = host + TemporaryMark;
        for (int i = 0; i < RandomLength; ++i) name += Letters[random() % (sizeof Letters - 1)];
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno != EEXIST) return -1;
            continue;
        }
        while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        // Until the lock is taken the new file looks like a leftover to a
        // cleaner of another process, which may unlink it; once it is held
        // no cleaner can. So the name must still be this file's now, or the
        // write goes to a file of another name.
        if (NamesFile(name, fd)) {
            *temporary = name;
            return fd;
        }
        close(fd);
    }
    errno = EEXIST;
    return -1;
}

void RemoveUnheldTemporaries(const std::string& host) {
    int saved = errno;
    std::string::size_type slash = host.rfind('/');
    std::string folder = slash == std::string::npos ? "."
                         : slash == 0               ? "/"
                                                    : host.substr(0, slash);
    std::string name = slash == std::string::npos ? host : host.substr(slash + 1);
    std::vector<std::string> leftovers;
    if (DIR* dir = opendir(folder.c_str())) {
        while (struct dirent* entry = readdir(dir))
            if (IsTemporaryOf(entry->d_name, name)) leftovers.emplace_back(entry->d_name);
        closedir(dir);
    }
    for (const std::string& leftover : leftovers) {
        std::string file = folder + "/" + leftover;
        // A temporary file whose writer still holds it is being written: only
        // one that nobody holds was left behind by a writer that was killed.
        int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) unlink(file.c_str());
        close(fd);
    }
    errno = saved;
}
