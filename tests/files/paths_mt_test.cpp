// The folder cache and the converters used from several threads at once (the
// main thread, the music worker and the movie thread all open files), while
// files appear in the folders being listed.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "files_fixture.h"
#include "platform/files.h"
#include "shell/pack_file.h"

namespace {

TEST(PathsThreads, ConcurrentLookupsSeeEveryFile) {
    TempFolder root;
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(WriteFileBytes(root.At("Voice/v" + std::to_string(i) + ".WAV"), "x"));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                int i = (round + t) % 20;
                CPackFile file;
                std::string path = root.Path() + "\\VOICE\\V" + std::to_string(i) + ".wav";
                if (!file.Open(path.c_str()) || file.Size() != 1) ++failures;
                std::string utf8;
                if (!Cp932ToUtf8("\x95\x5C\x8E\xA6", 4, &utf8) ||
                    utf8 != "\xE8\xA1\xA8\xE7\xA4\xBA")
                    ++failures;
            }
        });
    }
    // Meanwhile new files arrive in the same folder; each is found at once.
    threads.emplace_back([&] {
        for (int i = 0; i < 50; ++i) {
            std::string name = "new" + std::to_string(i) + ".Ogg";
            if (!WriteFileBytes(root.At("Voice/") + name, "yy")) ++failures;
            CPackFile file;
            std::string path = root.Path() + "\\voice\\NEW" + std::to_string(i) + ".OGG";
            if (!file.Open(path.c_str()) || file.Size() != 2) ++failures;
        }
    });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
