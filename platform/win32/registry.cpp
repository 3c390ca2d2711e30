// The registry: a text file in the registry-export format, parsed once and
// kept (a stat per call notices another writer's replacement), and written
// only when a value really changes.
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\Kesto\Brivalte]
//   "AutoSpeed"=dword:00000019
//   "Root"="/home/me/game"
//
// The file is kept as its lines; the keys and values are read from them. A
// write replaces the lines of the one value it changes (or inserts one) and
// leaves every other line byte for byte: comments, other value types,
// malformed lines, other keys. A UTF-16 export (byte-order mark FF FE) is
// read and written back as UTF-16.
//
// Strings are UTF-8 in the file and code page 932 for the engine; a string
// that does not convert either way is kept losslessly as hex(1). A string of
// the file that has no code page 932 form reaches the engine as its UTF-8
// bytes, and the files layer is told so that a path built on it (the
// installation folder) reaches the file system unchanged.
#include "platform/files/host_paths.h"
#include "platform/files/temporary_files.h"
#include "platform/win32.h"
#include "platform/win32/cp932_text.h"
#include "platform/win32/registry_internal.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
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
    size_t First = 0; // its lines in the file
    size_t Count = 0;
};

struct RegKey {
    std::string Path;
    std::vector<RegValue> Values; // the last definition of each name
    size_t End = 0;               // where a new value of the key goes
    // Values by name, folded as the registry compares names.
    std::unordered_map<std::string, size_t> ValueIndex;
};

// The registry file as last read or written. Under RegistryLock.
struct RegistryFile {
    std::string Path; // the path the environment named when it was read
    bool Loaded = false;
    // Present but not readable as text (no permission, a damaged UTF-16
    // export): it is never replaced, so writes fail.
    bool Locked = false;
    bool Utf16 = false;
    std::string Bom;                // a byte-order mark, kept
    std::string Newline = "\n";     // the first line's ending, for new lines
    std::vector<std::string> Lines; // each with its own line ending
    std::vector<RegKey> Keys;
    // Keys by path, folded; ordered, so that the keys below a path follow it.
    std::map<std::string, size_t> KeyIndex;
    bool Exists = false;
    struct stat Seen = {};
    int Loads = 0;
} File;

std::mutex RegistryLock;

constexpr off_t MaxRegistryBytes = 16 << 20;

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

// Key and value names compare as the registry compares them: ASCII letters
// without their case. Two names are the same when their folded forms are
// equal.
std::string Folded(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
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

// One value line (continuations already joined, no line ending).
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
        if (!Utf8ToCp932(utf8, bytes)) {
            bytes = utf8;
            NoteHostPathPrefix(utf8);
        }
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
        if (close == std::string::npos || close == 4 || close > 12) return false;
        char* end = nullptr;
        unsigned long type = std::strtoul(rest.c_str() + 4, &end, 16);
        if (end != rest.c_str() + close || type > 0xFFFFFFFFul) return false;
        value.Type = static_cast<DWORD>(type);
        return ParseHexBytes(rest.substr(close + 2), value.Data);
    }
    return false;
}

std::string WithoutEnding(const std::string& line) {
    size_t n = line.size();
    if (n && line[n - 1] == '\n') --n;
    if (n && line[n - 1] == '\r') --n;
    return line.substr(0, n);
}

RegKey* FindKey(RegistryFile& file, const std::string& path) {
    auto at = file.KeyIndex.find(Folded(path));
    return at == file.KeyIndex.end() ? nullptr : &file.Keys[at->second];
}

const RegValue* FindValue(const RegKey& key, const std::string& name) {
    auto at = key.ValueIndex.find(Folded(name));
    return at == key.ValueIndex.end() ? nullptr : &key.Values[at->second];
}

// A key exists when it has a section or a key below it has one: an export
// holds the sections of the keys it exported, not those of their parents.
// The keys below a path sort right after the path and a backslash.
bool KeyExists(const RegistryFile& file, const std::string& path) {
    std::string folded = Folded(path);
    if (file.KeyIndex.count(folded)) return true;
    folded += '\\';
    auto below = file.KeyIndex.lower_bound(folded);
    return below != file.KeyIndex.end() && below->first.compare(0, folded.size(), folded) == 0;
}

// Reads the keys and values from the lines, in one pass: each section and
// value is found through the indexes, so a file of many keys costs no more
// per key than one of few. A key's sections are merged (as an import merges
// them), and the last definition of a value wins.
void ParseLines(RegistryFile& file) {
    file.Keys.clear();
    file.KeyIndex.clear();
    RegKey* current = nullptr;
    for (size_t i = 0; i < file.Lines.size();) {
        size_t first = i;
        std::string text = WithoutEnding(file.Lines[i++]);
        // A trailing backslash continues a hex value on the next line; a
        // blank line ends it.
        if (!text.empty() && text.back() == '\\' && text.find("=hex") != std::string::npos) {
            while (!text.empty() && text.back() == '\\' && i < file.Lines.size()) {
                text.pop_back();
                std::string next = WithoutEnding(file.Lines[i++]);
                text += next;
                if (next.empty()) break;
            }
        }
        size_t start = text.find_first_not_of(" \t");
        if (start == std::string::npos) continue; // blank lines stay out of a key
        text.erase(0, start);
        if (text[0] == '[') {
            size_t close = text.rfind(']');
            current = nullptr;
            if (close == std::string::npos || close < 2 || text[1] == '-') continue;
            std::string path = text.substr(1, close - 1);
            auto known = file.KeyIndex.try_emplace(Folded(path), file.Keys.size());
            if (known.second) file.Keys.push_back(RegKey{path, {}, 0, {}});
            current = &file.Keys[known.first->second];
            current->End = i;
            continue;
        }
        if (!current) continue;
        current->End = i; // comments and unknown lines belong to the section
        RegValue value;
        if (text[0] != '"' && text[0] != '@') continue;
        if (!ParseValue(text, value)) continue;
        value.First = first;
        value.Count = i - first;
        auto known = current->ValueIndex.try_emplace(Folded(value.Name), current->Values.size());
        if (known.second)
            current->Values.push_back(std::move(value));
        else
            current->Values[known.first->second] = std::move(value);
    }
}

// The file with its symbolic links followed (relative links are relative to
// the folder of the link), so that a write replaces the target.
std::string ResolveLinks(std::string path) {
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        char target[PATH_MAX];
        ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0) return path;
        target[n] = '\0';
        if (target[0] == '/') {
            path = target;
        } else {
            size_t slash = path.rfind('/');
            path =
                (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
        }
    }
    return path;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

void SplitLines(const std::string& content, std::vector<std::string>& lines) {
    lines.clear();
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        end = end == std::string::npos ? content.size() : end + 1;
        lines.push_back(content.substr(start, end - start));
        start = end;
    }
}

// Reads the file unless what was read last is still what is there.
void LoadRegistry() {
    std::string path = RegistryPath();
    struct stat st;
    bool exists = stat(path.c_str(), &st) == 0;
    int missing = exists ? 0 : errno;
    if (File.Loaded && File.Path == path && File.Exists == exists &&
        (!exists || SameFile(st, File.Seen)))
        return;
    bool first = !File.Loaded || File.Path != path;
    int loads = File.Loads;
    File = RegistryFile{};
    File.Loads = loads + 1;
    File.Path = path;
    File.Loaded = true;
    File.Exists = exists;
    // A temporary file left by a run that was killed while writing.
    // One another engine holds while it writes is left to it.
    if (first) RemoveUnheldTemporaries(ResolveLinks(path));
    if (!exists) {
        // Anything but "there is no such file" might hide a file we cannot
        // see: it is not replaced.
        File.Locked = missing != ENOENT && missing != ENOTDIR;
        return;
    }
    File.Seen = st;
    if (!S_ISREG(st.st_mode) || st.st_size > MaxRegistryBytes) {
        File.Locked = true;
        return;
    }
    std::string content;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        File.Locked = true;
        return;
    }
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
        content.append(buffer, static_cast<size_t>(got));
        if (content.size() > static_cast<size_t>(MaxRegistryBytes)) break;
    }
    close(fd);
    if (got < 0 || content.size() > static_cast<size_t>(MaxRegistryBytes)) {
        File.Locked = true;
        return;
    }
    if (content.size() >= 2 && static_cast<unsigned char>(content[0]) == 0xFF &&
        static_cast<unsigned char>(content[1]) == 0xFE) {
        std::string utf8;
        if (!Utf16LeToUtf8(content.substr(2), utf8)) {
            File.Locked = true;
            return;
        }
        File.Utf16 = true;
        File.Bom = content.substr(0, 2);
        content = utf8;
    } else if (content.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        File.Bom = content.substr(0, 3);
        content.erase(0, 3);
    }
    SplitLines(content, File.Lines);
    if (!File.Lines.empty() && File.Lines[0].size() >= 2 &&
        File.Lines[0].compare(File.Lines[0].size() - 2, 2, "\r\n") == 0)
        File.Newline = "\r\n";
    ParseLines(File);
}

bool MakeParentFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        std::string dir = path.substr(0, slash);
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Replaces the file with the lines: a temporary file of its own beside the
// target (written, synced, given the target's mode), renamed over it, the
// folder synced. The file stays as it was when anything fails.
LONG SaveRegistry() {
    if (File.Locked) return ERROR_ACCESS_DENIED;
    std::string text = File.Bom.substr(0, File.Utf16 ? 0 : File.Bom.size());
    for (const std::string& line : File.Lines) text += line;
    if (File.Utf16) {
        std::string wide;
        if (!Utf8ToUtf16Le(text, wide)) return ERROR_ACCESS_DENIED;
        text = File.Bom + wide;
    }
    std::string target = ResolveLinks(File.Path);
    if (!MakeParentFolders(target)) return ERROR_ACCESS_DENIED;
    mode_t mode = 0600;
    struct stat st;
    if (stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
    // A temporary file of this write's own: another engine writing the same
    // file at the same time never writes into it.
    std::string temporary;
    int fd = CreateLockedTemporary(target, 0600, &temporary);
    if (fd < 0) return ERROR_ACCESS_DENIED;
    bool ok = fchmod(fd, mode) == 0;
    ok = ok && WriteAll(fd, text) && fsync(fd) == 0;
    // The descriptor (and with it the lock) is kept until the rename is done.
    if (!ok || std::rename(temporary.c_str(), target.c_str()) != 0) {
        unlink(temporary.c_str());
        close(fd);
        return ERROR_ACCESS_DENIED;
    }
    close(fd);
    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? "."
                         : slash == 0               ? "/"
                                                    : target.substr(0, slash);
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    File.Exists = stat(File.Path.c_str(), &File.Seen) == 0;
    return ERROR_SUCCESS;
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
            bytes.find('\r') == std::string::npos && Cp932ToUtf8(bytes, utf8)) {
            std::string back;
            if (Utf8ToCp932(utf8, back) && back == bytes) return line + Quote(utf8);
        }
    }
    if (value.Type == REG_BINARY) return line + "hex:" + HexList(value.Data);
    char type[16];
    std::snprintf(type, sizeof type, "hex(%x):", value.Type);
    return line + type + HexList(value.Data);
}

// Appends a section for a key the file does not have.
void AppendKey(const std::string& path) {
    if (File.Lines.empty()) File.Lines.push_back("REGEDIT4" + File.Newline);
    std::string& last = File.Lines.back();
    if (last.empty() || last.back() != '\n') last += File.Newline;
    File.Lines.push_back(File.Newline);
    File.Lines.push_back("[" + path + "]" + File.Newline);
    ParseLines(File);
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

int RegistryFileLoads() {
    std::lock_guard<std::mutex> guard(RegistryLock);
    return File.Loads;
}

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM, void*, HKEY* result,
                     DWORD* disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::string path = JoinPath(key, subKey);
    if (path.empty()) return ERROR_INVALID_HANDLE;
    std::lock_guard<std::mutex> guard(RegistryLock);
    LoadRegistry();
    bool created = false;
    // Every missing key along the path gets its own section, as in an export.
    for (size_t slash = path.find('\\');; slash = path.find('\\', slash + 1)) {
        std::string prefix = slash == std::string::npos ? path : path.substr(0, slash);
        if (prefix.find('\\') != std::string::npos && !KeyExists(File, prefix)) {
            AppendKey(prefix);
            created = true;
        }
        if (slash == std::string::npos) break;
    }
    // A key that cannot be saved (a read-only or full disk) still opens: it
    // lives in memory, and only the writes to it fail.
    if (created) SaveRegistry();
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
    LoadRegistry();
    if (path != "HKEY_CURRENT_USER" && !KeyExists(File, path)) return ERROR_FILE_NOT_FOUND;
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
    LoadRegistry();
    std::vector<std::string> before = File.Lines;
    // A key known only from the keys below it gets its own section; one
    // deleted behind our back comes back, as the key is open.
    if (!FindKey(File, key->Path)) AppendKey(key->Path);
    RegKey* target = FindKey(File, key->Path);
    RegValue value{valueName ? valueName : "", type,
                   std::string(reinterpret_cast<const char*>(data), size)};
    const RegValue* old = FindValue(*target, value.Name);
    if (old && old->Type == value.Type && old->Data == value.Data && before == File.Lines)
        return ERROR_SUCCESS; // nothing changes: the file is not touched
    std::string line = FormatValue(value) + File.Newline;
    if (old) {
        auto first = File.Lines.begin() + static_cast<std::ptrdiff_t>(old->First);
        File.Lines.erase(first, first + static_cast<std::ptrdiff_t>(old->Count));
        File.Lines.insert(File.Lines.begin() + static_cast<std::ptrdiff_t>(old->First), line);
    } else {
        // After the key's last line, which needs its own ending first. A
        // last line that ends in a backslash (a hex value cut short) would
        // continue onto the new line: a blank line ends it, as it ends it now.
        size_t at = target->End;
        if (at > 0) {
            std::string& previous = File.Lines[at - 1];
            // A last line cut after a bare CR gets only its LF: another CR
            // would become part of its value.
            if (!previous.empty() && previous.back() == '\r')
                previous += '\n';
            else if (previous.empty() || previous.back() != '\n')
                previous += File.Newline;
            std::string text = WithoutEnding(previous);
            if (!text.empty() && text.back() == '\\')
                File.Lines.insert(File.Lines.begin() + static_cast<std::ptrdiff_t>(at++),
                                  File.Newline);
        }
        File.Lines.insert(File.Lines.begin() + static_cast<std::ptrdiff_t>(at), line);
    }
    ParseLines(File);
    LONG saved = SaveRegistry();
    if (saved != ERROR_SUCCESS) {
        File.Lines = before;
        ParseLines(File);
    }
    return saved;
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
    if (!ValidHandle(key)) return ERROR_INVALID_HANDLE;
    if (data && !size) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(RegistryLock);
    LoadRegistry();
    RegKey* target = FindKey(File, key->Path);
    if (!target) return ERROR_FILE_NOT_FOUND;
    const RegValue* value = FindValue(*target, valueName ? valueName : "");
    if (!value) return ERROR_FILE_NOT_FOUND;
    if (type) *type = value->Type;
    DWORD length = static_cast<DWORD>(value->Data.size());
    if (data) {
        if (length > *size) {
            *size = length;
            return ERROR_MORE_DATA;
        }
        std::memcpy(data, value->Data.data(), length);
    }
    if (size) *size = length;
    return ERROR_SUCCESS;
}
