// A fresh folder under /tmp for a benchmark's files, removed with everything
// in it when the object goes (for a function-local static, when the program
// ends), so that no run leaves a folder behind.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

struct BenchTempFolder {
    // Path is empty when the folder cannot be made.
    explicit BenchTempFolder(const char* name) {
        std::string pattern = std::string("/tmp/") + name + "-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data())) Path = buffer.data();
    }
    ~BenchTempFolder() {
        std::error_code ignored;
        if (!Path.empty()) std::filesystem::remove_all(Path, ignored);
    }
    BenchTempFolder(const BenchTempFolder&) = delete;
    BenchTempFolder& operator=(const BenchTempFolder&) = delete;

    std::string Path;
};
