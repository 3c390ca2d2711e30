// The sample game's sounds, synthesised: the music (track 1 with an intro and
// a loop part, track 2 looping and the music room's tracks), the sound
// effects and the voices, as .wav files.
#include "tools/samplegen/canvas.h"
#include "tools/samplegen/samplegen.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

bool WriteWav(const std::string& path, const std::vector<double>& left,
              const std::vector<double>* right) {
    const int channels = right ? 2 : 1;
    const uint32_t frames = uint32_t(left.size());
    const uint32_t dataBytes = frames * 2 * channels;
    std::vector<BYTE> out;
    out.reserve(44 + size_t(dataBytes));
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(BYTE(v >> (8 * i)));
    };
    auto u16 = [&](uint32_t v) {
        out.push_back(BYTE(v));
        out.push_back(BYTE(v >> 8));
    };
    auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
    tag("RIFF");
    u32(36 + dataBytes);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);
    u16(channels);
    u32(Rate);
    u32(Rate * 2 * channels);
    u16(2 * channels);
    u16(16);
    tag("data");
    u32(dataBytes);
    for (uint32_t i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch) {
            const double v = ch ? (*right)[i] : left[i];
            const int s = int(std::lround(std::clamp(v, -1.0, 1.0) * 32000));
            u16(uint32_t(uint16_t(int16_t(s))));
        }
    return WriteBytes(path, out);
}

} // namespace

double NoteHz(int semitone) {
    return 440.0 * std::pow(2.0, (semitone - 9) / 12.0);
}

// Adds a soft plucked note (sine with a little second harmonic, quick attack,
// exponential decay) at the given start.
void AddNote(std::vector<double>& track, double start, double length, double hz, double level) {
    const size_t from = size_t(start * Rate);
    const size_t n = size_t(length * Rate);
    for (size_t i = 0; i < n && from + i < track.size(); ++i) {
        const double t = double(i) / Rate;
        const double env = std::min(1.0, t * 200) * std::exp(-3.0 * t / length);
        track[from + i] +=
            level * env * (std::sin(2 * Pi * hz * t) + 0.3 * std::sin(4 * Pi * hz * t));
    }
}

namespace {

// One bar-based tune: melody semitones (relative to C4, -100 = rest) of eighth
// notes at the given tempo, with a bass note at the start of every bar.
std::vector<double> Tune(const std::vector<int>& melody, const std::vector<int>& bass, double bpm) {
    const double eighth = 30.0 / bpm;
    std::vector<double> track(size_t(melody.size() * eighth * Rate), 0.0);
    for (size_t k = 0; k < melody.size(); ++k)
        if (melody[k] > -100) AddNote(track, k * eighth, eighth * 1.8, NoteHz(melody[k]), 0.25);
    for (size_t b = 0; b < bass.size(); ++b)
        AddNote(track, b * 8 * eighth, 8 * eighth, NoteHz(bass[b] - 12), 0.2);
    return track;
}

// A short tune of eighth notes walking a five-note scale, from a seed: the
// music room's tracks. Eight notes a bar, a bass note each bar.
std::vector<double> WalkingTune(unsigned seed, int bars, double bpm, bool minor) {
    static const int Major[] = {0, 2, 4, 7, 9, 12, 14, 16};
    static const int Minor[] = {0, 3, 5, 7, 10, 12, 15, 17};
    const int* scale = minor ? Minor : Major;
    std::vector<int> melody, bass;
    int step = 3;
    for (int k = 0; k < bars * 8; ++k) {
        seed = seed * 1103515245u + 12345u;
        const int move = int((seed >> 16) % 5) - 2; // -2 .. 2 scale steps
        step = std::clamp(step + move, 0, 7);
        // The last two eighths of a phrase rest.
        melody.push_back(k % 16 >= 14 ? -100 : scale[step]);
    }
    for (int b = 0; b < bars; ++b) bass.push_back(scale[(b * 3) % 5] - (minor ? 3 : 0));
    return Tune(melody, bass, bpm);
}

// The music room's tracks: number, intro and loop (A and B files) or one
// file, and tempo, as the engine's track table lists them.
bool MusicRoomTracks(const std::string& dir) {
    struct {
        int Number;
        bool IntroLoop;
        double Bpm;
        bool Minor;
    } tracks[] = {{3, true, 96, false}, {4, false, 88, false},   {5, false, 110, false},
                  {6, false, 64, true}, {7, true, 55, true},     {8, false, 120, false},
                  {9, false, 70, true}, {10, false, 60, true},   {11, false, 150, false},
                  {12, true, 84, true}, {13, false, 132, false}, {14, false, 100, false},
                  {16, true, 90, false}};
    for (const auto& t : tracks) {
        char name[32];
        const unsigned seed = 7919u * unsigned(t.Number);
        if (t.IntroLoop) {
            std::snprintf(name, sizeof name, "/BGM%02dA.wav", t.Number);
            if (!WriteWav(dir + name, WalkingTune(seed, 1, t.Bpm, t.Minor), NULL)) return false;
            std::snprintf(name, sizeof name, "/BGM%02dB.wav", t.Number);
            if (!WriteWav(dir + name, WalkingTune(seed + 1, 2, t.Bpm, t.Minor), NULL)) return false;
        } else {
            std::snprintf(name, sizeof name, "/BGM%02d.wav", t.Number);
            if (!WriteWav(dir + name, WalkingTune(seed, 2, t.Bpm, t.Minor), NULL)) return false;
        }
    }
    return true;
}

} // namespace

bool Music(const std::string& dir) {
    // Track 1, intro and loop: a gentle tune in C major.
    const std::vector<int> intro = {0, 4, 7, 12, 11, 7, 4, 2, 0, 4, 7, 9, 7, -100, -100, -100};
    const std::vector<int> loop = {12, 11, 9, 7, 9, 7, 4, 2, 4, 5, 7, 9, 7, 4,    2,    0,
                                   5,  4,  2, 0, 2, 4, 5, 7, 4, 2, 0, 2, 0, -100, -100, -100};
    const std::vector<int> introBass = {0, -5};
    const std::vector<int> loopBass = {0, -7, -3, -5};
    // Track 2, one piece that loops: a slow minor tune for the night.
    const std::vector<int> night = {9, 12, 16, 12, 9, 12, 16, 14, 7, 11, 14, 11, 7, 11, 14,   12,
                                    5, 9,  12, 9,  5, 9,  12, 11, 4, 8,  11, 8,  4, 8,  -100, -100};
    const std::vector<int> nightBass = {-3, -5, -7, -8};
    const std::vector<double> a = Tune(intro, introBass, 100), b = Tune(loop, loopBass, 100),
                              c = Tune(night, nightBass, 72);
    return WriteWav(dir + "/BGM01A.WAV", a, NULL) && WriteWav(dir + "/BGM01B.wav", b, NULL) &&
           WriteWav(dir + "/bgm02.wav", c, NULL) && MusicRoomTracks(dir);
}

bool Effects(const std::string& dir) {
    // A chime: three bell partials, decaying.
    std::vector<double> chime(size_t(1.5 * Rate), 0.0);
    for (size_t i = 0; i < chime.size(); ++i) {
        const double t = double(i) / Rate;
        chime[i] = 0.5 * std::exp(-3 * t) *
                   (std::sin(2 * Pi * 880 * t) + 0.5 * std::sin(2 * Pi * 1320 * t + 1) +
                    0.25 * std::sin(2 * Pi * 2217 * t + 2));
    }
    // A knock on a door: two low thumps of filtered noise.
    std::vector<double> knock(size_t(0.7 * Rate), 0.0);
    unsigned seed = 1;
    double lp = 0;
    for (size_t i = 0; i < knock.size(); ++i) {
        const double t = double(i) / Rate;
        seed = seed * 1664525u + 1013904223u;
        const double noise = ((seed >> 9) / double(1u << 23)) * 2 - 1;
        lp += 0.15 * (noise - lp);
        const double env = std::exp(-40 * t) + (t > 0.3 ? std::exp(-40 * (t - 0.3)) : 0);
        knock[i] = 1.6 * env * (lp + 0.6 * std::sin(2 * Pi * 110 * t));
    }
    // Wind: slowly swelling noise, in stereo, for a loop.
    std::vector<double> windL(size_t(3.0 * Rate)), windR(windL.size());
    double l1 = 0, l2 = 0;
    for (size_t i = 0; i < windL.size(); ++i) {
        const double t = double(i) / Rate;
        seed = seed * 1664525u + 1013904223u;
        const double n1 = ((seed >> 9) / double(1u << 23)) * 2 - 1;
        seed = seed * 1664525u + 1013904223u;
        const double n2 = ((seed >> 9) / double(1u << 23)) * 2 - 1;
        l1 += 0.05 * (n1 - l1);
        l2 += 0.05 * (n2 - l2);
        const double swell = 0.6 + 0.4 * std::sin(2 * Pi * t / 3.0);
        windL[i] = 1.5 * swell * l1;
        windR[i] = 1.5 * swell * l2;
    }
    // A railway crossing's bell for a loop: two pitches in turn, each ding
    // decaying before the next.
    std::vector<double> bell(size_t(1.2 * Rate), 0.0);
    for (size_t i = 0; i < bell.size(); ++i) {
        const double t = double(i) / Rate;
        const int ding = int(t / 0.3);
        const double since = t - ding * 0.3, hz = ding % 2 ? 700 : 760;
        bell[i] = 0.45 * std::exp(-9 * since) *
                  (std::sin(2 * Pi * hz * t) + 0.4 * std::sin(2 * Pi * 2.7 * hz * t));
    }
    return WriteWav(dir + "/Chime.wav", chime, NULL) && WriteWav(dir + "/KNOCK.WAV", knock, NULL) &&
           WriteWav(dir + "/wind.wav", windL, &windR) &&
           WriteWav(dir + "/Crossing.wav", bell, NULL);
}

namespace {

// A voice line: a buzzing source through two vowel formants, syllable by
// syllable, with a falling pitch contour.
std::vector<double> Voice(double basePitch, const std::vector<std::pair<double, double>>& vowels) {
    const double syllable = 0.18;
    std::vector<double> out(size_t(syllable * vowels.size() * Rate + 0.2 * Rate), 0.0);
    double phase = 0;
    // Two resonators per formant pair.
    double y1[2] = {0, 0}, y2[2] = {0, 0};
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / Rate;
        const size_t k = std::min(vowels.size() - 1, size_t(t / syllable));
        const double inSyl = t - k * syllable;
        const double pitch = basePitch * (1.1 - 0.2 * t / (syllable * vowels.size()));
        phase += pitch / Rate;
        const double src = (phase - std::floor(phase)) * 2 - 1; // sawtooth
        double sum = 0;
        const double f[2] = {vowels[k].first, vowels[k].second};
        for (int r = 0; r < 2; ++r) {
            const double bw = 120, rr = std::exp(-Pi * bw / Rate);
            const double a1 = 2 * rr * std::cos(2 * Pi * f[r] / Rate), a2 = -rr * rr;
            const double y = (1 - rr) * src + a1 * y1[r] + a2 * y2[r];
            y2[r] = y1[r];
            y1[r] = y;
            sum += y;
        }
        const double env = t < syllable * vowels.size()
                               ? std::min(1.0, inSyl * 60) * std::min(1.0, (syllable - inSyl) * 40)
                               : 0;
        out[i] = 0.6 * env * sum;
    }
    return out;
}

} // namespace

bool Voices(const std::string& dir) {
    // Vowel formants (Hz): a, i, u, e, o.
    const std::pair<double, double> A{800, 1200}, I{300, 2300}, U{350, 1300}, E{500, 1900},
        O{500, 800};
    return WriteWav(dir + "/aoi001.wav", Voice(260, {O, A, O, U, O, A, E, A}), NULL) &&
           WriteWav(dir + "/aoi002.wav", Voice(270, {I, U, O, A, I, E, U, O, A}), NULL) &&
           WriteWav(dir + "/HARU001.WAV", Voice(150, {O, U, A, E, O, I}), NULL);
}
