// Reading saves: arbitrary bytes as the system data file and as a game
// save, loaded by LoadSaveFile (and the slot preview), both as they stand
// and as data bytes given good check bytes, so that the record checks and
// the restores see every value. The nested fade has nothing to wait for: a
// quit is pending, as when the program closes during a load.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "platform/win32.h"
#include "save/save_format.h"
#include "save/save_load.h"
#include "save/save_slots.h"
#include "save/save_stream.h"
#include "shell/data_folders.h"

namespace {

std::string Folder;

void RemoveFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
}

void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    if (size) std::fwrite(data, 1, size, file);
    std::fclose(file);
}

void WriteSlot(int slot, const std::uint8_t* data, std::size_t size) {
    char name[32];
    std::snprintf(name, sizeof name, "/SAVE/Save%02d.dat", slot);
    WriteFile(Folder + name, data, size);
}

// The input's bytes as the record's data bytes (cut or padded with 0).
std::vector<std::uint8_t> Encoded(const std::uint8_t* data, std::size_t size, std::size_t record) {
    std::vector<std::uint8_t> bytes(data, data + (size < record ? size : record));
    bytes.resize(record);
    CSaveStream stream;
    stream.OpenMemory();
    stream.Write(bytes.data(), bytes.size());
    return std::vector<std::uint8_t>(stream.Bytes(), stream.Bytes() + stream.Size());
}

void LoadBoth() {
    LoadSaveFile(0);
    LoadSaveFile(1);
    LoadSlotPreview(1);
    // A damaged system data file is kept aside; the next run starts clean.
    std::remove((Folder + "/SAVE/Save00.dat.bad").c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("BRIVALTE_NO_DIALOGS", "1", 1);
    char folder[] = "/tmp/brivalte-fuzz-save-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    Folder = folder;
    std::string script = Folder + "/SCRIPT";
    std::string save = Folder + "/SAVE";
    if (mkdir(script.c_str(), 0755) != 0 || mkdir(save.c_str(), 0755) != 0) std::abort();
    // The script a save resumes in: 256 bytes of page ends.
    std::vector<std::uint8_t> code(256, 0x10);
    WriteFile(script + "/Main.bin", code.data(), code.size());
    if (!BuildDataFolders(Folder.c_str())) std::abort();
    std::atexit(RemoveFolder);
    PostQuitMessage(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    WriteSlot(0, data, size);
    WriteSlot(1, data, size);
    LoadBoth();

    std::vector<std::uint8_t> system = Encoded(data, size, SystemDataSize);
    std::vector<std::uint8_t> game = Encoded(data, size, SaveRecordSize);
    WriteSlot(0, system.data(), system.size());
    WriteSlot(1, game.data(), game.size());
    LoadBoth();
    return 0;
}
