// The registry file as a round trip, on arbitrary file contents: every key
// and value named in the file is read (found, missing or too long) without a
// crash or an overrun; writing each value back as it was read leaves the file
// byte for byte; and a new value, once written, reads back from the file
// with every other value as it was and every line of the file kept.
#include "platform/win32.h"
#include "tests/win32/test_folder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Memory-backed where there is such a folder, as every write syncs.
TestFolder Made("/dev/shm");

// Puts bytes in place of the file at path as another program would: a new
// file renamed over it, which the registry then reads afresh.
void Replace(const std::string& path, const std::string& bytes) {
    WriteWholeFile(path + ".new", bytes);
    if (std::rename((path + ".new").c_str(), path.c_str()) != 0) std::abort();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

bool HasNoCase(const std::string& text, const char* word) {
    std::string lower = text;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return lower.find(word) != std::string::npos;
}

struct Answer {
    LONG Result;
    DWORD Type;
    std::string Data;
    bool operator==(const Answer& other) const {
        return Result == other.Result && Type == other.Type && Data == other.Data;
    }
};

const char SettingsKey[] = "Software\\Kesto\\Brivalte";

// What each key and value of the lists answers; Result -1 for a key that
// does not open.
std::vector<Answer> Snapshot(const std::vector<std::string>& keys,
                             const std::vector<std::string>& names) {
    std::vector<Answer> answers;
    for (const std::string& path : keys) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
            answers.insert(answers.end(), names.size(), Answer{-1, 0, {}});
            continue;
        }
        for (const std::string& name : names) {
            BYTE buffer[260];
            DWORD room = sizeof buffer, type = 0;
            LONG result = RegQueryValueExA(key, name.c_str(), nullptr, &type, buffer, &room);
            Answer answer{result, type, {}};
            if (result == ERROR_SUCCESS) answer.Data.assign(reinterpret_cast<char*>(buffer), room);
            if (result == ERROR_MORE_DATA) {
                std::vector<BYTE> big(room);
                DWORD size = room;
                answer.Result =
                    RegQueryValueExA(key, name.c_str(), nullptr, &type, big.data(), &size);
                answer.Data.assign(reinterpret_cast<char*>(big.data()), size);
            }
            answers.push_back(answer);
        }
        RegCloseKey(key);
    }
    return answers;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("BRIVALTE_NO_DIALOGS", "1", 1);
    if (Made.Path.empty()) std::abort();
    setenv("BRIVALTE_REGISTRY", (Made.Path + "/registry.reg").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string path = Made.Path + "/registry.reg";
    Replace(path, input);

    // The keys and value names the file speaks of, and those the engine reads.
    std::vector<std::string> keys = {SettingsKey, "Software\\Kesto\\Brivalte\\Install", "Software"};
    std::vector<std::string> names = {"AutoSpeed", "TextSpeed", "Root", ""};
    for (const std::string& line : Lines(input)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos) continue;
        const char prefix[] = "[HKEY_CURRENT_USER\\";
        if (line.compare(start, sizeof prefix - 1, prefix) == 0 && keys.size() < 8) {
            size_t close = line.find(']', start);
            if (close != std::string::npos)
                keys.push_back(
                    line.substr(start + sizeof prefix - 1, close - start - sizeof prefix + 1));
        } else if (line[start] == '"' && names.size() < 16) {
            size_t close = line.find('"', start + 1);
            if (close != std::string::npos)
                names.push_back(line.substr(start + 1, close - start - 1));
        }
    }
    const std::vector<Answer> read = Snapshot(keys, names);

    // Each value written back as it was read: nothing changes in the file.
    for (size_t k = 0; k < keys.size(); ++k) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, keys[k].c_str(), 0, KEY_ALL_ACCESS, &key) !=
            ERROR_SUCCESS)
            continue;
        for (size_t n = 0; n < names.size(); ++n) {
            const Answer& a = read[k * names.size() + n];
            if (a.Result != ERROR_SUCCESS) continue;
            if (RegSetValueExA(key, names[n].c_str(), 0, a.Type,
                               reinterpret_cast<const BYTE*>(a.Data.data()),
                               static_cast<DWORD>(a.Data.size())) != ERROR_SUCCESS)
                std::abort();
        }
        RegCloseKey(key);
    }
    if (ReadWholeFile(path) != input) std::abort();

    // A new value: read back from the file (replaced, so read afresh), it is
    // there, every other value is as it was, and every line is kept.
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, SettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        std::abort();
    const DWORD mark = 0x12345678;
    const LONG written =
        RegSetValueExA(key, "FuzzMark", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mark), 4);
    RegCloseKey(key);
    if (written == ERROR_SUCCESS && !HasNoCase(input, "fuzzmark")) {
        const std::string output = ReadWholeFile(path);
        Replace(path, output);
        const std::vector<Answer> reread = Snapshot(keys, names);
        for (size_t i = 0; i < read.size(); ++i)
            if (read[i].Result != -1 && !(read[i] == reread[i])) std::abort();
        HKEY settings = nullptr;
        DWORD value = 0, room = 4;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, SettingsKey, 0, KEY_READ, &settings) !=
                ERROR_SUCCESS ||
            RegQueryValueExA(settings, "FuzzMark", nullptr, nullptr,
                             reinterpret_cast<BYTE*>(&value), &room) != ERROR_SUCCESS ||
            value != mark)
            std::abort();
        RegCloseKey(settings);
        // The file's lines, in order, among the new file's (a UTF-16 export
        // is compared through its values only).
        if (!(size >= 2 && data[0] == 0xFF && data[1] == 0xFE)) {
            // A UTF-8 byte-order mark is kept in front of whatever comes first.
            auto text = [](const std::string& bytes) {
                return bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes;
            };
            const std::vector<std::string> before = Lines(text(input)), after = Lines(text(output));
            size_t at = 0;
            for (const std::string& line : before) {
                while (at < after.size() && after[at] != line) ++at;
                if (at == after.size()) std::abort();
                ++at;
            }
        }
    }
    return 0;
}
