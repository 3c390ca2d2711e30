// The registry file reader on arbitrary file contents: every key and value
// the settings read must be answered (found, missing or too long) without a
// crash or an overrun.
#include "platform/win32.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string RegistryPath;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("BRIVALTE_NO_DIALOGS", "1", 1);
    char folder[] = "/tmp/brivalte-fuzz-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    RegistryPath = std::string(folder) + "/registry.reg";
    setenv("BRIVALTE_REGISTRY", RegistryPath.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FILE* file = std::fopen(RegistryPath.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    const char* names[] = {"AutoSpeed", "TextSpeed", "Root", "", "Blob"};
    const char* keys[] = {"Software\\Kesto\\Brivalte", "Software\\Kesto\\Brivalte\\Install",
                          "Software"};
    for (const char* path : keys) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
        for (const char* name : names) {
            BYTE buffer[260];
            DWORD room = sizeof buffer, type = 0;
            RegQueryValueExA(key, name, nullptr, &type, buffer, &room);
            DWORD small = 4;
            RegQueryValueExA(key, name, nullptr, &type, buffer, &small);
        }
        RegCloseKey(key);
    }
    return 0;
}
