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

} // namespace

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
    bool absolute = false;
    std::vector<std::string> parts = SplitPath(path, &absolute);
    std::string resolved = absolute ? "/" : "";
    if (parts.empty()) {
        if (!absolute) return 0;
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
    std::string host;
    if (!ResolvePath(path, &host)) {
        errno = ENOENT;
        return nullptr;
    }
    FILE* file = std::fopen(host.c_str(), mode);
    if (!file) return nullptr;
    struct stat st;
    if (fstat(fileno(file), &st) != 0 || S_ISDIR(st.st_mode)) {
        std::fclose(file);
        errno = EISDIR;
        return nullptr;
    }
    return file;
}
