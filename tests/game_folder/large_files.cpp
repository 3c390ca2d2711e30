#include "tests/game_folder/large_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

void WriteSparseFile(const std::string& path, const std::string& head, long long size) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    bool ok = head.empty() || write(fd, head.data(), head.size()) == ssize_t(head.size());
    ok = ok && ftruncate(fd, static_cast<off_t>(size)) == 0;
    int error = errno;
    close(fd);
    ASSERT_TRUE(ok) << path << ": " << std::strerror(error);
}

long long ProcessBytesRead() {
    FILE* io = std::fopen("/proc/self/io", "r");
    if (!io) return -1;
    long long bytes = -1;
    char line[128];
    while (std::fgets(line, sizeof line, io))
        if (std::sscanf(line, "rchar: %lld", &bytes) == 1) break;
    std::fclose(io);
    return bytes;
}

namespace {

// The process's mapped bytes (VmSize), or -1.
long long MappedBytes() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    long long kilobytes = -1;
    char line[128];
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmSize: %lld kB", &kilobytes) == 1) break;
    std::fclose(status);
    return kilobytes < 0 ? -1 : kilobytes * 1024;
}

} // namespace

int RunWithAddressLimit(long long headroom, const std::function<int()>& body) {
    // Measured before the fork: a sanitizer's shadow memory is mapped
    // already and counts, so the limit is what the test adds to it.
    long long mapped = MappedBytes();
    if (mapped < 0) return -1;
    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(mapped + headroom);
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(255);
        // A failed allocation that throws ends the child here, not in the
        // test runner's handler (which would go on running tests in it).
        int result = 255;
        try {
            result = body() & 0x7F;
        } catch (...) {
        }
        std::fflush(nullptr);
        _exit(result);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) != 255 ? WEXITSTATUS(status) : -1;
}
