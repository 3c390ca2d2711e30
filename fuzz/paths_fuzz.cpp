// Path resolution and the safe-name check over arbitrary bytes (code page
// 932 and not): a name the check lets through resolves to one entry of its
// folder and never out of it, on an ordinary root and on a root whose host
// spelling has no code page 932 form; resolution and opening never crash.
#include "platform/files.h"
#include "platform/files/host_paths.h"
#include "tests/win32/test_folder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

namespace {

TestFolder Made;      // removed with its contents at the end
std::string Roots[2]; // as the engine has them: code page 932, and host bytes

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("BRIVALTE_NO_DIALOGS", "1", 1);
    if (Made.Path.empty()) std::abort();
    Roots[0] = Made.Path + "/game";
    Roots[1] = Made.Path + "/jos\xC3\xA9"; // josé: no code page 932 form
    NoteHostPathPrefix(Roots[1]);
    for (const std::string& root : Roots) {
        mkdir(root.c_str(), 0700);
        mkdir((root + "/SYSTEM").c_str(), 0700);
        mkdir((root + "/\xE8\xA1\xA8").c_str(), 0700); // 表
        WriteWholeFile(root + "/SYSTEM/System.Dat", "");
        WriteWholeFile(root + "/SYSTEM/system.dat", "");
        WriteWholeFile(root + "/\xE3\x82\xBD.bin", ""); // ソ.bin
    }
    WriteWholeFile(Made.Path + "/secret", "");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the root; the rest, up to a NUL, is the name.
    const std::string& root = Roots[data[0] & 1];
    const std::string name(reinterpret_cast<const char*>(data + 1),
                           strnlen(reinterpret_cast<const char*>(data + 1), size - 1));
    const bool safe = IsSafeFileName(name.c_str()) != 0;
    for (const char* separator : {"\\", "\\SYSTEM\\", "/\x95\x5C\\"}) {
        const std::string path = root + separator + name;
        std::string host;
        if (!ResolvePath(path.c_str(), &host)) continue;
        if (!safe) continue;
        // One entry of the folder asked for: the folder's host path, a slash,
        // a component without a slash that is not "." or "..".
        std::string folder;
        if (!ResolvePath((root + separator).c_str(), &folder)) std::abort();
        if (folder.empty() || folder.back() != '/') folder += '/';
        if (host.compare(0, folder.size(), folder) != 0) std::abort();
        const std::string entry = host.substr(folder.size());
        if (entry.empty() || entry.find('/') != std::string::npos || entry == "." || entry == "..")
            std::abort();
    }
    if (safe) {
        if (FILE* file = FileOpen((root + "\\SYSTEM\\" + name).c_str(), "rb")) std::fclose(file);
    }
    return 0;
}
