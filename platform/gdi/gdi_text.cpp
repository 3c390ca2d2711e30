// GDI text over FreeType and fontconfig: fonts are FreeType faces at an em
// size, device contexts only remember their selected font, and glyphs are
// rasterised once per font and code and kept.
#include "platform/gdi.h"

#include "platform/files.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

struct CachedGlyph {
    GLYPHMETRICS metrics;
    std::vector<BYTE> gray; // rows padded to 4 bytes, levels 0-64; empty without ink
};

struct GdiFont {
    FT_Face face;
    int em;
    int weight;
    TEXTMETRICA textMetrics;
    std::unordered_map<UINT, CachedGlyph> glyphs;
};

struct GdiDc {
    GdiFont* font;
};

// Everything below is reached under this lock; the engine calls from the main
// thread, tests may not.
std::mutex GdiLock;
FT_Library Library = nullptr;
std::unordered_set<GdiFont*> Fonts;
std::unordered_set<GdiDc*> Dcs;

// Decodes text that must be exactly one UTF-8 character; 0 otherwise.
char32_t SingleCharacter(const std::string& utf8) {
    const BYTE* u = reinterpret_cast<const BYTE*>(utf8.data());
    const std::size_t n = utf8.size();
    if (n == 1 && u[0] < 0x80) return u[0];
    if (n == 2 && (u[0] & 0xE0) == 0xC0) return char32_t(u[0] & 0x1F) << 6 | (u[1] & 0x3F);
    if (n == 3 && (u[0] & 0xF0) == 0xE0)
        return char32_t(u[0] & 0x0F) << 12 | char32_t(u[1] & 0x3F) << 6 | (u[2] & 0x3F);
    if (n == 4 && (u[0] & 0xF8) == 0xF0)
        return char32_t(u[0] & 0x07) << 18 | char32_t(u[1] & 0x3F) << 12 |
               char32_t(u[2] & 0x3F) << 6 | (u[3] & 0x3F);
    return 0;
}

// The Unicode character of a code page 932 code (one byte, or lead byte * 256
// + trail byte), through the files layer's CP932 conversion; 0 when it has none.
char32_t CodeToUnicode(UINT code) {
    char bytes[2];
    std::size_t n;
    if (code < 0x100) {
        bytes[0] = char(code);
        n = 1;
    } else if (code <= 0xFFFF) {
        bytes[0] = char(code >> 8);
        bytes[1] = char(code & 0xFF);
        if (!IsCp932LeadByte(BYTE(bytes[0]))) return 0;
        n = 2;
    } else {
        return 0;
    }
    std::string utf8;
    if (!Cp932ToUtf8(bytes, n, &utf8)) return 0;
    return SingleCharacter(utf8);
}

bool EqualsIgnoreCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char ca = *a, cb = *b;
        if (ca >= 'A' && ca <= 'Z') ca = char(ca + 32);
        if (cb >= 'A' && cb <= 'Z') cb = char(cb + 32);
        if (ca != cb) return false;
    }
    return *a == *b;
}

// A face can stand for a Japanese gothic only when it has kana and kanji.
bool CoversJapanese(FcPattern* font) {
    FcCharSet* chars = nullptr;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch) return false;
    return FcCharSetHasChar(chars, 0x3042) && FcCharSetHasChar(chars, 0x6F22) &&
           FcCharSetHasChar(chars, 'A');
}

bool HasFamily(FcPattern* font, const char* family) {
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        if (EqualsIgnoreCase(reinterpret_cast<const char*>(name), family)) return true;
    return false;
}

bool FileOf(FcPattern* font, std::string& file, int& index) {
    FcChar8* path = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &path) != FcResultMatch) return false;
    file = reinterpret_cast<const char*>(path);
    index = 0;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    return true;
}

// The installed face of exactly this family, when it covers Japanese.
bool FindFamily(FcConfig* config, const char* family, std::string& file, int& index) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(""));
    if (!pattern) return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    bool found = false;
    if (match && HasFamily(match, family) && CoversJapanese(match))
        found = FileOf(match, file, index);
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return found;
}

// Any installed Japanese sans-serif (gothic) face, best first.
bool FindAnyJapaneseGothic(FcConfig* config, std::string& file, int& index) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=ja"));
    if (!pattern) return false;
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcFontSet* set = FcFontSort(config, pattern, FcFalse, nullptr, &result);
    bool found = false;
    for (int i = 0; set && i < set->nfont && !found; ++i) {
        FcPattern* font = FcFontRenderPrepare(config, pattern, set->fonts[i]);
        if (font && CoversJapanese(font)) found = FileOf(font, file, index);
        if (font) FcPatternDestroy(font);
    }
    if (set) FcFontSetDestroy(set);
    FcPatternDestroy(pattern);
    return found;
}

// Resolves a face name (UTF-8) to a font file: the named family itself when it
// is installed and covers Japanese, else the Japanese gothic faces in order of
// preference, else any Japanese sans-serif face.
bool LookUpFace(const std::string& name, std::string& file, int& index) {
    static const char* const gothics[] = {
        "IPAGothic",        "IPAexGothic",        "Noto Sans Mono CJK JP",
        "Noto Sans CJK JP", "Source Han Sans JP", "TakaoGothic",
        "VL Gothic",        "Droid Sans Japanese"};
    // A configuration of our own, loaded for this lookup and destroyed after
    // it: the fonts need nothing from fontconfig once their file is known, and
    // fontconfig's process-wide default would never be freed.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return false;
    const bool msGothic = name == "\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83"
                                  "\xE3\x82\xAF" || // ＭＳ ゴシック
                          EqualsIgnoreCase(name.c_str(), "MS Gothic");
    bool found = !msGothic && !name.empty() && FindFamily(config, name.c_str(), file, index);
    for (const char* family : gothics)
        if (!found) found = FindFamily(config, family, file, index);
    if (!found) found = FindAnyJapaneseGothic(config, file, index);
    FcConfigDestroy(config);
    return found;
}

// What a face name resolved to.
struct ResolvedFace {
    bool Found;
    std::string File;
    int Index;
};
std::unordered_map<std::string, ResolvedFace> ResolvedFaces; // under GdiLock

// LookUpFace once per face name for the process: loading fontconfig's
// configuration and matching takes several milliseconds, and the engine
// makes all of its fonts (four sizes, the menu's, the input method's) of the
// one face.
bool ResolveFace(const std::string& name, std::string& file, int& index) {
    auto known = ResolvedFaces.find(name);
    if (known == ResolvedFaces.end()) {
        ResolvedFace face{false, {}, 0};
        face.Found = LookUpFace(name, face.File, face.Index);
        known = ResolvedFaces.emplace(name, std::move(face)).first;
    }
    file = known->second.File;
    index = known->second.Index;
    return known->second.Found;
}

long Scale(long units, int em, int unitsPerEm) {
    return std::lround(double(units) * em / unitsPerEm);
}

void FillTextMetrics(GdiFont& font) {
    FT_Face face = font.face;
    long ascent = face->ascender, descent = -face->descender;
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        ascent = os2->usWinAscent;
        descent = os2->usWinDescent;
    }
    TEXTMETRICA& tm = font.textMetrics;
    std::memset(&tm, 0, sizeof(tm));
    tm.tmAscent = Scale(ascent, font.em, face->units_per_EM);
    tm.tmDescent = Scale(descent, font.em, face->units_per_EM);
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    tm.tmInternalLeading = tm.tmHeight > font.em ? tm.tmHeight - font.em : 0;
    tm.tmAveCharWidth = font.em / 2;
    tm.tmMaxCharWidth = font.em;
    tm.tmWeight = font.weight;
    tm.tmDigitizedAspectX = 96;
    tm.tmDigitizedAspectY = 96;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFC;
    tm.tmDefaultChar = 0x1F;
    tm.tmBreakChar = 0x20;
    tm.tmPitchAndFamily = 0x30 | 0x06; // modern, TrueType vector; fixed pitch (bit 0 clear)
    tm.tmCharSet = BYTE(SHIFTJIS_CHARSET);
}

// Rasterises (once) the glyph of a code. A code without a Unicode character or
// without ink is a blank glyph: a 1 x 1 black box and no bits. Its cell is
// em / 2 for single-byte codes and em for double-byte codes, whatever the
// face's own advance.
const CachedGlyph* GlyphOf(GdiFont& font, UINT code) {
    auto found = font.glyphs.find(code);
    if (found != font.glyphs.end()) return &found->second;
    CachedGlyph glyph;
    std::memset(&glyph.metrics, 0, sizeof(glyph.metrics));
    glyph.metrics.gmBlackBoxX = 1;
    glyph.metrics.gmBlackBoxY = 1;
    glyph.metrics.gmCellIncX = short(code < 0x100 ? font.em / 2 : font.em);
    const char32_t ch = CodeToUnicode(code);
    if (ch != 0) {
        FT_Face face = font.face;
        const FT_UInt index = FT_Get_Char_Index(face, ch);
        // Light hinting fits the outline vertically only: thin horizontal
        // strokes (an underscore at 16 pixels) survive where full hinting of
        // this face drops them.
        if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT) != 0)
            return nullptr;
        if (font.weight >= FW_SEMIBOLD) FT_GlyphSlot_Embolden(face->glyph);
        if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return nullptr;
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        // The bitmap is cut to the glyph's cell across the line, from the pen
        // to the cell increment: the few glyphs of a face that reach past it
        // (box-drawing lines, antialiasing spill) would otherwise overwrite
        // the neighbouring glyphs, since each glyph writes its whole box.
        const int left = face->glyph->bitmap_left, top = face->glyph->bitmap_top;
        const int cell = glyph.metrics.gmCellIncX;
        const int width = int(bitmap.width), rows = int(bitmap.rows);
        const int c0 = std::max(0, -left), c1 = std::min(width, cell - left);
        const int r0 = 0, r1 = rows;
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && c1 > c0 && r1 > r0) {
            const unsigned boxX = unsigned(c1 - c0), boxY = unsigned(r1 - r0);
            const unsigned pitch = (boxX + 3) & ~3u;
            glyph.gray.assign(std::size_t(pitch) * boxY, 0);
            for (unsigned r = 0; r < boxY; ++r) {
                const unsigned char* src =
                    bitmap.buffer + std::ptrdiff_t(r0 + int(r)) * bitmap.pitch + c0;
                BYTE* dst = &glyph.gray[std::size_t(r) * pitch];
                for (unsigned c = 0; c < boxX; ++c)
                    dst[c] = BYTE((unsigned(src[c]) * 64 + 127) / 255);
            }
            glyph.metrics.gmBlackBoxX = boxX;
            glyph.metrics.gmBlackBoxY = boxY;
            glyph.metrics.gmptGlyphOrigin.x = left + c0;
            glyph.metrics.gmptGlyphOrigin.y = top - r0;
        }
    }
    return &font.glyphs.emplace(code, std::move(glyph)).first->second;
}

bool IsIdentity(const MAT2* m) {
    auto is = [](const FIXED& f, short value) { return f.value == value && f.fract == 0; };
    return is(m->eM11, 1) && is(m->eM12, 0) && is(m->eM21, 0) && is(m->eM22, 1);
}

GdiFont* SelectedFont(HDC dc) {
    GdiDc* d = reinterpret_cast<GdiDc*>(dc);
    if (!d || !Dcs.count(d)) return nullptr;
    return d->font;
}

} // namespace

HFONT CreateFontA(int height, int /*width*/, int escapement, int orientation, int weight,
                  DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                  DWORD /*outPrecision*/, DWORD /*clipPrecision*/, DWORD /*quality*/,
                  DWORD /*pitchAndFamily*/, LPCSTR faceName) {
    // What this layer cannot render is refused rather than drawn otherwise.
    if (escapement != 0 || orientation != 0 || italic || underline || strikeOut) return nullptr;
    if (charSet != SHIFTJIS_CHARSET && charSet != 1 /* DEFAULT_CHARSET */) return nullptr;
    std::string name;
    if (faceName && !Cp932ToUtf8(faceName, std::strlen(faceName), &name)) return nullptr;

    std::lock_guard<std::mutex> lock(GdiLock);
    if (!Library && FT_Init_FreeType(&Library) != 0) {
        Library = nullptr;
        return nullptr;
    }
    std::string file;
    int index = 0;
    if (!ResolveFace(name, file, index)) return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(Library, file.c_str(), index, &face) != 0) return nullptr;
    if (!FT_IS_SCALABLE(face)) {
        FT_Done_Face(face);
        return nullptr;
    }
    int em = 16;
    if (height < 0) {
        em = -height;
    } else if (height > 0) {
        // A cell height: the em that gives that ascent plus descent.
        long cell = face->ascender - face->descender;
        const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0)
            cell = os2->usWinAscent + os2->usWinDescent;
        em = int(std::lround(double(height) * face->units_per_EM / cell));
    }
    if (em < 1 || em > 1024 || FT_Set_Pixel_Sizes(face, 0, FT_UInt(em)) != 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    GdiFont* font = new GdiFont{face, em, weight <= 0 ? FW_NORMAL : weight, {}, {}};
    FillTextMetrics(*font);
    Fonts.insert(font);
    return reinterpret_cast<HFONT>(font);
}

BOOL DeleteObject(HFONT handle) {
    std::lock_guard<std::mutex> lock(GdiLock);
    GdiFont* font = reinterpret_cast<GdiFont*>(handle);
    if (!font || !Fonts.erase(font)) return FALSE;
    for (GdiDc* dc : Dcs)
        if (dc->font == font) dc->font = nullptr;
    FT_Done_Face(font->face);
    delete font;
    return TRUE;
}

HDC GetDC(HWND /*window*/) {
    std::lock_guard<std::mutex> lock(GdiLock);
    GdiDc* dc = new GdiDc{nullptr};
    Dcs.insert(dc);
    return reinterpret_cast<HDC>(dc);
}

int ReleaseDC(HWND /*window*/, HDC handle) {
    std::lock_guard<std::mutex> lock(GdiLock);
    GdiDc* dc = reinterpret_cast<GdiDc*>(handle);
    if (!dc || !Dcs.erase(dc)) return 0;
    delete dc;
    return 1;
}

HFONT SelectObject(HDC handle, HFONT font) {
    std::lock_guard<std::mutex> lock(GdiLock);
    GdiDc* dc = reinterpret_cast<GdiDc*>(handle);
    GdiFont* f = reinterpret_cast<GdiFont*>(font);
    if (!dc || !Dcs.count(dc) || !f || !Fonts.count(f)) return nullptr;
    GdiFont* previous = dc->font;
    dc->font = f;
    return reinterpret_cast<HFONT>(previous);
}

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
    std::lock_guard<std::mutex> lock(GdiLock);
    GdiFont* font = SelectedFont(dc);
    if (!font || !metrics) return FALSE;
    *metrics = font->textMetrics;
    return TRUE;
}

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* size) {
    std::lock_guard<std::mutex> lock(GdiLock);
    GdiFont* font = SelectedFont(dc);
    if (!font || !size || length < 0 || (length > 0 && !text)) return FALSE;
    LONG cx = 0;
    for (int i = 0; i < length;) {
        // A lead byte takes the next byte as its trail byte; a lead byte that
        // ends the text stands alone as a single-byte cell.
        if (IsCp932LeadByte(BYTE(text[i])) && i + 1 < length) {
            cx += font->em;
            i += 2;
        } else {
            cx += font->em / 2;
            i += 1;
        }
    }
    size->cx = cx;
    size->cy = font->textMetrics.tmHeight;
    return TRUE;
}

DWORD GetGlyphOutlineA(HDC dc, UINT code, UINT format, GLYPHMETRICS* metrics, DWORD bufferSize,
                       LPVOID buffer, const MAT2* transform) {
    std::lock_guard<std::mutex> lock(GdiLock);
    GdiFont* font = SelectedFont(dc);
    if (!font || !metrics || !transform || !IsIdentity(transform)) return GDI_ERROR;
    if (format != GGO_METRICS && format != GGO_GRAY8_BITMAP) return GDI_ERROR;
    const CachedGlyph* glyph = GlyphOf(*font, code);
    if (!glyph) return GDI_ERROR;
    if (format == GGO_METRICS) {
        *metrics = glyph->metrics;
        return 0;
    }
    const DWORD needed = DWORD(glyph->gray.size());
    if (bufferSize == 0 || !buffer) {
        *metrics = glyph->metrics;
        return needed;
    }
    if (bufferSize < needed) return GDI_ERROR;
    *metrics = glyph->metrics;
    if (needed) std::memcpy(buffer, glyph->gray.data(), needed);
    return needed;
}
