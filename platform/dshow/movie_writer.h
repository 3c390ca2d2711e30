// Not a DirectShow call: writes a small AVI movie (MJPEG video, 16-bit PCM
// sound) from frames and sound made by the caller, for the layer's tests and
// benchmarks and the sample game's generator.
#pragma once

#include <functional>
#include <string>

struct MovieWriterSpec {
    int Width = 320;
    int Height = 240;
    int FramesPerSecond = 25;
    int FrameCount = 25;
    int SoundRate = 22050; // 0: a movie without sound
    int SoundChannels = 2;
};

// Fills rgb (width x height x 3 bytes, rows top-down, red first) with frame n.
typedef std::function<void(int n, unsigned char* rgb)> MovieFrameMaker;
// Fills count interleaved 16-bit sample frames starting at sample frame first.
typedef std::function<void(long long first, short* samples, int count)> MovieSoundMaker;

// Writes the movie to the host path (UTF-8). Returns 1, or 0 with a reason in
// *error.
int WriteMovieFile(const std::string& hostPath, const MovieWriterSpec& spec,
                   const MovieFrameMaker& frames, const MovieSoundMaker& sound, std::string* error);
