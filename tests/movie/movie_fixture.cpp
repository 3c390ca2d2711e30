#include "movie_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

void WriteTestMovie(const std::string& hostPath, const MovieWriterSpec& spec) {
    auto frames = [&spec](int, unsigned char* rgb) {
        for (int y = 0; y < spec.Height; ++y)
            for (int x = 0; x < spec.Width; ++x) {
                DWORD c = y < spec.Height / 2 ? TopColour : BottomColour;
                unsigned char* p = rgb + (static_cast<size_t>(y) * spec.Width + x) * 3;
                p[0] = static_cast<unsigned char>(c >> 16);
                p[1] = static_cast<unsigned char>(c >> 8);
                p[2] = static_cast<unsigned char>(c);
            }
    };
    auto sound = [&spec](long long first, short* samples, int count) {
        for (int i = 0; i < count; ++i) {
            double t = static_cast<double>(first + i) / spec.SoundRate;
            short v = static_cast<short>(ToneAmplitude * std::sin(2 * M_PI * 440 * t));
            for (int c = 0; c < spec.SoundChannels; ++c) samples[i * spec.SoundChannels + c] = v;
        }
    };
    std::string error;
    ASSERT_EQ(WriteMovieFile(hostPath, spec, frames, sound, &error), 1) << error;
}

CTempFolder::CTempFolder() {
    char dir[] = "/tmp/brivalte-movie-XXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    Path = dir;
}

CTempFolder::~CTempFolder() {
    std::string cleanup = "rm -rf '" + Path + "'";
    if (std::system(cleanup.c_str()) != 0) ADD_FAILURE() << cleanup;
}

std::u16string Wide(const std::string& utf8) {
    std::u16string out(utf8.size() + 1, u'\0');
    int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, out.data(), static_cast<int>(out.size()));
    out.resize(n > 0 ? n - 1 : 0);
    return out;
}

bool WaitFor(double seconds, const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
