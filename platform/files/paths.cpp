// Code page 932 backslash paths on a case-sensitive file system: each
// component is matched against its folder's entries ignoring the case of
// ASCII letters, through a cache of folder listings.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/files.h"
#include "platform/files/host_paths.h"

namespace {

std::string FoldAscii(const std::string& name) {
    std::string folded = name;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return folded;
}

// One folder's listing: folded name -> the entry that answers it (the first
// in byte order), and the folded names that more than one entry answers.
struct FolderListing {
    struct timespec Changed = {0, 0};
    std::map<std::string, std::string> Entries;
    std::set<std::string> Clashes;
    std::set<std::string> Reported;
};

std::mutex CacheLock;
std::map<std::string, FolderListing> Cache;
std::set<std::string> HostPrefixes; // under CacheLock

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool ReadFolder(const std::string& folder, FolderListing* listing) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    std::vector<std::string> names;
    while (struct dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    listing->Entries.clear();
    listing->Clashes.clear();
    for (const std::string& name : names) {
        auto inserted = listing->Entries.emplace(FoldAscii(name), name);
        if (!inserted.second) listing->Clashes.insert(inserted.first->first);
    }
    return true;
}

// A listing read in the same clock tick as its folder's last change may have
// missed a later change of that tick: such listings are not trusted.
bool RecentlyChanged(const struct timespec& changed) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec - changed.tv_sec <= 1;
}

// The entry of folder that answers name case-insensitively; false when none.
bool FindInFolder(const std::string& folder, const std::string& name, std::string* found) {
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    std::string folded = FoldAscii(name);
    std::lock_guard<std::mutex> lock(CacheLock);
    FolderListing& listing = Cache[folder];
    bool fresh = false;
    if (!SameTime(listing.Changed, st.st_mtim)) {
        if (!ReadFolder(folder, &listing)) {
            Cache.erase(folder);
            return false;
        }
        listing.Changed = st.st_mtim;
        fresh = true;
    }
    auto it = listing.Entries.find(folded);
    if (it == listing.Entries.end() && !fresh && RecentlyChanged(st.st_mtim)) {
        if (!ReadFolder(folder, &listing)) {
            Cache.erase(folder);
            return false;
        }
        it = listing.Entries.find(folded);
    }
    if (it == listing.Entries.end()) return false;
    if (listing.Clashes.count(folded) && listing.Reported.insert(folded).second) {
        std::fprintf(
            stderr,
            "brivalte: several entries of %s differ only in case from \"%s\"; using \"%s\"\n",
            folder.c_str(), name.c_str(), it->second.c_str());
    }
    *found = it->second;
    return true;
}

// Splits a code page 932 path at '/' and at '\' bytes that are not trail
// bytes of a double-byte character. Empty components are dropped; absolute
// tells whether the path began with a separator.
std::vector<std::string> SplitPath(const char* path, bool* absolute) {
    std::vector<std::string> parts;
    std::string part;
    *absolute = path[0] == '/' || path[0] == '\\';
    for (std::size_t i = 0; path[i]; ++i) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        if (IsCp932LeadByte(c) && path[i + 1]) {
            part += path[i];
            part += path[i + 1];
            ++i;
            continue;
        }
        if (c == '/' || c == '\\') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
            continue;
        }
        part += path[i];
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// The length of the longest noted host text that path begins with, followed
// by a separator or the end; 0 when none.
std::size_t HostPrefixLength(const char* path) {
    std::lock_guard<std::mutex> lock(CacheLock);
    std::size_t best = 0;
    for (const std::string& prefix : HostPrefixes) {
        std::size_t n = prefix.size();
        if (n <= best || std::strncmp(path, prefix.c_str(), n) != 0) continue;
        char next = path[n], last = prefix[n - 1];
        if (next == '\0' || next == '/' || next == '\\' || last == '/' || last == '\\') best = n;
    }
    return best;
}

// The open(2) flags of an fopen mode; false for a mode fopen would refuse.
bool OpenFlags(const char* mode, int* flags, bool* truncate) {
    int access;
    *truncate = false;
    bool update = std::strchr(mode, '+') != nullptr;
    switch (mode[0]) {
    case 'r':
        access = update ? O_RDWR : O_RDONLY;
        break;
    case 'w':
        access = (update ? O_RDWR : O_WRONLY) | O_CREAT;
        *truncate = true;
        break;
    case 'a':
        access = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        break;
    default:
        return false;
    }
    if (std::strchr(mode, 'x')) access |= O_EXCL;
    *flags = access | O_CLOEXEC;
    return true;
}

} // namespace

void NoteHostPathPrefix(const std::string& hostText) {
    if (hostText.empty()) return;
    std::lock_guard<std::mutex> lock(CacheLock);
    HostPrefixes.insert(hostText);
}

int IsSafeFileName(const char* name) {
    if (!name || !name[0]) return 0;
    for (std::size_t i = 0; name[i]; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (IsCp932LeadByte(c) && name[i + 1]) {
            ++i;
            continue;
        }
        if (c == '/' || c == '\\' || c == ':') return 0;
        if (c == '.' && name[i + 1] == '.') return 0;
    }
    if (std::strcmp(name, ".") == 0) return 0;
    return 1;
}

int ResolvePath(const char* path, std::string* hostPath) {
    if (!path || !path[0]) return 0;
    // A beginning the engine took from the host as it is stays as it is (its
    // backslashes are separators, as everywhere in an engine path).
    std::size_t host = HostPrefixLength(path);
    std::string resolved(path, host);
    for (char& c : resolved)
        if (c == '\\') c = '/';
    bool absolute = false;
    std::vector<std::string> parts = SplitPath(path + host, &absolute);
    if (host) {
        if (resolved.back() != '/') resolved += '/';
    } else if (absolute) {
        resolved.assign(1, '/');
    }
    if (parts.empty()) {
        if (resolved.empty()) return 0;
        *hostPath = resolved;
        return 1;
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string name;
        if (!Cp932ToUtf8(parts[i].data(), parts[i].size(), &name)) return 0;
        bool last = i + 1 == parts.size();
        std::string folder = resolved.empty() ? "." : resolved;
        std::string exact = resolved + name;
        struct stat st;
        std::string next;
        if (name == "." || name == "..") {
            next = exact;
        } else if (lstat(exact.c_str(), &st) == 0) {
            next = exact;
        } else {
            std::string found;
            if (FindInFolder(folder, name, &found)) {
                next = resolved + found;
            } else if (last && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                next = exact;
            } else {
                return 0;
            }
        }
        resolved = last ? next : next + "/";
    }
    *hostPath = resolved;
    return 1;
}

FILE* FileOpen(const char* path, const char* mode) {
    int flags = 0;
    bool truncate = false;
    if (!mode || !OpenFlags(mode, &flags, &truncate)) {
        errno = EINVAL;
        return nullptr;
    }
    std::string host;
    if (!ResolvePath(path, &host)) {
        errno = ENOENT;
        return nullptr;
    }
    // Only regular files open: a folder, a FIFO or a device is refused before
    // it is opened, and the open itself does not block (a FIFO that took the
    // file's place meanwhile is refused by the check after it).
    struct stat st;
    if (stat(host.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
        return nullptr;
    }
    int fd = open(host.c_str(), flags | O_NONBLOCK, 0666);
    if (fd < 0) return nullptr;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
        return nullptr;
    }
    if ((truncate && ftruncate(fd, 0) != 0) || fcntl(fd, F_SETFL, flags & O_APPEND) != 0) {
        int error = errno;
        close(fd);
        errno = error;
        return nullptr;
    }
    FILE* file = fdopen(fd, mode);
    if (!file) {
        int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}
