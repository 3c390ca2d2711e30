// The script assembler and disassembler over the engine's opcode table.
#include "tools/bsasm/assembler.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "script/opcodes.h"
#include "script/script_scramble.h"

namespace {

// Text of UTF-8 as code page 932 bytes, through the files layer's table.
int ToCp932(const std::string& utf8, std::string* out, std::string* error) {
    std::string converted;
    // The conversion goes to a local string first, so *out is appended to only on success.
    // Tokenize relies on the appending to build one string from several pieces.
    if (!Utf8ToCp932(utf8.data(), utf8.size(), &converted)) {
        *error = "text without a code page 932 form: " + utf8;
        return 0;
    }
    *out += converted;
    return 1;
}

// IsString keeps "12" in quotes apart from a bare 12: ParseNumber refuses the first and PutString
// the second.
struct Token {
    bool IsString = false;
    std::string Text; // the number's spelling, or the string's bytes
};

// Splits one line into its tokens. Strings become their code page 932 bytes.
int Tokenize(const std::string& line, std::vector<Token>* tokens, std::string* error) {
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        // Commas are plain separators like blanks, so "1,,2" is two tokens. Taking '\r' as one
        // lets files with CR LF line ends through.
        if (c == ' ' || c == '\t' || c == ',' || c == '\r') {
            ++i;
            continue;
        }
        // Reached only between tokens, so '#' and ';' inside a quoted string are ordinary
        // characters.
        if (c == '#' || c == ';') break;
        Token token;
        if (c == '"') {
            token.IsString = true;
            std::string pending; // UTF-8 waiting for conversion
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d != '\\') {
                    pending += d;
                    continue;
                }
                if (i >= line.size()) {
                    *error = "a backslash ends the line";
                    return 0;
                }
                char e = line[i++];
                switch (e) {
                case 'n':
                    pending += '\n';
                    break;
                case 'r':
                    pending += '\r';
                    break;
                case 't':
                    pending += '\t';
                    break;
                case '\\':
                case '"':
                    pending += e;
                    break;
                case 'x': {
                    // Both digits must lie inside the line: i + 2 may equal its size, but not
                    // exceed it. Exactly two are taken, so \x414 is the byte 0x41 followed by the
                    // character 4.
                    if (i + 2 > line.size() || !isxdigit(static_cast<unsigned char>(line[i])) ||
                        !isxdigit(static_cast<unsigned char>(line[i + 1]))) {
                        *error = "\\x needs two hexadecimal digits";
                        return 0;
                    }
                    // The text before the escape is converted first, to keep the order of bytes,
                    // and the escaped byte is then added unconverted. So A\x82B becomes 41 82 42,
                    // and a byte that is no valid UTF-8 can still be written.
                    if (!ToCp932(pending, &token.Text, error)) return 0;
                    pending.clear();
                    token.Text +=
                        static_cast<char>(std::strtol(line.substr(i, 2).c_str(), nullptr, 16));
                    i += 2;
                    break;
                }
                default:
                    *error = std::string("unknown escape \\") + e;
                    return 0;
                }
            }
            if (!closed) {
                *error = "unterminated string";
                return 0;
            }
            if (!ToCp932(pending, &token.Text, error)) return 0;
        } else {
            // A word or number ends at a separator, a string or a comment.
            std::string word;
            // The first character is no separator, quote or comment sign here, so the word has at
            // least one character and the outer loop moves on. A quote ends the word without a
            // blank: ab"cd" gives two tokens.
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != ',' &&
                   line[i] != '\r' && line[i] != '"' && line[i] != '#' && line[i] != ';')
                word += line[i++];
            // Words are label names (the "name:" form) or numbers: converted
            // as strings are, so that a label and a jump to it match.
            if (!ToCp932(word, &token.Text, error)) return 0;
        }
        tokens->push_back(token);
    }
    return 1;
}

// Numbers are decimal, with 0x (or 0X) for hexadecimal, and may be negative:
// a leading zero is no octal prefix ("010" is ten).
int ParseNumber(const Token& token, long long low, long long high, long long* value,
                std::string* error) {
    if (token.IsString || token.Text.empty()) {
        *error = "a number was expected";
        return 0;
    }
    const std::string& t = token.Text;
    size_t i = 0;
    bool negative = false;
    // The sign comes before the base prefix, so -0x10 is read as -16.
    if (t[i] == '-' || t[i] == '+') negative = t[i++] == '-';
    int base = 10;
    if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Catches a lone sign and a bare 0x, which have no digits left.
    if (i >= t.size()) {
        *error = "not a number: " + t;
        return 0;
    }
    unsigned long long magnitude = 0;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else {
            *error = "not a number: " + t;
            return 0;
        }
        magnitude = magnitude * base + digit;
        // Beyond every operand's range: stop before the sum can wrap.
        if (magnitude > (1ULL << 40)) {
            *error = "number out of range: " + t;
            return 0;
        }
    }
    const long long v =
        negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    if (v < low || v > high) {
        *error = "number out of range: " + t;
        return 0;
    }
    *value = v;
    return 1;
}

// Writes the lowest byte first. The cast to unsigned gives negative values their two's complement
// form: 0x1234 in two bytes is 34 12, and -2 is FE FF.
void PutLittle(std::vector<std::uint8_t>* code, long long value, int bytes) {
    for (int k = 0; k < bytes; ++k)
        code->push_back(
            static_cast<std::uint8_t>((static_cast<unsigned long long>(value) >> (8 * k)) & 0xFF));
}

int PutString(std::vector<std::uint8_t>* code, const Token& token, std::string* error) {
    if (!token.IsString) {
        *error = "a string was expected, not " + token.Text;
        return 0;
    }
    // The length is stored in one byte and counts code page 932 bytes, not characters, so a
    // two-byte character uses up two of the 255. An empty string is a single zero byte.
    if (token.Text.size() > 255) {
        *error = "a string holds at most 255 bytes";
        return 0;
    }
    code->push_back(static_cast<std::uint8_t>(token.Text.size()));
    code->insert(code->end(), token.Text.begin(), token.Text.end());
    return 1;
}

// Needs at least one token; AssembleScript skips empty lines before calling. Bytes are appended as
// operands are read, so after a failure *code can end in part of an instruction.
int AssembleLine(const std::vector<Token>& tokens, std::vector<std::uint8_t>* code,
                 std::string* error) {
    const std::string& name = tokens[0].Text;
    if (tokens[0].IsString) {
        *error = "a line starts with an instruction name";
        return 0;
    }
    // A label becomes the byte 0x01 and a string without the colon: "ab:" gives 01 02 61 62. The
    // last byte can be tested alone because second bytes of code page 932 characters start at
    // 0x40, above ':'. A lone ":" falls through to the instruction lookup.
    if (tokens.size() == 1 && name.size() > 1 && name.back() == ':') {
        Token label;
        label.IsString = true;
        label.Text = name.substr(0, name.size() - 1);
        code->push_back(0x01);
        return PutString(code, label, error);
    }
    if (name == ".bytes") {
        for (size_t k = 1; k < tokens.size(); ++k) {
            // Strings go in raw here, without the length byte that PutString writes.
            if (tokens[k].IsString) {
                code->insert(code->end(), tokens[k].Text.begin(), tokens[k].Text.end());
                continue;
            }
            long long v;
            // The range covers signed and unsigned spellings of a byte, so -1 and 255 both give
            // FF. The word and double word operands below follow the same rule.
            if (!ParseNumber(tokens[k], -128, 255, &v, error)) return 0;
            code->push_back(static_cast<std::uint8_t>(v & 0xFF));
        }
        return 1;
    }
    const OpcodeEntry* entry = FindOpcodeByName(name.c_str());
    if (!entry) {
        *error = "unknown instruction " + name;
        return 0;
    }
    code->push_back(static_cast<std::uint8_t>(entry->Byte));
    size_t next = 1;
    long long lastByte = 0;
    // The operand string of the table entry drives the encoding, one letter per operand: b is one
    // byte, w and i two, d four, s a string with its length, and h a run of hotspot records.
    // DisassembleScript walks the same letters, so the two must change together.
    for (const char* op = entry->Operands; *op; ++op) {
        if (*op == 'h') {
            // The record count is the latest b operand, and each record is 15 numbers of two
            // bytes. A count of 2 needs 30 numbers and gives 60 bytes; 0 needs none. The loop uses
            // up every token left on the line.
            long long values = lastByte * 15;
            if (static_cast<long long>(tokens.size() - next) != values) {
                *error = name + ": " + std::to_string(lastByte) + " hotspot records need " +
                         std::to_string(values) + " numbers";
                return 0;
            }
            for (; next < tokens.size(); ++next) {
                long long v;
                if (!ParseNumber(tokens[next], -32768, 65535, &v, error)) return 0;
                PutLittle(code, v, 2);
            }
            continue;
        }
        if (next >= tokens.size()) {
            *error = name + ": too few operands";
            return 0;
        }
        const Token& token = tokens[next++];
        long long v = 0;
        switch (*op) {
        case 'b':
            if (!ParseNumber(token, -128, 255, &v, error)) return 0;
            // Masked so that the count matches the byte stored, as the disassembler will read it:
            // -1 counts as 255.
            lastByte = v & 0xFF;
            PutLittle(code, v, 1);
            break;
        case 'w':
        case 'i':
            if (!ParseNumber(token, -32768, 65535, &v, error)) return 0;
            PutLittle(code, v, 2);
            break;
        case 'd':
            if (!ParseNumber(token, -2147483648LL, 4294967295LL, &v, error)) return 0;
            PutLittle(code, v, 4);
            break;
        case 's':
            if (!PutString(code, token, error)) return 0;
            break;
        }
    }
    if (next != tokens.size()) {
        *error = name + ": too many operands";
        return 0;
    }
    return 1;
}

// Writes the quoted form that Tokenize reads back. Bytes outside printable ASCII become \x
// escapes, so the output is plain ASCII and no code page 932 character has to be recognised: the
// pair 83 5C comes out as \x83\\.
void AppendQuoted(std::string* out, const std::uint8_t* bytes, int n) {
    *out += '"';
    char hex[8];
    for (int k = 0; k < n; ++k) {
        std::uint8_t b = bytes[k];
        if (b == '"' || b == '\\') {
            *out += '\\';
            *out += static_cast<char>(b);
        } else if (b == '\n') {
            *out += "\\n";
        } else if (b == '\r') {
            *out += "\\r";
        } else if (b >= 0x20 && b < 0x7F) {
            *out += static_cast<char>(b);
        } else {
            std::snprintf(hex, sizeof(hex), "\\x%02X", b);
            *out += hex;
        }
    }
    *out += '"';
}

// Takes at most 4 bytes, the width of the result, and reads without sign. Callers that want a
// signed value cast to the operand's width first: FF FF is 65535 here and -1 as int16_t.
std::uint32_t ReadLittle(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    for (int k = 0; k < bytes; ++k) v |= static_cast<std::uint32_t>(p[k]) << (8 * k);
    return v;
}

} // namespace

int AssembleScript(const std::string& source, std::vector<std::uint8_t>* code, std::string* error) {
    code->clear();
    size_t start = 0;
    int lineNumber = 0;
    // With <= a last line without a newline is still read, and an empty source is one empty line
    // that gives no code. The loop ends because start becomes size + 1 after the last line.
    while (start <= source.size()) {
        size_t end = source.find('\n', start);
        if (end == std::string::npos) end = source.size();
        std::string line = source.substr(start, end - start);
        ++lineNumber;
        std::vector<Token> tokens;
        std::string message;
        // Stops at the first bad line. *code then still holds the output of the lines before it,
        // so it is of use only when the result is 1.
        if (!Tokenize(line, &tokens, &message) ||
            (!tokens.empty() && !AssembleLine(tokens, code, &message))) {
            *error = "line " + std::to_string(lineNumber) + ": " + message;
            return 0;
        }
        start = end + 1;
    }
    return 1;
}

int MakeScriptFile(const std::vector<std::uint8_t>& code, int scrambled,
                   std::vector<std::uint8_t>* file, std::string* error) {
    file->clear();
    if (scrambled) {
        // The buffer gets its full size beforehand, as ScrambleScript writes through a bare
        // pointer.
        file->resize(ScrambledSize(static_cast<int>(code.size())));
        ScrambleScript(code.data(), static_cast<int>(code.size()), file->data());
        return 1;
    }
    // A plain file is the code itself with no header, so code that happens to begin with these two
    // bytes is refused. Shorter code, even empty, passes.
    if (code.size() >= 2 && code[0] == 'R' && code[1] == 'y') {
        *error = "a plain script may not start with the bytes \"Ry\"; write it scrambled";
        return 0;
    }
    *file = code;
    return 1;
}

int AssembleScriptFile(const std::string& source, const std::string& path, int scrambled,
                       std::string* error) {
    std::vector<std::uint8_t> code;
    std::vector<std::uint8_t> file;
    // Both steps finish before the file is opened, so an error in the source leaves an existing
    // file at path as it was.
    if (!AssembleScript(source, &code, error) || !MakeScriptFile(code, scrambled, &file, error))
        return 0;
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        *error = "cannot write " + path;
        return 0;
    }
    size_t written = file.empty() ? 0 : std::fwrite(file.data(), 1, file.size(), out);
    // fclose writes out what is still buffered, so a full disk may show only here. Its result
    // counts as much as the number of bytes written.
    int closed = std::fclose(out);
    if (written != file.size() || closed != 0) {
        *error = "cannot write " + path;
        return 0;
    }
    return 1;
}

std::string DisassembleScript(const std::uint8_t* code, int length) {
    std::string out;
    char text[32];
    int pos = 0;
    while (pos < length) {
        // The length is asked for before any operand is decoded; a negative one sends the rest of
        // the code to the raw branch, so the operand reads below are not reached for a cut
        // instruction.
        int size = InstructionLength(code, length, pos);
        const OpcodeEntry* entry = FindOpcode(code[pos]);
        if (!entry || size < 0) {
            // An unknown opcode (two bytes) or a cut instruction: raw bytes.
            int n = size < 0 ? length - pos : (pos + 2 <= length ? 2 : 1);
            out += ".bytes";
            for (int k = 0; k < n; ++k) {
                std::snprintf(text, sizeof(text), " 0x%02X", code[pos + k]);
                out += text;
            }
            out += '\n';
            pos += n;
            continue;
        }
        out += entry->Name;
        int at = pos + 1;
        int lastByte = 0;
        for (const char* op = entry->Operands; *op; ++op) {
            switch (*op) {
            case 'b':
                lastByte = code[at];
                std::snprintf(text, sizeof(text), " %d", code[at]);
                at += 1;
                break;
            case 'w':
                // w prints without sign and i with it: FF FE is 65279 as w and -257 as i. The
                // assembler accepts both spellings and stores the same two bytes.
                std::snprintf(text, sizeof(text), " %u", ReadLittle(code + at, 2));
                at += 2;
                break;
            case 'i':
                std::snprintf(text, sizeof(text), " %d",
                              static_cast<std::int16_t>(ReadLittle(code + at, 2)));
                at += 2;
                break;
            case 'd':
                std::snprintf(text, sizeof(text), " %d",
                              static_cast<std::int32_t>(ReadLittle(code + at, 4)));
                at += 4;
                break;
            case 's':
                out += ' ';
                AppendQuoted(&out, code + at + 1, code[at]);
                at += 1 + code[at];
                // The string has already gone to out, since it can be far longer than text.
                // Emptying text keeps the append after the switch from repeating the previous
                // operand.
                text[0] = 0;
                break;
            case 'h':
                text[0] = 0;
                // Uses the b operand read just before as the record count, as the assembler does.
                for (int k = 0; k < lastByte * 15; ++k) {
                    std::snprintf(text, sizeof(text), " %d",
                                  static_cast<std::int16_t>(ReadLittle(code + at, 2)));
                    out += text;
                    at += 2;
                }
                text[0] = 0;
                break;
            }
            out += text;
        }
        out += '\n';
        pos += size;
    }
    return out;
}

int ScriptFileCode(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>* code) {
    int n = static_cast<int>(file.size());
    if (!IsScrambledScript(file.data(), n)) {
        *code = file;
        return 1;
    }
    // DescrambleScript writes into a buffer as large as the whole file and reports the code's
    // length, to which the buffer is then cut. The cut happens whatever ok says, so callers must
    // look at the result before using *code.
    code->assign(file.size(), 0);
    int length = 0;
    int check = 0;
    int sum = 0;
    int ok = DescrambleScript(file.data(), n, code->data(), &length, &check, &sum);
    code->resize(length);
    return ok;
}
