// Save files as readable text and back.
#include "tools/savetool/save_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <type_traits>

#include "platform/files.h"
#include "save/save_records.h"
#include "save/save_stream.h"

namespace {

// Builds the key that stands for a field in the text. A negative index means the field is not an
// array element and gives the bare name; index 3 of "x" gives "x[3]". Dumper writes these keys and
// Loader looks them up, so a change here applies to both directions, and texts dumped earlier
// would no longer load.
std::string FieldKey(const char* name, int index) {
    return index < 0 ? std::string(name) : std::string(name) + "[" + std::to_string(index) + "]";
}

// Bytes from 0x80 up pass through unchanged, because Quote feeds this the bytes of UTF-8 text. A
// caller holding raw Shift-JIS must escape those bytes itself, as Quote's second branch does.
void AppendEscaped(std::string* out, unsigned char c) {
    if (c >= 0x20 && c != 0x7F && c != '"' && c != '\\') {
        *out += static_cast<char>(c);
    } else if (c == '"' || c == '\\') {
        *out += '\\';
        *out += static_cast<char>(c);
    } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        *out += hex;
    }
}

// A text field as a quoted string: as UTF-8 when its Shift-JIS converts and
// converts back to the very same bytes, else byte by byte with \xNN for
// everything outside printable ASCII.
std::string Quote(const char* text, std::size_t size) {
    // A text that fills its whole field has no terminator, so the search stops at the field's
    // size.
    std::size_t length = strnlen(text, size);
    std::string out = "\"";
    std::string utf8;
    std::string back;
    int nonAscii = 0;
    for (std::size_t i = 0; i < length; ++i)
        nonAscii |= static_cast<unsigned char>(text[i]) >= 0x80;
    // The trip back is compared because some byte sequences could convert to UTF-8 yet return as
    // different bytes, and a rebuilt save would then differ. Pure ASCII text skips the conversion
    // and takes the other branch.
    if (nonAscii && Cp932ToUtf8(text, length, &utf8) &&
        Utf8ToCp932(utf8.data(), utf8.size(), &back) && back == std::string(text, length)) {
        for (char c : utf8) AppendEscaped(&out, static_cast<unsigned char>(c));
    } else {
        for (std::size_t i = 0; i < length; ++i) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            if (c >= 0x80) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            } else {
                AppendEscaped(&out, c);
            }
        }
    }
    out += "\"";
    // Bytes after the terminator are not part of the text.
    for (std::size_t i = length; i < size; ++i)
        if (text[i]) {
            // The note follows the closing quote, where ValueOf stops reading, so a build ignores
            // it. Loader clears the field first, so those bytes become 0 in a rebuilt file.
            out += " # bytes after the terminator are not shown";
            break;
        }
    return out;
}

// Visitor that appends one line per field to Out, in the order VisitSaveRecord or VisitSystemData
// calls it. Its Int and Text pair with Loader's, so one visit function serves both reading and
// writing.
struct Dumper {
    std::string* Out;
    int IncludeZero;
    template <typename T>
    void Int(const char* name, int index, std::size_t offset, const T& value) {
        static_assert(std::is_integral_v<T>);
        // Leaving zeros out loses nothing: TextToSaveFile starts from a zeroed record, so a field
        // without a line comes back as 0.
        if (!value && !IncludeZero) return;
        char line[96];
        // These two fields hold bits and are shown in hexadecimal. Loader accepts the 0x prefix
        // because it parses with base 0.
        if (std::strcmp(name, "flags") == 0 || std::strcmp(name, "display_bits") == 0)
            std::snprintf(line, sizeof line, "@%04zu %s 0x%02llX\n", offset,
                          FieldKey(name, index).c_str(), static_cast<unsigned long long>(value));
        else
            std::snprintf(line, sizeof line, "@%04zu %s %lld\n", offset,
                          FieldKey(name, index).c_str(), static_cast<long long>(value));
        *Out += line;
    }
    void Text(const char* name, int index, std::size_t offset, const char* text, std::size_t size) {
        if (!text[0] && !IncludeZero) return;
        char at[16];
        std::snprintf(at, sizeof at, "@%04zu ", offset);
        *Out += at + FieldKey(name, index) + " " + Quote(text, size) + "\n";
    }
};

// Sets the fields the parsed lines name; every key found is struck off.
struct Loader {
    std::map<std::string, std::string>* Values;
    std::string* Error;
    // Cleared by any bad value, but the visit still runs to its end. The caller must therefore
    // test it afterwards, and Error then holds the message of the last bad field visited.
    int Ok = 1;
    template <typename T> void Int(const char* name, int index, std::size_t, T& value) {
        auto it = Values->find(FieldKey(name, index));
        if (it == Values->end()) return;
        errno = 0;
        char* end = nullptr;
        // Base 0 takes the base from the prefix: 0x10 is 16, 010 is 8 and 10 is ten.
        long long v = std::strtoll(it->second.c_str(), &end, 0);
        // Rejects values beyond long long (errno), trailing characters as in "12ab" (*end), and an
        // empty string, which would otherwise leave end at a terminator and pass for 0.
        if (errno || !end || *end || it->second.empty()) {
            *Error = it->first + ": not a number: " + it->second;
            Ok = 0;
        }
        value = static_cast<T>(v);
        // Struck off even when the number was bad; whatever remains in the map after the visit is
        // a name the record does not have.
        Values->erase(it);
    }
    void Text(const char* name, int index, std::size_t, char* text, std::size_t size) {
        auto it = Values->find(FieldKey(name, index));
        if (it == Values->end()) return;
        std::string bytes;
        if (!Unquote(it->second, &bytes)) {
            *Error = it->first + ": not a quoted text: " + it->second;
            Ok = 0;
        } else if (bytes.size() > size) {
            *Error = it->first + ": longer than its " + std::to_string(size) + " bytes";
            Ok = 0;
        } else {
            // Clearing the whole field first leaves zeros behind a shorter text. A text of exactly
            // size bytes is accepted and has no terminator.
            std::memset(text, 0, size);
            std::memcpy(text, bytes.data(), bytes.size());
        }
        Values->erase(it);
    }
    // The bytes of a quoted text: UTF-8 runs become Shift-JIS, \xNN is one
    // raw byte, \" and \\ stand for themselves.
    static int Unquote(const std::string& quoted, std::string* out) {
        // The length test keeps a lone quote character from counting as both the opening and the
        // closing one.
        if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return 0;
        std::string run;
        // Converts the UTF-8 gathered so far and appends it to out, then empties the run.
        auto flush = [&]() {
            std::string bytes;
            int ok = Utf8ToCp932(run.data(), run.size(), &bytes);
            *out += bytes;
            run.clear();
            return ok;
        };
        for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
            char c = quoted[i];
            if (c != '\\') {
                run += c;
                continue;
            }
            // The escaped character must lie before the closing quote. In "abc\" the backslash is
            // at 4 of 6 characters, 4 + 2 > 5, so the last quote is an escaped one and the text is
            // refused.
            if (i + 2 > quoted.size() - 1) return 0;
            char e = quoted[++i];
            if (e == 'x' && i + 2 < quoted.size() - 1) {
                // The run goes out before the raw byte, which keeps the order and keeps that byte
                // away from the UTF-8 conversion.
                if (!flush()) return 0;
                *out +=
                    static_cast<char>(std::strtol(quoted.substr(i + 1, 2).c_str(), nullptr, 16));
                i += 2;
            } else if (e == '"' || e == '\\') {
                run += e;
            } else {
                return 0;
            }
        }
        return flush();
    }
};

// The value part of a line: a quoted text up to its closing quote, or the
// first word.
std::string ValueOf(const std::string& rest) {
    std::size_t start = rest.find_first_not_of(" \t");
    if (start == std::string::npos) return "";
    // An unquoted value ends at a blank or a #, so "5#note" gives "5".
    if (rest[start] != '"') return rest.substr(start, rest.find_first_of(" \t#", start) - start);
    for (std::size_t i = start + 1; i < rest.size(); ++i) {
        // Steps over the escaped character, so \" does not end the text.
        if (rest[i] == '\\') {
            ++i;
            continue;
        }
        if (rest[i] == '"') return rest.substr(start, i - start + 1);
    }
    // Without a closing quote the rest is returned whole, and Unquote refuses it when the field is
    // a text.
    return rest.substr(start);
}

} // namespace

int SaveFileToText(const std::vector<std::uint8_t>& file, int includeZero, std::string* text,
                   std::string* error) {
    // The size alone decides which of the two kinds the file is.
    int game = file.size() == SaveRecordFileSize;
    if (!game && file.size() != SystemDataFileSize) {
        *error = "a save file is " + std::to_string(SaveRecordFileSize) + " bytes (a game) or " +
                 std::to_string(SystemDataFileSize) + " (the system data), not " +
                 std::to_string(file.size());
        return 0;
    }
    CSaveStream stream;
    stream.OpenBytes(file.data(), file.size());
    std::vector<std::uint8_t> data(game ? SaveRecordSize : SystemDataSize);
    // A failed check does not stop the dump: it is only reported in the heading, which starts with
    // # and is skipped by a build.
    stream.Read(data.data(), data.size());
    *text = std::string("# Brivalte save file: ") +
            (game ? "a game save, 7256 data bytes" : "the system data, 161920 data bytes") +
            (stream.Error() ? "; CHECK BYTES FAILED (a damaged or altered file)\n"
                            : "; check bytes good\n");
    *text += game ? "kind game\n" : "kind system\n";
    Dumper dumper{text, includeZero};
    if (game) {
        auto record = std::make_unique<SaveRecord>();
        DecodeSaveRecord(data.data(), record.get());
        VisitSaveRecord(static_cast<const SaveRecord&>(*record), dumper);
    } else {
        auto record = std::make_unique<SystemData>();
        DecodeSystemData(data.data(), record.get());
        VisitSystemData(static_cast<const SystemData&>(*record), dumper);
    }
    return 1;
}

// Gathers the lines into a map, lets Loader move them into a zeroed record, and encodes that. The
// file vector is assigned only at the end, so a failed call leaves it as it was.
int TextToSaveFile(const std::string& text, std::vector<std::uint8_t>* file, std::string* error) {
    std::map<std::string, std::string> values;
    std::string kind;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        std::size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos || line[start] == '#') continue;
        line = line.substr(start);
        // Drops the offset a dump puts first; "@0012 x 5" becomes " x 5", so offsets are never
        // checked. With no blank after it, find_first_of returns npos, min cuts the line to
        // nothing, and the empty key is skipped below.
        if (line[0] == '@') line = line.substr(std::min(line.size(), line.find_first_of(" \t")));
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key.empty()) continue;
        std::string rest;
        std::getline(words, rest);
        std::string value = ValueOf(rest);
        if (key == "kind") {
            // Kept out of the map, where it would be left over as an unknown field. The line may
            // stand anywhere in the text.
            kind = value;
            continue;
        }
        if (value.empty()) {
            *error = "line " + std::to_string(number) + ": " + key + " has no value";
            return 0;
        }
        // When a key is repeated, the last line wins.
        values[key] = value;
    }
    if (kind != "game" && kind != "system") {
        *error = "the text needs a line \"kind game\" or \"kind system\"";
        return 0;
    }
    std::vector<std::uint8_t> data(kind == "game" ? SaveRecordSize : SystemDataSize);
    Loader loader{&values, error};
    if (kind == "game") {
        auto record = std::make_unique<SaveRecord>();
        std::memset(record.get(), 0, sizeof(SaveRecord));
        VisitSaveRecord(*record, loader);
        EncodeSaveRecord(*record, data.data());
    } else {
        auto record = std::make_unique<SystemData>();
        std::memset(record.get(), 0, sizeof(SystemData));
        VisitSystemData(*record, loader);
        EncodeSystemData(*record, data.data());
    }
    if (!loader.Ok) return 0;
    // Leftover keys are misspelt names, indexes out of range or fields of the other kind. The one
    // reported is first in key order, not in line order.
    if (!values.empty()) {
        *error = "no field named " + values.begin()->first + " in a " + kind + " save";
        return 0;
    }
    CSaveStream stream;
    stream.OpenMemory();
    stream.Write(data.data(), data.size());
    file->assign(stream.Bytes(), stream.Bytes() + stream.Size());
    return 1;
}
