// The glyphs a test expects to see drawn: one line of code page 932 text in
// the 16-pixel "ＭＳ ゴシック" as the GDI area gives it.
#pragma once

#include <string>
#include <vector>

// Which pixels of a width x height cell, from (0, 0) at the top of the line,
// are ink (level 32 or more of 64), the glyphs laid out by their cell
// increments; row y is at y * width. All zero when the font is missing.
// *fontHeight, when asked for, is the font's height (tmHeight).
std::vector<char> GlyphInk(const std::string& line, int width, int height,
                           int* fontHeight = nullptr);
