// The registry: a text file in the registry-export format, read on every
// call (it is small and another copy or a test may have changed it) and
// replaced atomically on every write.
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\Kesto\Brivalte]
//   "AutoSpeed"=dword:00000019
//   "Root"="/home/me/game"
//
// Strings are UTF-8 in the file and code page 932 for the engine; a string
// that does not convert either way is kept losslessly as hex(1).
#include "platform/win32.h"
#include "platform/win32/cp932_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

struct HKEY__ {
    std::string Path; // "HKEY_CURRENT_USER\Software\..."
};

namespace {

struct RegValue {
    std::string Name;
    DWORD Type;
    std::string Data;
};

struct RegKey {
    std::string Path;
    std::vector<RegValue> Values;
};

std::mutex RegistryLock;

std::string RegistryPath() {
    const char* path = std::getenv("BRIVALTE_REGISTRY");
    if (path && *path) return path;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config && *config)
        base = config;
    else {
        const char* home = std::getenv("HOME");
        base = std::string(home ? home : ".") + "/.config";
    }
    return base + "/brivalte/registry.reg";
}

bool SameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads "..." with \\ and \" escapes starting at text[pos] == '"'; pos ends
// after the closing quote.
bool ParseQuoted(const std::string& text, size_t& pos, std::string& out) {
    if (pos >= text.size() || text[pos] != '"') return false;
    ++pos;
    out.clear();
    while (pos < text.size()) {
        char c = text[pos++];
        if (c == '"') return true;
        if (c == '\\' && pos < text.size()) c = text[pos++];
        out += c;
    }
    return false;
}

bool ParseHexBytes(const std::string& text, std::string& out) {
    out.clear();
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == ',' || c == ' ' || c == '\t' || c == '\\' || c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (i + 1 >= text.size()) return false;
        int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// One value line (continuations already joined). Malformed lines are skipped.
bool ParseValue(const std::string& line, RegValue& value) {
    size_t pos = 0;
    if (line[0] == '@') {
        value.Name.clear();
        pos = 1;
    } else if (!ParseQuoted(line, pos, value.Name))
        return false;
    if (pos >= line.size() || line[pos] != '=') return false;
    std::string rest = line.substr(pos + 1);
    if (!rest.empty() && rest[0] == '"') {
        size_t p = 0;
        std::string utf8;
        if (!ParseQuoted(rest, p, utf8)) return false;
        std::string bytes;
        if (!Utf8ToCp932(utf8, bytes)) bytes = utf8;
        value.Type = REG_SZ;
        value.Data = bytes + '\0';
        return true;
    }
    if (rest.compare(0, 6, "dword:") == 0) {
        std::string digits = rest.substr(6);
        if (digits.empty() || digits.size() > 8) return false;
        DWORD v = 0;
        for (char c : digits) {
            int d = HexDigit(c);
            if (d < 0) return false;
            v = v * 16 + static_cast<DWORD>(d);
        }
        value.Type = REG_DWORD;
        value.Data.assign(reinterpret_cast<const char*>(&v), 4);
        return true;
    }
    if (rest.compare(0, 4, "hex:") == 0) {
        value.Type = REG_BINARY;
        return ParseHexBytes(rest.substr(4), value.Data);
    }
    if (rest.compare(0, 4, "hex(") == 0) {
        size_t close = rest.find("):");
        if (close == std::string::npos) return false;
        char* end = nullptr;
        unsigned long type = std::strtoul(rest.c_str() + 4, &end, 16);
        if (end != rest.c_str() + close) return false;
        value.Type = static_cast<DWORD>(type);
        return ParseHexBytes(rest.substr(close + 2), value.Data);
    }
    return false;
}

std::vector<RegKey> LoadRegistry() {
    std::vector<RegKey> keys;
    FILE* file = std::fopen(RegistryPath().c_str(), "rb");
    if (!file) return keys;
    std::string content;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, got);
    std::fclose(file);

    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i <= content.size(); ++i) {
        if (i == content.size() || content[i] == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // A trailing backslash continues a hex value on the next line.
            if (!line.empty() && line.back() == '\\' && line.find("=hex") != std::string::npos &&
                i < content.size()) {
                line.pop_back();
                continue;
            }
            lines.push_back(line);
            line.clear();
        } else
            line += content[i];
    }
    RegKey* current = nullptr;
    for (std::string& text : lines) {
        size_t start = text.find_first_not_of(" \t");
        if (start == std::string::npos) continue;
        text.erase(0, start);
        if (text[0] == ';') continue;
        if (text[0] == '[') {
            size_t close = text.rfind(']');
            current = nullptr;
            if (close == std::string::npos || text.size() < 3 || text[1] == '-') continue;
            keys.push_back(RegKey{text.substr(1, close - 1), {}});
            current = &keys.back();
            continue;
        }
        RegValue value;
        if (current && (text[0] == '"' || text[0] == '@') && ParseValue(text, value)) {
            bool replaced = false;
            for (RegValue& old : current->Values)
                if (SameText(old.Name, value.Name)) {
                    old = value;
                    replaced = true;
                }
            if (!replaced) current->Values.push_back(value);
        }
    }
    return keys;
}

std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + '"';
}

std::string HexList(const std::string& data) {
    std::string out;
    char hex[4];
    for (size_t i = 0; i < data.size(); ++i) {
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(data[i]));
        if (i) out += ',';
        out += hex;
    }
    return out;
}

std::string FormatValue(const RegValue& value) {
    std::string line = value.Name.empty() ? "@" : Quote(value.Name);
    line += '=';
    if (value.Type == REG_DWORD && value.Data.size() == 4) {
        DWORD v;
        std::memcpy(&v, value.Data.data(), 4);
        char digits[16];
        std::snprintf(digits, sizeof digits, "dword:%08x", v);
        return line + digits;
    }
    if (value.Type == REG_SZ && !value.Data.empty() && value.Data.back() == '\0') {
        std::string bytes = value.Data.substr(0, value.Data.size() - 1);
        std::string utf8;
        if (bytes.find('\0') == std::string::npos && bytes.find('\n') == std::string::npos &&
            Cp932ToUtf8(bytes, utf8)) {
            std::string back;
            if (Utf8ToCp932(utf8, back) && back == bytes) return line + Quote(utf8);
        }
    }
    if (value.Type == REG_BINARY) return line + "hex:" + HexList(value.Data);
    char type[16];
    std::snprintf(type, sizeof type, "hex(%x):", value.Type);
    return line + type + HexList(value.Data);
}

bool MakeParentFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        std::string dir = path.substr(0, slash);
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

LONG SaveRegistry(const std::vector<RegKey>& keys) {
    std::string text = "REGEDIT4\n";
    for (const RegKey& key : keys) {
        text += "\n[" + key.Path + "]\n";
        for (const RegValue& value : key.Values) text += FormatValue(value) + "\n";
    }
    std::string path = RegistryPath();
    if (!MakeParentFolders(path)) return ERROR_ACCESS_DENIED;
    std::string temporary = path + ".tmp" + std::to_string(getpid());
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) return ERROR_ACCESS_DENIED;
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = (std::fflush(file) == 0) && ok;
    ok = (fsync(fileno(file)) == 0) && ok;
    ok = (std::fclose(file) == 0) && ok;
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return ERROR_ACCESS_DENIED;
    }
    return ERROR_SUCCESS;
}

RegKey* FindKey(std::vector<RegKey>& keys, const std::string& path) {
    for (RegKey& key : keys)
        if (SameText(key.Path, path)) return &key;
    return nullptr;
}

// HKEY_CURRENT_USER or a handle of ours (the other predefined keys are not
// offered).
bool ValidHandle(HKEY key) {
    ULONG_PTR value = reinterpret_cast<ULONG_PTR>(key);
    return key == HKEY_CURRENT_USER || (key && (value < 0x80000000u || value > 0x800000FFu));
}

// The full path of key + subKey, or empty for a bad handle.
std::string JoinPath(HKEY key, LPCSTR subKey) {
    std::string base;
    if (key == HKEY_CURRENT_USER)
        base = "HKEY_CURRENT_USER";
    else if (ValidHandle(key))
        base = key->Path;
    else
        return {};
    std::string sub = subKey ? subKey : "";
    std::string path = base;
    std::string part;
    for (size_t i = 0; i <= sub.size(); ++i) {
        if (i == sub.size() || sub[i] == '\\') {
            if (!part.empty()) path += "\\" + part;
            part.clear();
        } else
            part += sub[i];
    }
    return path;
}

} // namespace

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM, void*, HKEY* result,
                     DWORD* disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::string path = JoinPath(key, subKey);
    if (path.empty()) return ERROR_INVALID_HANDLE;
    std::lock_guard<std::mutex> guard(RegistryLock);
    std::vector<RegKey> keys = LoadRegistry();
    bool created = false;
    // Every missing key along the path gets its own section, as in an export.
    for (size_t slash = path.find('\\');; slash = path.find('\\', slash + 1)) {
        std::string prefix = slash == std::string::npos ? path : path.substr(0, slash);
        if (prefix.find('\\') != std::string::npos && !FindKey(keys, prefix)) {
            keys.push_back(RegKey{prefix, {}});
            created = true;
        }
        if (slash == std::string::npos) break;
    }
    if (created) {
        LONG saved = SaveRegistry(keys);
        if (saved != ERROR_SUCCESS) return saved;
    }
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = new HKEY__{path};
    return ERROR_SUCCESS;
}

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, HKEY* result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::string path = JoinPath(key, subKey);
    if (path.empty()) return ERROR_INVALID_HANDLE;
    std::lock_guard<std::mutex> guard(RegistryLock);
    std::vector<RegKey> keys = LoadRegistry();
    if (path != "HKEY_CURRENT_USER" && !FindKey(keys, path)) return ERROR_FILE_NOT_FOUND;
    *result = new HKEY__{path};
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    if (key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
    if (!ValidHandle(key)) return ERROR_INVALID_HANDLE;
    delete key;
    return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size) {
    if (!ValidHandle(key) || key == HKEY_CURRENT_USER) return ERROR_INVALID_HANDLE;
    if (size && !data) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(RegistryLock);
    std::vector<RegKey> keys = LoadRegistry();
    RegKey* target = FindKey(keys, key->Path);
    if (!target) { // deleted behind our back: as the key is open, bring it back
        keys.push_back(RegKey{key->Path, {}});
        target = &keys.back();
    }
    RegValue value{valueName ? valueName : "", type,
                   std::string(reinterpret_cast<const char*>(data), size)};
    bool replaced = false;
    for (RegValue& old : target->Values)
        if (SameText(old.Name, value.Name)) {
            old = value;
            replaced = true;
        }
    if (!replaced) target->Values.push_back(value);
    return SaveRegistry(keys);
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
    if (!ValidHandle(key)) return ERROR_INVALID_HANDLE;
    if (data && !size) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(RegistryLock);
    std::vector<RegKey> keys = LoadRegistry();
    RegKey* target = FindKey(keys, key->Path);
    if (!target) return ERROR_FILE_NOT_FOUND;
    std::string name = valueName ? valueName : "";
    for (const RegValue& value : target->Values) {
        if (!SameText(value.Name, name)) continue;
        if (type) *type = value.Type;
        DWORD length = static_cast<DWORD>(value.Data.size());
        if (data) {
            if (length > *size) {
                *size = length;
                return ERROR_MORE_DATA;
            }
            std::memcpy(data, value.Data.data(), length);
        }
        if (size) *size = length;
        return ERROR_SUCCESS;
    }
    return ERROR_FILE_NOT_FOUND;
}
