// .mrl decode throughput: an 800 x 600 picture with alpha (a character sprite:
// transparent margins, flat areas, gradients and fine detail) against a plain
// memcpy of the decoded size, the floor any decoder sits on. Each iteration
// times one decode (allocation and release of the image included) and then
// one memcpy, so both see the same load on the machine; the benchmark reports
// the median decode time and the median of each as x_memcpy, the decode's
// median as a multiple of the memcpy's.
#include "graphics/mrl_encoder.h"
#include "graphics/mrl_image.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr DWORD Width = 800;
constexpr DWORD Height = 600;
constexpr std::size_t DecodedSize = std::size_t(Width) * Height * 4; // RGB + alpha

const std::vector<BYTE>& SpriteFile() {
    static std::vector<BYTE> file = [] {
        std::vector<BYTE> rgba(std::size_t(Width) * Height * 4, 0);
        std::uint32_t seed = 1;
        for (DWORD y = 0; y < Height; ++y)
            for (DWORD x = 0; x < Width; ++x) {
                BYTE* p = &rgba[(std::size_t(y) * Width + x) * 4];
                const int dx = int(x) - 400, dy = int(y) - 330;
                if (dx * dx / 4 + dy * dy / 9 > 22000) continue; // transparent margin
                seed = seed * 1103515245u + 12345u;
                const bool detail = (x / 40 + y / 30) % 3 == 0;
                p[0] = BYTE(detail ? seed >> 16 : 200 + (y >> 5));
                p[1] = BYTE(detail ? seed >> 20 : 150 + (x >> 6));
                p[2] = BYTE(detail ? seed >> 24 : 120);
                p[3] = 255;
            }
        std::vector<BYTE> out;
        EncodeMrl(rgba.data(), Width, Height, 0, 1, out);
        return out;
    }();
    return file;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_MrlDecode800x600Alpha(benchmark::State& state) {
    const std::vector<BYTE>& file = SpriteFile();
    CMrlImage image;
    std::vector<BYTE> from(DecodedSize, 1), to(DecodedSize);
    std::vector<double> decodes, copies;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        image.LoadFromMemory(file.data(), file.size());
        benchmark::DoNotOptimize(image.Rgb);
        image.Clear();
        const auto t1 = Clock::now();
        std::memcpy(to.data(), from.data(), DecodedSize);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        const double decode = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(decode);
        decodes.push_back(decode);
        copies.push_back(std::chrono::duration<double>(t2 - t1).count());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * DecodedSize);
    state.counters["file_bytes"] = double(file.size());
    if (decodes.empty()) return;
    // How many memcpy's of the decoded size one decode costs, median to median.
    const double decode = Median(decodes), copy = Median(copies);
    state.counters["decode_us"] = decode * 1e6;
    state.counters["memcpy_us"] = copy * 1e6;
    state.counters["x_memcpy"] = decode / copy;
    char label[64];
    std::snprintf(label, sizeof label, "decode = %.2f x memcpy (medians)", decode / copy);
    state.SetLabel(label);
}
BENCHMARK(BM_MrlDecode800x600Alpha)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_MemcpyDecodedSize(benchmark::State& state) {
    std::vector<BYTE> a(DecodedSize, 1), b(DecodedSize);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), DecodedSize);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * DecodedSize);
}
BENCHMARK(BM_MemcpyDecodedSize)->Unit(benchmark::kMicrosecond);

} // namespace
