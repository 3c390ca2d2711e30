// Text to System.Dat: every chunk is collected as its records are read and
// written out when the next chunk starts (or at the end of the text), so the
// file keeps the order of the text.
#include "tools/sdlayout/layout_text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// Turns layout text into bytes in one pass: BuildSystemLayout strips comments and hands each line
// to Statement, which appends tags and records straight to the caller's vector through one
// Builder. The Builder carries the open chunk from line to line, so a record is accepted only
// under its own kind of chunk. Builder::Close completes that chunk and has to run before the next
// tag is written and once more after the last line. The first error stops the pass and empties the
// output.
enum class Chunk { None, Cursors, Marks, Buttons, Panels, Tag };

struct Builder {
    std::vector<unsigned char>& Out;
    std::string& Error;
    int Line = 0;
    Chunk Current = Chunk::None;
    int Records = 0;
    bool EndRecord = true;

    // Returns false so that a parser can report and give up in one return statement.
    bool Fail(const std::string& what) {
        Error = "line " + std::to_string(Line) + ": " + what;
        return false;
    }
    // Low byte first: 320 (0x0140) becomes 40 01. Only the low 16 bits are kept, so -1 and 65535
    // both give FF FF.
    void Put16(long v) {
        Out.push_back(static_cast<unsigned char>(v & 0xFF));
        Out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
    }
    void PutTag(const char* tag) { Out.insert(Out.end(), tag, tag + 4); }
    void PutZeros(std::size_t n) { Out.insert(Out.end(), n, 0); }

    // Closes the chunk being written: pads the fixed bodies, adds end records.
    void Close() {
        switch (Current) {
        case Chunk::Cursors:
            // The body is 96 bytes however many frames were given: after 5 frames, 7 * 8 = 56
            // zeros follow. Statement refuses a 13th frame, which keeps this unsigned count from
            // wrapping.
            PutZeros(std::size_t(12 - Records) * 8);
            break;
        case Chunk::Marks:
            PutZeros(std::size_t(32 - Records) * 12);
            break;
        case Chunk::Buttons:
            if (EndRecord) {
                // The end record is as long as a button, 2 + 42 = 44 bytes for 22 values.
                Put16(0xFFFF);
                PutZeros(42);
            }
            break;
        case Chunk::Panels:
            if (EndRecord) {
                // Again one full record: 2 + 14 = 16 bytes, the 8 values of a panel.
                Put16(0xFFFF);
                PutZeros(14);
            }
            break;
        default:
            break;
        }
        // With no chunk open, another Close adds nothing.
        Current = Chunk::None;
        Records = 0;
    }
};

bool ParseNumber(const std::string& s, long& v) {
    if (s.empty()) return false;
    // strtol sets errno on overflow but does not clear it on success, so an old error would reject
    // a good number.
    errno = 0;
    char* end = nullptr;
    v = std::strtol(s.c_str(), &end, 0);
    // The end check refuses trailing characters, as in "12px". The range admits both signed and
    // unsigned 16-bit values.
    return errno == 0 && *end == '\0' && v >= -32768 && v <= 65535;
}

// "a,b,c" into exactly n numbers.
bool ParseList(const std::string& s, long* v, int n) {
    std::stringstream in(s);
    std::string item;
    int i = 0;
    while (std::getline(in, item, ',')) {
        // The count is tested first, so a surplus item is never stored past v[n - 1].
        if (i == n || !ParseNumber(item, v[i])) return false;
        ++i;
    }
    // getline yields no item after a final comma, so "1,2," would otherwise pass as two numbers.
    return i == n && (s.empty() || s.back() != ',');
}

// Reads the key=value fields of a record into values (slots named by table).
struct Field {
    const char* Key;
    int Slot;  // first value index
    int Count; // how many values
};

bool ParseFields(Builder& b, std::istringstream& words, const Field* fields, int fieldCount,
                 long* values) {
    std::string word;
    while (words >> word) {
        std::size_t eq = word.find('=');
        if (eq == std::string::npos) return b.Fail("expected key=value, got \"" + word + "\"");
        std::string key = word.substr(0, eq);
        const Field* f = nullptr;
        for (int i = 0; i < fieldCount; ++i)
            if (key == fields[i].Key) f = &fields[i];
        if (!f) return b.Fail("unknown field \"" + key + "\"");
        // "hit=1,2,3,4" fills values[8] to values[11]. A repeated key overwrites the earlier one,
        // and slots not named keep what the caller put there.
        if (!ParseList(word.substr(eq + 1), values + f->Slot, f->Count))
            return b.Fail("field \"" + key + "\" needs " + std::to_string(f->Count) +
                          " number(s) between -32768 and 65535");
    }
    return true;
}

// The 22 values of a button record, in file order.
const Field ButtonFields[] = {
    {"owner", 0, 1},  {"texture", 1, 1}, {"normal", 2, 4},   {"at", 6, 2},  {"hit", 8, 4},
    {"hover", 12, 4}, {"draw", 16, 2},   {"pressed", 18, 2}, {"on", 20, 2},
};
// The 8 values of a panel record.
const Field PanelFields[] = {
    {"id", 0, 1},
    {"texture", 1, 1},
    {"source", 2, 4},
    {"at", 6, 2},
};

// Plain numbers after the keyword: exactly n of them.
bool ParsePlain(Builder& b, std::istringstream& words, long* values, int n, const char* what) {
    std::string word;
    int i = 0;
    while (words >> word) {
        if (i == n || !ParseNumber(word, values[i]))
            return b.Fail(std::string(what) + " needs " + std::to_string(n) +
                          " numbers between -32768 and 65535");
        ++i;
    }
    if (i != n) return b.Fail(std::string(what) + " needs " + std::to_string(n) + " numbers");
    return true;
}

bool Statement(Builder& b, const std::string& line) {
    std::istringstream words(line);
    std::string keyword;
    if (!(words >> keyword)) return true;
    // Sized for the largest record, a button; the zeros are what fields left out are written as.
    long v[22] = {};

    if (keyword == "cursors" || keyword == "marks" || keyword == "buttons" || keyword == "panels") {
        // Padding or an end record belongs to the previous chunk, so it must go out before the new
        // tag.
        b.Close();
        std::string option;
        b.EndRecord = true;
        if (words >> option) {
            // Cursors and marks have a fixed size and no end record to leave out.
            if (option != "noend" || keyword == "cursors" || keyword == "marks")
                return b.Fail("unexpected \"" + option + "\" after " + keyword);
            b.EndRecord = false;
        }
        if (words >> option) return b.Fail("unexpected \"" + option + "\"");
        if (keyword == "cursors") {
            b.Current = Chunk::Cursors;
            b.PutTag("CUR ");
        } else if (keyword == "marks") {
            b.Current = Chunk::Marks;
            b.PutTag("MARK");
        } else if (keyword == "buttons") {
            b.Current = Chunk::Buttons;
            b.PutTag("ICON");
        } else {
            b.Current = Chunk::Panels;
            b.PutTag("SYST");
        }
        return true;
    }
    if (keyword == "tag") {
        b.Close();
        std::string tag, extra;
        // The tag is the four characters after "tag " (it may hold spaces).
        std::size_t at = line.find("tag") + 4;
        // Spaces count towards the four, so "tag AB C" gives "AB C".
        if (line.size() < at + 4) return b.Fail("tag needs four characters");
        tag = line.substr(at, 4);
        std::istringstream rest(line.substr(at + 4));
        if (rest >> extra) return b.Fail("tag needs exactly four characters");
        b.PutTag(tag.c_str());
        // Close adds nothing for this kind, and record statements are refused until another chunk
        // starts.
        b.Current = Chunk::Tag;
        return true;
    }
    if (keyword == "frame") {
        if (b.Current != Chunk::Cursors) return b.Fail("frame outside a cursors chunk");
        if (b.Records == 12) return b.Fail("a cursors chunk holds 12 frames");
        if (!ParsePlain(b, words, v, 4, "frame")) return false;
        for (int i = 0; i < 4; ++i) b.Put16(v[i]);
        ++b.Records;
        return true;
    }
    if (keyword == "mark") {
        if (b.Current != Chunk::Marks) return b.Fail("mark outside a marks chunk");
        if (b.Records == 32) return b.Fail("a marks chunk holds 32 frames");
        if (!ParsePlain(b, words, v, 6, "mark")) return false;
        for (int i = 0; i < 6; ++i) b.Put16(v[i]);
        ++b.Records;
        return true;
    }
    if (keyword == "button") {
        if (b.Current != Chunk::Buttons) return b.Fail("button outside a buttons chunk");
        if (!ParseFields(b, words, ButtonFields, 9, v)) return false;
        // The mask catches -1 as well as 65535, since both are stored as FF FF.
        if ((v[0] & 0xFFFF) == 0xFFFF) return b.Fail("owner 0xFFFF is the end record");
        for (int i = 0; i < 22; ++i) b.Put16(v[i]);
        ++b.Records;
        return true;
    }
    if (keyword == "panel") {
        if (b.Current != Chunk::Panels) return b.Fail("panel outside a panels chunk");
        if (!ParseFields(b, words, PanelFields, 4, v)) return false;
        if ((v[0] & 0xFFFF) == 0xFFFF) return b.Fail("id 0xFFFF is the end record");
        for (int i = 0; i < 8; ++i) b.Put16(v[i]);
        ++b.Records;
        return true;
    }
    return b.Fail("unknown statement \"" + keyword + "\"");
}

} // namespace

int BuildSystemLayout(const std::string& text, std::vector<unsigned char>& out,
                      std::string& error) {
    out.clear();
    error.clear();
    Builder b{out, error};
    // Written before any statement, so an empty text still gives these four bytes.
    b.PutTag("RySD");
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Blank and comment lines count too, which keeps error messages in step with the text.
        ++b.Line;
        std::size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        // Left in place, the carriage return of a CRLF line could pass as the fourth character of
        // a tag.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!Statement(b, line)) {
            out.clear();
            return 0;
        }
    }
    // No later statement closes the last chunk.
    b.Close();
    return 1;
}
