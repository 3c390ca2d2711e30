// Wave files and folders for the sound tests, built in the test itself.
#pragma once

#include "platform/dsound.h"
#include "platform/win32.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

// A window handle for SetCooperativeLevel where no real window is needed.
HWND FakeWindow();
// A PCM wave format record.
WAVEFORMATEX Format(int channels, int rate, int bits);

// A fresh temporary folder (mkdtemp), removed with its files by the caller's
// RemoveTree or left for the system's clean-up.
std::string MakeTempDir();
void RemoveTree(const std::string& dir);

struct Chunk {
    std::string id; // four characters
    std::vector<std::uint8_t> data;
    std::uint32_t declaredSize = 0xFFFFFFFF; // the size written; all-ones: data.size()
};

// The 16-byte PCM format chunk data.
std::vector<std::uint8_t> PcmFormat(int channels, int rate, int bits);
// A RIFF file of the given form ("WAVE", "PCMW") and chunks.
std::vector<std::uint8_t> Riff(const std::string& form, const std::vector<Chunk>& chunks);
// A plain PCM wave: "WAVE"/"fmt " or, with ryw, "PCMW"/"FMT ".
std::vector<std::uint8_t> Wave(int channels, int rate, int bits,
                               const std::vector<std::uint8_t>& samples, bool ryw = false);
// 16-bit samples: a sine of `hz` at `amplitude`, `frames` long, on every channel.
std::vector<std::uint8_t> Sine16(int channels, int rate, double hz, double amplitude, int frames);
// 16-bit stereo frames whose left sample is the frame index (mod 32768) and
// right sample minus it: every frame is recognisable in the output.
std::vector<std::uint8_t> Ramp16(int frames, int start = 0);
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> ReadFile(const std::string& path);

} // namespace fixtures

namespace fixtures {

struct Member {
    std::string name;      // without extension, at most 21 bytes
    std::string extension; // at most 3 bytes
    std::vector<std::uint8_t> data;
};
// Writes a ".pfd" pack archive holding the members.
void WritePack(const std::string& path, const std::vector<Member>& members);

} // namespace fixtures
