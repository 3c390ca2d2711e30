// A fresh temporary folder per test, removed with its contents at the end,
// and small file helpers for the tests of the win32 area and the shell.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include <ftw.h>
#include <unistd.h>

class TestFolder {
public:
    // In base when it can be made there, else in /tmp.
    explicit TestFolder(const char* base = "/tmp") {
        for (const char* folder : {base, "/tmp"}) {
            std::string pattern = std::string(folder) + "/brivalte-test-XXXXXX";
            if (mkdtemp(pattern.data())) {
                Path = pattern;
                return;
            }
        }
    }
    ~TestFolder() {
        if (!Path.empty())
            nftw(
                Path.c_str(),
                [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
                FTW_DEPTH | FTW_PHYS);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    std::string File(const std::string& name) const { return Path + "/" + name; }

    std::string Path;
};

inline std::string ReadWholeFile(const std::string& path) {
    std::string text;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return text;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    std::fclose(file);
    return text;
}

inline void WriteWholeFile(const std::string& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}
