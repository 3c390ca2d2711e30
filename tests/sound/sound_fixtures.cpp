/*
 * Builds sound test input in memory and moves it to and from disk. Sample generators give raw
 * little-endian PCM bytes, which Wave pairs with a format chunk and Riff wraps into a complete
 * file image; WriteFile then stores it, usually in a folder from MakeTempDir that RemoveTree
 * deletes. The builders share no state, so their results depend only on their arguments. WritePack
 * takes another route, handing its members to the pack builder and writing the archive it returns.
 */
#include "sound_fixtures.h"

#include "tools/pfdpack/pfd_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fixtures {

HWND FakeWindow() {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000));
}

WAVEFORMATEX Format(int channels, int rate, int bits) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = static_cast<WORD>(channels);
    f.nSamplesPerSec = static_cast<DWORD>(rate);
    f.wBitsPerSample = static_cast<WORD>(bits);
    // Bytes per frame, from which the byte rate follows: 2 channels of 16 bits give 4, and at
    // 44100 Hz 176400 bytes a second.
    f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    return f;
}

std::string MakeTempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "brivalte-sound-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy. On failure
    // the result is an empty string.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    char* made = mkdtemp(buffer.data());
    return made ? std::string(made) : std::string();
}

void RemoveTree(const std::string& dir) {
    // Errors are dropped so that clean-up cannot fail a test, and the empty name of a failed
    // MakeTempDir is passed over.
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
}

static void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    // Lowest byte first: 44100, or 0xAC44, becomes 44 AC 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

static void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

std::vector<std::uint8_t> PcmFormat(int channels, int rate, int bits) {
    std::vector<std::uint8_t> f;
    int align = channels * bits / 8;
    Put16(f, 1);
    Put16(f, static_cast<std::uint16_t>(channels));
    Put32(f, static_cast<std::uint32_t>(rate));
    Put32(f, static_cast<std::uint32_t>(rate * align));
    Put16(f, static_cast<std::uint16_t>(align));
    Put16(f, static_cast<std::uint16_t>(bits));
    return f;
}

std::vector<std::uint8_t> Riff(const std::string& form, const std::vector<Chunk>& chunks) {
    std::vector<std::uint8_t> body(form.begin(), form.end());
    for (const Chunk& c : chunks) {
        body.insert(body.end(), c.id.begin(), c.id.end());
        // A size set by the caller is written as it is, even if it disagrees with the data, so a
        // test can make a malformed chunk.
        Put32(body, c.declaredSize == 0xFFFFFFFF ? static_cast<std::uint32_t>(c.data.size())
                                                 : c.declaredSize);
        body.insert(body.end(), c.data.begin(), c.data.end());
        // The pad byte follows the real data length and is left out of the chunk's own size, but
        // it counts in the file's size.
        if (c.data.size() % 2) body.push_back(0); // RIFF pads odd chunks
    }
    std::vector<std::uint8_t> out = {'R', 'I', 'F', 'F'};
    // The size covers the form name and the chunks, not the 8 bytes before them: 88200 bytes of
    // samples in a plain wave give 4 + 24 + 8 + 88200 = 88236.
    Put32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<std::uint8_t> Wave(int channels, int rate, int bits,
                               const std::vector<std::uint8_t>& samples, bool ryw) {
    return Riff(ryw ? "PCMW" : "WAVE",
                {{ryw ? "FMT " : "fmt ", PcmFormat(channels, rate, bits)}, {"data", samples}});
}

std::vector<std::uint8_t> Sine16(int channels, int rate, double hz, double amplitude, int frames) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < frames; ++i) {
        double v = amplitude * std::sin(2.0 * M_PI * hz * i / rate);
        // The amplitude must stay within 32767, or the rounded value no longer fits 16 bits.
        auto s = static_cast<std::int16_t>(std::lround(v));
        for (int c = 0; c < channels; ++c) Put16(out, static_cast<std::uint16_t>(s));
    }
    return out;
}

std::vector<std::uint8_t> Ramp16(int frames, int start) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < frames; ++i) {
        // Wrapping at 32768 keeps the value at 32767 or less, so both it and its negative fit a
        // 16-bit sample.
        auto v = static_cast<std::int16_t>((start + i) % 32768);
        Put16(out, static_cast<std::uint16_t>(v));
        Put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(-v)));
    }
    return out;
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

} // namespace fixtures

namespace fixtures {

void WritePack(const std::string& path, const std::vector<Member>& members) {
    std::vector<PackMember> pack;
    for (const Member& m : members)
        pack.push_back({m.name, m.extension, std::string(m.data.begin(), m.data.end())});
    std::string archive, error;
    // If the archive cannot be built, the assertion returns from here before anything is written,
    // but the calling test goes on.
    ASSERT_EQ(BuildPackArchive(pack, &archive, &error), 1) << error;
    WriteFile(path, std::vector<std::uint8_t>(archive.begin(), archive.end()));
}

} // namespace fixtures
