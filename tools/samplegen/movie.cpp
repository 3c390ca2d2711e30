// The sample game's opening movie and the movie fuzz target's seeds, encoded
// through the layer's movie writer.
#include "tools/samplegen/samplegen.h"

#include "platform/dshow/movie_writer.h"
#include "platform/types.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The opening: four seconds of a dusk sky over the hill, a shooting star
// crossing it from left to right, and a chord that swells and chimes. The
// engine draws movie frames without alpha as it draws backgrounds, so the
// frames hold the square root of the picture.
constexpr int MovieWidth = 640, MovieHeight = 480, MovieFps = 25, MovieFrames = 100;

void OpeningFrame(int n, unsigned char* rgb) {
    const double t = double(n) / MovieFrames;
    const double starX = 40 + t * (MovieWidth - 80), starY = 110 + 30 * t;
    for (int y = 0; y < MovieHeight; ++y)
        for (int x = 0; x < MovieWidth; ++x) {
            const double v = double(y) / MovieHeight;
            // Orange near the horizon, violet above; the hill dark.
            double r = 120 + 120 * v, g = 50 + 90 * v, b = 140 - 60 * v;
            const double hill = 360 + 30 * std::sin(x / 90.0 + 0.5);
            if (y > hill) r = 30, g = 25, b = 40;
            // The star and its fading tail.
            const double dx = x - starX, dy = y - starY;
            if (dx < 6) {
                const double tail = dx < 0 ? std::max(0.0, 1 + dx / 160) : 1.0;
                const double core = std::exp(-(dy - dx * 0.05) * (dy - dx * 0.05) / 8.0) * tail;
                const double glow = std::exp(-(dx * dx + dy * dy) / 60.0);
                const double k = std::min(1.0, core + glow);
                r += (255 - r) * k, g += (255 - g) * k, b += (255 - b) * k;
            }
            unsigned char* p = rgb + (size_t(y) * MovieWidth + x) * 3;
            p[0] = BYTE(std::lround(std::sqrt(std::clamp(r, 0.0, 255.0) / 255) * 255));
            p[1] = BYTE(std::lround(std::sqrt(std::clamp(g, 0.0, 255.0) / 255) * 255));
            p[2] = BYTE(std::lround(std::sqrt(std::clamp(b, 0.0, 255.0) / 255) * 255));
        }
}

} // namespace

bool OpeningMovie(const std::string& dir) {
    const double seconds = double(MovieFrames) / MovieFps;
    std::vector<double> left(size_t(seconds * Rate), 0.0), right(left.size(), 0.0);
    // A swelling C major chord, then the chime as the star passes the middle.
    for (int semitone : {0, 4, 7, 12}) {
        const double hz = NoteHz(semitone - 12);
        for (size_t i = 0; i < left.size(); ++i) {
            const double t = double(i) / Rate;
            const double env = std::min(1.0, t / 1.5) * std::min(1.0, (seconds - t) / 0.5);
            left[i] += 0.09 * env * std::sin(2 * Pi * hz * t);
            right[i] += 0.09 * env * std::sin(2 * Pi * hz * 1.003 * t);
        }
    }
    AddNote(left, 2.0, 1.5, NoteHz(24), 0.2);
    AddNote(right, 2.05, 1.5, NoteHz(28), 0.2);
    MovieWriterSpec spec;
    spec.Width = MovieWidth;
    spec.Height = MovieHeight;
    spec.FramesPerSecond = MovieFps;
    spec.FrameCount = MovieFrames;
    spec.SoundRate = Rate;
    spec.SoundChannels = 2;
    std::string error;
    auto sound = [&](long long first, short* samples, int count) {
        for (int i = 0; i < count; ++i) {
            const size_t k = size_t(first + i);
            const double l = k < left.size() ? left[k] : 0, r = k < right.size() ? right[k] : 0;
            samples[2 * i] = short(std::lround(std::clamp(l, -1.0, 1.0) * 32000));
            samples[2 * i + 1] = short(std::lround(std::clamp(r, -1.0, 1.0) * 32000));
        }
    };
    if (!WriteMovieFile(dir + "/Opening.avi", spec, OpeningFrame, sound, &error)) {
        std::fprintf(stderr, "samplegen: %s\n", error.c_str());
        return false;
    }
    return true;
}

// Two tiny movies, with and without sound, for the movie fuzz target.
bool MovieSeeds(const std::string& dir) {
    MovieWriterSpec spec;
    spec.Width = 24;
    spec.Height = 16;
    spec.FrameCount = 3;
    spec.SoundRate = 8000;
    spec.SoundChannels = 1;
    auto frame = [](int n, unsigned char* rgb) {
        for (int i = 0; i < 24 * 16 * 3; ++i) rgb[i] = BYTE(i * 5 + n * 40);
    };
    auto sound = [](long long first, short* samples, int count) {
        for (int i = 0; i < count; ++i) samples[i] = short(((first + i) % 40) * 800 - 16000);
    };
    std::string error;
    if (!WriteMovieFile(dir + "/tone.avi", spec, frame, sound, &error)) return false;
    spec.SoundRate = 0;
    return WriteMovieFile(dir + "/silent.avi", spec, frame, sound, &error) == 1;
}
