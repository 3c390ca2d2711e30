// Code page 932 <-> UTF-8 for the texts the win32 area hands to the system
// (box texts, window titles, registry strings, typed text).
#pragma once

#include <string>

// Converts; returns false (and leaves out empty) when the input is not valid
// in its encoding.
bool Cp932ToUtf8(const std::string& in, std::string& out);
bool Utf8ToCp932(const std::string& in, std::string& out);
// UTF-16 little-endian (no byte-order mark) <-> UTF-8, for registry exports.
bool Utf16LeToUtf8(const std::string& in, std::string& out);
bool Utf8ToUtf16Le(const std::string& in, std::string& out);

// Lenient forms for display: a byte that does not convert becomes '?'.
std::string Cp932ToUtf8Lenient(const char* text);
