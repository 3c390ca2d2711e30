// Code page 932 <-> UTF-8 through iconv's "CP932" (the Windows table; glibc's
// "SHIFT_JIS" rejects the NEC and IBM rows and maps five characters apart),
// and bounded formatting that cuts only between whole characters.
#include <errno.h>
#include <iconv.h>

#include <cstdarg>
#include <cstring>
#include <vector>

#include "platform/files.h"

namespace {

// One conversion descriptor per direction and thread: an iconv_t may not be
// used by two threads at once, and opening one per call is slow.
struct Converter {
    iconv_t Handle = reinterpret_cast<iconv_t>(-1);
    Converter(const char* to, const char* from) { Handle = iconv_open(to, from); }
    ~Converter() {
        if (Handle != reinterpret_cast<iconv_t>(-1)) iconv_close(Handle);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
};

iconv_t FromCp932() {
    thread_local Converter converter("UTF-8", "CP932");
    return converter.Handle;
}

iconv_t ToCp932() {
    thread_local Converter converter("CP932", "UTF-8");
    return converter.Handle;
}

// Runs cd over the input; on an invalid or incomplete sequence calls skip,
// which appends a replacement (if any) and says how many input bytes to pass
// over. Returns 1 when nothing had to be skipped.
template <typename Skip>
int Convert(iconv_t cd, const char* text, std::size_t length, std::string* out, Skip skip) {
    out->clear();
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return 0;
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    int clean = 1;
    char* in = const_cast<char*>(text);
    std::size_t inLeft = length;
    char chunk[256];
    while (inLeft > 0) {
        char* o = chunk;
        std::size_t oLeft = sizeof chunk;
        std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out->append(chunk, static_cast<std::size_t>(o - chunk));
        if (r != static_cast<std::size_t>(-1)) {
            continue;
        }
        if (errno == E2BIG) {
            continue;
        }
        // EILSEQ or EINVAL: a byte sequence without a mapping.
        clean = 0;
        std::size_t pass = skip(reinterpret_cast<const unsigned char*>(in), inLeft, out);
        in += pass;
        inLeft -= pass;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return clean;
}

} // namespace

int IsCp932LeadByte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

int Cp932ToUtf8(const char* text, std::size_t length, std::string* out) {
    return Convert(FromCp932(), text, length, out,
                   [](const unsigned char* at, std::size_t left, std::string* o) -> std::size_t {
                       o->append("\xEF\xBF\xBD"); // U+FFFD
                       // A lead byte with a trail byte that has no mapping goes
                       // as one character; a bad trail byte that is itself
                       // ASCII is kept for the next round.
                       if (IsCp932LeadByte(at[0]) && left >= 2 && at[1] >= 0x40) return 2;
                       return 1;
                   });
}

int Utf8ToCp932(const char* text, std::size_t length, std::string* out) {
    return Convert(ToCp932(), text, length, out,
                   [](const unsigned char* at, std::size_t left, std::string*) -> std::size_t {
                       // Drop one whole UTF-8 sequence (or one stray byte).
                       std::size_t n = 1;
                       if (at[0] >= 0xC0) {
                           n = at[0] >= 0xF0 ? 4 : at[0] >= 0xE0 ? 3 : 2;
                           for (std::size_t i = 1; i < n; ++i) {
                               if (i >= left || (at[i] & 0xC0) != 0x80) {
                                   n = i;
                                   break;
                               }
                           }
                       }
                       return n;
                   });
}

std::size_t Cp932FitLength(const char* text, std::size_t length, std::size_t room) {
    std::size_t i = 0;
    while (i < length) {
        std::size_t n =
            IsCp932LeadByte(static_cast<unsigned char>(text[i])) && i + 1 < length ? 2 : 1;
        if (i + n > room) break;
        i += n;
    }
    return i;
}

int FormatCp932(char* buffer, std::size_t size, const char* format, ...) {
    if (size == 0) return 0;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int needed = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    if (needed < 0) {
        va_end(again);
        buffer[0] = '\0';
        return 0;
    }
    if (static_cast<std::size_t>(needed) < size) {
        va_end(again);
        return 1;
    }
    // Too long: format the whole text, then keep the whole characters that fit.
    std::vector<char> whole(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(whole.data(), whole.size(), format, again);
    va_end(again);
    std::size_t keep = Cp932FitLength(whole.data(), static_cast<std::size_t>(needed), size - 1);
    std::memcpy(buffer, whole.data(), keep);
    buffer[keep] = '\0';
    return 0;
}
