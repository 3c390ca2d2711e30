/*
 * Builds throwaway folders and files on disk and reads streams back, reporting file errors through
 * false, an empty path or a shorter string.
 */
#include "files_fixture.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

TempFolder::TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/brivalte-files-XXXXXX";
    // mkdtemp fills in the X's in place; on failure path stays empty, which the destructor checks.
    if (mkdtemp(pattern.data())) path = pattern;
}

TempFolder::~TempFolder() {
    if (path.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

bool MakeFolders(const std::string& path) {
    std::error_code error;
    // The return value is false for an existing folder too, so only error tells failure.
    std::filesystem::create_directories(path, error);
    return !error;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash)))
        return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing comes first so a failed write still closes f; buffered bytes may fail only here.
    return std::fclose(f) == 0 && ok;
}

std::string ReadStream(FILE* stream, std::size_t limit) {
    std::string out(limit, '\0');
    out.resize(std::fread(out.data(), 1, limit, stream));
    return out;
}
