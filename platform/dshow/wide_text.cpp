// MultiByteToWideChar for code page 932 (also CP_ACP, the game's system code
// page) and UTF-8, and the UTF-16 to code page 932 conversion the file source
// uses to resolve a movie path like every other data file.
#include "platform/dshow.h"
#include "platform/dshow/dshow_internal.h"
#include "platform/files.h"

#include <cstring>
#include <string>

namespace {

// UTF-8 to UTF-16; bytes that are not UTF-8 become U+FFFD.
std::u16string Utf8ToUtf16(const std::string& text) {
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        char32_t cp = 0xFFFD;
        size_t n = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            n = 2, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 3, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 4, cp = c & 0x07;
        }
        if (n > 1) {
            // A sequence cut off by the end of the text consumes one byte only, so E3 81 at the
            // end gives two U+FFFD: one for E3, one for the stray 81.
            if (i + n > text.size()) {
                cp = 0xFFFD, n = 1;
            } else {
                for (size_t k = 1; k < n; ++k) {
                    unsigned char t = static_cast<unsigned char>(text[i + k]);
                    if ((t & 0xC0) != 0x80) {
                        // Only the lead byte is dropped, so the byte that broke the sequence is
                        // decoded again on its own: E3 41 becomes U+FFFD followed by "A".
                        cp = 0xFFFD, n = 1;
                        break;
                    }
                    cp = (cp << 6) | (t & 0x3F);
                }
            }
        }
        i += n;
        if (cp >= 0x10000) {
            // UTF-16 needs a surrogate pair here: U+1F600 leaves 0xF600, whose upper bits give
            // D83D and lower ten bits DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

void AppendUtf8(std::string* out, char32_t cp) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace

// Walks to the terminating zero and joins surrogate pairs before encoding; a null pointer gives an
// empty string.
std::string WideToUtf8(LPCWSTR text) {
    std::string out;
    if (!text) return out;
    for (size_t i = 0; text[i]; ++i) {
        char32_t cp = text[i];
        // Reading one unit ahead stays inside the string, because after the last character it
        // meets the terminator, which is no low surrogate.
        if (cp >= 0xD800 && cp < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            // A surrogate without its partner has no UTF-8 form, so it is replaced and the walk
            // goes on with the next unit.
            cp = 0xFFFD;
        }
        AppendUtf8(&out, cp);
    }
    return out;
}

// Both code pages go through UTF-8, so one decoder produces the UTF-16. A result of 0 means bad
// arguments, an unsupported code page or too small a buffer; the flags are ignored.
int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR text, int length, LPWSTR out, int size) {
    if (!text || size < 0 || (size > 0 && !out)) return 0;
    if (codePage != CP_ACP && codePage != 932 && codePage != CP_UTF8) return 0;
    // A negative length takes in the terminator, so UTF-8 "abc" with -1 returns 4; an explicit
    // length adds no terminator to the output.
    size_t bytes = length < 0 ? std::strlen(text) + 1 : static_cast<size_t>(length);
    std::string utf8;
    if (codePage == CP_UTF8)
        utf8.assign(text, bytes);
    else
        Cp932ToUtf8(text, bytes, &utf8);
    std::u16string wide = Utf8ToUtf16(utf8);
    // Size 0 is the measuring call: it returns the WCHAR count needed and leaves out untouched.
    if (size == 0) return static_cast<int>(wide.size());
    if (wide.size() > static_cast<size_t>(size)) return 0; // ERROR_INSUFFICIENT_BUFFER
    std::memcpy(out, wide.data(), wide.size() * sizeof(WCHAR));
    return static_cast<int>(wide.size());
}
