// Fuzzes CPackFile over arbitrary archive bytes: the input is written as the
// only archive of a folder, then members are requested and read, sought and
// searched for RIFF chunks.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/pack_file.h"

namespace {

std::string Folder;  // the temporary folder holding DATA.pfd
std::string Archive; // its path

void Exercise(const char* request) {
    CPackFile file;
    if (!file.Open(request)) return;
    unsigned char buffer[64];
    file.Read(buffer, 16, 1);
    file.ReadSome(buffer, sizeof buffer);
    file.AtEnd();
    file.Seek(-8, SEEK_END);
    file.Read(buffer, 1, 32);
    file.Seek(static_cast<long>(file.Size()) + 100, SEEK_SET);
    file.Read(buffer, 4, 4);
    MMCKINFO riff = {};
    if (file.FindChunk(&riff, nullptr, 0) == 0) {
        MMCKINFO chunk = {};
        chunk.ckid = MakeFourCC('f', 'm', 't', ' ');
        file.FindChunk(&chunk, &riff, MMIO_FINDCHUNK);
        chunk.ckid = MakeFourCC('d', 'a', 't', 'a');
        if (file.FindChunk(&chunk, &riff, MMIO_FINDCHUNK) == 0) {
            while (file.ReadSome(buffer, sizeof buffer) > 0) {
            }
        }
    }
    file.Close();
}

std::string Made; // the temporary folder itself

void RemoveFolder() {
    std::remove(Archive.c_str());
    rmdir(Made.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("BRIVALTE_NO_DIALOGS", "1", 1);
    char pattern[] = "/tmp/pack_fuzz_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) return 0;
    Made = made;
    Folder = Made + "/DATA";
    std::atexit(RemoveFolder);
    Archive = Folder + ".pfd";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (Archive.empty()) return 0;
    // Each input is a new file put in place of the last one: the reader
    // keeps an archive's directory while the file stays the same, and a
    // file rewritten in place to the same size within one tick of the clock
    // would look the same.
    const std::string written = Archive + ".new";
    FILE* out = std::fopen(written.c_str(), "wb");
    if (!out) return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    if (std::rename(written.c_str(), Archive.c_str()) != 0) return 0;
    static const char* const Requests[] = {"se01.wav", "bg01.mrl", "README.TXT", "a", "x.y"};
    for (const char* name : Requests) {
        std::string request = Folder + "\\" + name;
        Exercise(request.c_str());
    }
    // The member named by the first entry, whatever it is.
    if (size >= 4 + 24) {
        std::string name(reinterpret_cast<const char*>(data) + 4, 21);
        name.resize(name.find('\0') == std::string::npos ? 21 : name.find('\0'));
        std::string extension(reinterpret_cast<const char*>(data) + 25, 3);
        extension.resize(extension.find('\0') == std::string::npos ? 3 : extension.find('\0'));
        // Names that would lead out of the folder are refused, as the engine
        // refuses them.
        if (IsSafeFileName(name.c_str()) &&
            (extension.empty() || IsSafeFileName(extension.c_str()))) {
            std::string request = Folder + "\\" + name + "." + extension;
            Exercise(request.c_str());
        }
    }
    return 0;
}
