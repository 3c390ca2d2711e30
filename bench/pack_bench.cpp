// File access costs: opening the last member of a 2000-entry archive (the
// worst case of the entry scan), reading a 1 MiB member in wave-reader blocks,
// and resolving a path whose every component differs in case from the disk.
// Also a lookup of a name that a 4 GiB archive (a hole on disk, its few real
// entries first) does not hold: with an entry count its file cannot hold
// (every entry 32 bits can count), and with every entry the file can hold.
// Targets: an open well under a millisecond; block reads at gigabytes per
// second (one stdio read per block, not per byte); a warm lookup costs one or
// two stat calls per component and no folder listing (tens of microseconds
// for a five-component mismatch at most); a lookup in the 4 GiB archive
// costs what one in a small archive costs, once its directory is known (the
// first lookup, first_ms, may read it once: from a cold cache of the file's
// holes, seconds).
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "shell/pack_file.h"

namespace {

void PutU32(std::string* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

struct BenchFolder {
    std::string Root;
    BenchFolder() {
        char pattern[] = "/tmp/brivalte-pack-bench-XXXXXX";
        Root = mkdtemp(pattern);
        // BMP.pfd: 2000 small members, then one of 1 MiB.
        const int count = 2001;
        std::string table, data;
        PutU32(&table, count);
        std::uint32_t offset = 4 + 32 * count;
        for (int i = 0; i < count; ++i) {
            std::string name = "cg" + std::to_string(i);
            std::uint32_t size = i + 1 == count ? (1u << 20) : 64;
            name.resize(21, '\0');
            table += name + std::string("mrl", 3);
            PutU32(&table, offset);
            PutU32(&table, size);
            data.append(size, static_cast<char>(i));
            offset += size;
        }
        Write(Root + "/BMP.pfd", table + data);
        std::filesystem::create_directories(Root + "/Game/Data/Sound/Voice");
        Write(Root + "/Game/Data/Sound/Voice/v0001.wav", "x");
    }
    ~BenchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(Root, ignored);
    }
    static void Write(const std::string& path, const std::string& bytes) {
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
};

BenchFolder& Folder() {
    static BenchFolder folder;
    return folder;
}

void BM_OpenLastMember(benchmark::State& state) {
    std::string path = Folder().Root + "\\BMP\\CG2000.MRL";
    for (auto _ : state) {
        CPackFile file;
        benchmark::DoNotOptimize(file.Open(path.c_str()));
    }
}
BENCHMARK(BM_OpenLastMember)->Unit(benchmark::kMicrosecond);

void BM_ReadSomeBlocks(benchmark::State& state) {
    std::string path = Folder().Root + "\\BMP\\cg2000.mrl";
    CPackFile file;
    file.Open(path.c_str());
    static char block[4096];
    for (auto _ : state) {
        file.Seek(0, SEEK_SET);
        while (file.ReadSome(block, sizeof block) > 0) {
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * file.Size());
}
BENCHMARK(BM_ReadSomeBlocks)->Unit(benchmark::kMicrosecond);

void BM_ResolveCaseMismatch(benchmark::State& state) {
    std::string path = Folder().Root + "\\GAME\\data\\SOUND\\voice\\V0001.WAV";
    std::string host;
    for (auto _ : state) benchmark::DoNotOptimize(ResolvePath(path.c_str(), &host));
}
BENCHMARK(BM_ResolveCaseMismatch)->Unit(benchmark::kMicrosecond);

// BIG.pfd (a count its 4 GiB cannot hold) and FIT.pfd (as many entries as
// its 4 GiB hold), each with one real entry first; holes on disk.
struct HugeArchives {
    std::string Root;
    HugeArchives() {
        char pattern[] = "/tmp/brivalte-pack-bench-huge-XXXXXX";
        Root = mkdtemp(pattern);
        const long long size = 4LL << 30;
        for (const char* name : {"BIG", "FIT"}) {
            std::uint32_t count =
                name[0] == 'B' ? 0xFFFFFFFFu : static_cast<std::uint32_t>((size - 4) / 32);
            std::string head;
            PutU32(&head, count);
            std::string entry = "real";
            entry.resize(21, '\0');
            head += entry + std::string("mrl", 3);
            PutU32(&head, 0);
            PutU32(&head, 4);
            std::string path = Root + "/" + name + ".pfd";
            BenchFolder::Write(path, head);
            if (truncate(path.c_str(), static_cast<off_t>(size)) != 0) Root.clear();
        }
    }
    ~HugeArchives() {
        std::error_code ignored;
        if (!Root.empty()) std::filesystem::remove_all(Root, ignored);
    }
};

void BM_OpenMissingFromA4GiBArchive(benchmark::State& state) {
    static HugeArchives archives;
    if (archives.Root.empty()) {
        state.SkipWithError("cannot make the archives");
        return;
    }
    std::string path = archives.Root + (state.range(0) ? "\\FIT" : "\\BIG") + "\\absent.mrl";
    // The first lookup of the process, which may have to read the
    // directory, on its own (the benchmark runs this function more than
    // once).
    static double first[2] = {-1, -1};
    double& firstMs = first[state.range(0) ? 1 : 0];
    if (firstMs < 0) {
        auto before = std::chrono::steady_clock::now();
        CPackFile file;
        benchmark::DoNotOptimize(file.Open(path.c_str()));
        firstMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before)
                .count();
    }
    state.counters["first_ms"] = firstMs;
    for (auto _ : state) {
        CPackFile file;
        benchmark::DoNotOptimize(file.Open(path.c_str()));
    }
}
BENCHMARK(BM_OpenMissingFromA4GiBArchive)
    ->ArgName("fits")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
