// Code page 932 conversions, bounded formatting and the safe-name check.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/files.h"

namespace {

// One row of the decoding table: code page 932 bytes, the UTF-8 they must give, and the return
// value expected. A clean of 0 goes with rows where U+FFFD stands in for a byte that had no
// character.
struct ToUtf8Case {
    const char* what;
    std::string cp932;
    const char* utf8;
    int clean;
};

// In the bad trail row, 0x81 is a lead byte but 0x20 cannot follow it, so the lead byte alone
// becomes U+FFFD and the space and x come through. Swallowing both bytes would lose the space.
TEST(Cp932, ToUtf8Table) {
    const ToUtf8Case cases[] = {
        {"ASCII and a backslash", "abc\\Z", "abc\\Z", 1},
        {"half-width kana", "\xB1\xDD", "\xEF\xBD\xB1\xEF\xBE\x9D", 1},         // ｱﾝ
        {"trail byte 0x5C", "\x95\x5C\x83\x5C", "\xE8\xA1\xA8\xE3\x82\xBD", 1}, // 表ソ
        {"NEC row 13", "\x87\x40", "\xE2\x91\xA0", 1},                          // ①
        {"NEC-selected IBM", "\xED\x40", "\xE7\xBA\x8A", 1},                    // 纊
        {"IBM small roman", "\xFA\x40", "\xE2\x85\xB0", 1},                     // ⅰ
        {"IBM 﨑", "\xFA\xB1", "\xEF\xA8\x91", 1},
        {"IBM 髙", "\xFB\xFC", "\xE9\xAB\x99", 1},
        {"81 60 wave dash", "\x81\x60", "\xEF\xBD\x9E", 1}, // U+FF5E
        {"81 61 parallel", "\x81\x61", "\xE2\x88\xA5", 1},  // U+2225
        {"81 7C minus", "\x81\x7C", "\xEF\xBC\x8D", 1},     // U+FF0D
        {"81 91 cent", "\x81\x91", "\xEF\xBF\xA0", 1},      // U+FFE0
        {"81 CA not", "\x81\xCA", "\xEF\xBF\xA2", 1},       // U+FFE2
        {"bad trail byte keeps the ASCII after it", "\x81\x20x", "\xEF\xBF\xBD x", 0},
        {"lone lead byte at the end", "a\x81", "a\xEF\xBF\xBD", 0},
    };
    for (const ToUtf8Case& c : cases) {
        // An exact-size heap copy, so a read past the end is caught.
        std::vector<char> bytes(c.cp932.begin(), c.cp932.end());
        std::string out;
        EXPECT_EQ(Cp932ToUtf8(bytes.data(), bytes.size(), &out), c.clean) << c.what;
        EXPECT_EQ(out, c.utf8) << c.what;
    }
}

// The opposite direction, where a character without a form is dropped instead of replaced; clean
// is then 0 and the rest of the text is still expected.
struct ToCp932Case {
    const char* what;
    const char* utf8;
    std::string cp932;
    int clean;
};

// Several characters have two codes, so decoding and encoding do not always round-trip: ED 40
// decodes to the same character that is encoded here as FA 5C.
TEST(Cp932, FromUtf8TablePinsTheFormProduced) {
    // Some literals are split in two because a hex escape takes in all the hex digits after it:
    // "\xAC" followed directly by b would be read as one escape.
    const ToCp932Case cases[] = {
        {"ASCII", "Save00.dat", "Save00.dat", 1},
        {"trail byte 0x5C", "\xE8\xA1\xA8\xE3\x82\xBD", "\x95\x5C\x83\x5C", 1},
        {"half-width kana", "\xEF\xBD\xB1", "\xB1", 1},
        {"纊 takes the IBM form", "\xE7\xBA\x8A", "\xFA\x5C", 1},
        {"ⅰ takes the IBM form", "\xE2\x85\xB0", "\xFA\x40", 1},
        {"Ⅰ takes the NEC form", "\xE2\x85\xA0", "\x87\x54", 1},
        {"¬ takes the JIS form", "\xEF\xBF\xA2", "\x81\xCA", 1},
        {"∵ takes the JIS form", "\xE2\x88\xB5", "\x81\xE6", 1},
        {"U+FF5E", "\xEF\xBD\x9E", "\x81\x60", 1},
        {"¥ falls back to the backslash byte, as on Windows", "\xC2\xA5", "\x5C", 1},
        {"a character without a form is dropped",
         "a\xE2\x82\xAC"
         "b",
         "ab", 0}, // €
        {"a byte that is not UTF-8 is dropped",
         "a\xFF"
         "b",
         "ab", 0},
        {"a cut sequence at the end is dropped", "a\xE3\x81", "a", 0},
    };
    for (const ToCp932Case& c : cases) {
        // The copy leaves out the terminator, so the cut sequence E3 81 really ends the buffer and
        // nothing after it may be read.
        std::vector<char> bytes(c.utf8, c.utf8 + std::strlen(c.utf8));
        std::string out;
        EXPECT_EQ(Utf8ToCp932(bytes.data(), bytes.size(), &out), c.clean) << c.what;
        EXPECT_EQ(out, c.cp932) << c.what;
    }
}

TEST(Cp932, FormatCutsOnWholeCharactersAndTerminates) {
    struct Case {
        const char* what;
        // Bytes in the buffer, terminator included. "[", four argument bytes and "]" make 6, so 7
        // fits exactly and 6 loses the bracket.
        std::size_t size;
        const char* argument;
        const char* expected;
        // Expected return value: 1 when the whole text fitted, 0 when it was cut.
        int whole;
    } cases[] = {
        {"fits", 16,
         "\x95\x5C"
         "ab",
         "[\x95\x5C"
         "ab]",
         1},
        {"exactly fits", 7,
         "\x95\x5C"
         "ab",
         "[\x95\x5C"
         "ab]",
         1},
        {"cut between characters", 6,
         "\x95\x5C"
         "ab",
         "[\x95\x5C"
         "ab",
         0},
        {"cut inside a character drops all of it", 3,
         "\x95\x5C"
         "ab",
         "[", 0},
        {"double-byte run cut on a boundary", 6, "\x82\xA0\x82\xA2\x82\xA4", "[\x82\xA0\x82\xA2",
         0},
        {"room for the terminator only", 1, "abc", "", 0},
    };
    for (const Case& c : cases) {
        // Filled with Z so that the terminator has to come from the call, even when the buffer
        // holds one byte.
        std::vector<char> buffer(c.size, 'Z');
        EXPECT_EQ(FormatCp932(buffer.data(), buffer.size(), "[%s]", c.argument), c.whole) << c.what;
        EXPECT_STREQ(buffer.data(), c.expected) << c.what;
    }
}

// With a limit of 2, the a fits but the pair 82 A0 would need byte 3, so the answer is 1; a limit
// of 3 takes both.
TEST(Cp932, FitLengthCountsALoneLeadByteAsOneCharacter) {
    EXPECT_EQ(Cp932FitLength("a\x82\xA0"
                             "b",
                             4, 2),
              1u);
    EXPECT_EQ(Cp932FitLength("a\x82\xA0"
                             "b",
                             4, 3),
              3u);
    // The lead byte has no partner within the length given, so it counts as one byte and is kept.
    EXPECT_EQ(Cp932FitLength("ab\x82", 3, 3), 3u);
    EXPECT_EQ(Cp932FitLength("", 0, 10), 0u);
}

// The check has to walk whole characters: 0x5C is refused as a backslash but accepted as the
// second byte of a pair. Two dots are refused even inside a name, while one leading dot passes.
TEST(Cp932, SafeFileNames) {
    struct Case {
        const char* name;
        int safe;
    } cases[] = {
        {"bg01", 1},
        {"Start.bin", 1},
        {"\x95\x5C", 1},         // 表: its trail byte is not a separator
        {"\x83\x5C\x83\x74", 1}, // ソフ
        {".hidden", 1},
        {"", 0},
        {".", 0},
        {"..", 0},
        {"..\\x", 0},
        {"a/b", 0},
        {"a\\b", 0},
        {"C:boot", 0},
        {"a..b", 0},
        {"x\\", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(IsSafeFileName(c.name), c.safe) << c.name;
    EXPECT_EQ(IsSafeFileName(nullptr), 0);
}

} // namespace
