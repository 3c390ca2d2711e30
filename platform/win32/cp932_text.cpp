// Code page 932 conversions through iconv's "CP932" (not "SHIFT_JIS", which
// lacks the NEC and IBM rows and maps several symbols differently).
#include "platform/win32/cp932_text.h"

#include <cerrno>
#include <iconv.h>

namespace {

// Converts all of in; on an invalid or incomplete sequence either fails or,
// when lenient, writes '?' and skips one byte.
bool Convert(const char* to, const char* from, const std::string& in, std::string& out,
             bool lenient) {
    out.clear();
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char buffer[256];
    bool ok = true;
    while (left > 0) {
        char* dst = buffer;
        size_t room = sizeof buffer;
        size_t result = iconv(cd, &src, &left, &dst, &room);
        out.append(buffer, static_cast<size_t>(dst - buffer));
        if (result != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        if (!lenient) {
            ok = false;
            break;
        }
        out += '?';
        ++src;
        --left;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    if (!ok) out.clear();
    return ok;
}

} // namespace

bool Cp932ToUtf8(const std::string& in, std::string& out) {
    return Convert("UTF-8", "CP932", in, out, false);
}

bool Utf8ToCp932(const std::string& in, std::string& out) {
    return Convert("CP932", "UTF-8", in, out, false);
}

bool Utf16LeToUtf8(const std::string& in, std::string& out) {
    return Convert("UTF-8", "UTF-16LE", in, out, false);
}

bool Utf8ToUtf16Le(const std::string& in, std::string& out) {
    return Convert("UTF-16LE", "UTF-8", in, out, false);
}

std::string Cp932ToUtf8Lenient(const char* text) {
    std::string out;
    if (text) Convert("UTF-8", "CP932", text, out, true);
    return out;
}
