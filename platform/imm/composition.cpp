// The composition the player is typing, drawn by the layer as the system's
// input method window would be on Windows: the text at the composition point
// in the composition font, black on white, underlined, with the caret. It is
// drawn over the presented picture, never into the engine's back buffer, so
// the engine's frames stay exactly what the engine drew.
#include "platform/d3d8/overlay.h"
#include "platform/files.h"
#include "platform/gdi.h"
#include "platform/imm/imm_internal.h"
#include "platform/win32/window_internal.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// "ＭＳ ゴシック", the face when the engine named none.
const char DefaultFace[] = "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E";
constexpr int DefaultEm = 32;
constexpr int Padding = 2;
constexpr int UnderlineRows = 2;

struct Composition {
    HWND Window = nullptr;
    std::string Text; // UTF-8
    int Cursor = 0;   // in characters
    unsigned Serial = 0;
    bool Built = false;
    bool Shown = false;
    std::vector<DWORD> Pixels;
    int Width = 0, Height = 0;
    POINT At{};
};
Composition State; // main thread

// The font of the last build, kept while its description stays the same.
struct FontCache {
    HFONT Font = nullptr;
    LONG Height = 0;
    std::string Face;
} Fonts;

HFONT FontFor(const LOGFONTA& font, bool hasFont) {
    LONG height = hasFont && font.lfHeight != 0 ? font.lfHeight : -DefaultEm;
    std::string face = hasFont && font.lfFaceName[0] ? font.lfFaceName : DefaultFace;
    if (Fonts.Font && Fonts.Height == height && Fonts.Face == face) return Fonts.Font;
    if (Fonts.Font) DeleteObject(Fonts.Font);
    Fonts.Font = CreateFontA(height, 0, 0, 0, FW_MEDIUM, 0, 0, 0, SHIFTJIS_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_CHARACTER_PRECIS, ANTIALIASED_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, face.c_str());
    Fonts.Height = height;
    Fonts.Face = face;
    return Fonts.Font;
}

// The length of the UTF-8 sequence that starts with byte c.
size_t SequenceLength(unsigned char c) {
    if (c >= 0xF0) return 4;
    if (c >= 0xE0) return 3;
    if (c >= 0xC0) return 2;
    return 1;
}

struct Glyph {
    UINT Code;
    int X;
};

bool Build() {
    State.Built = true;
    State.Shown = false;
    State.Pixels.clear();
    if (!State.Window || State.Text.empty()) return false;
    LOGFONTA look{};
    bool hasFont = false;
    if (!ImmContextLook(State.Window, &State.At, &look, &hasFont)) return false;
    HFONT font = FontFor(look, hasFont);
    HDC dc = GetDC(nullptr);
    if (!font || !dc) {
        if (dc) ReleaseDC(nullptr, dc);
        return false;
    }
    SelectObject(dc, font);
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    static const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

    // Each character that has a code page 932 form, with its pen position;
    // the caret stands before character Cursor.
    std::vector<Glyph> glyphs;
    int x = Padding, caretX = -1, index = 0;
    for (size_t i = 0; i < State.Text.size(); ++index) {
        size_t n = SequenceLength(static_cast<unsigned char>(State.Text[i]));
        if (n > State.Text.size() - i) n = State.Text.size() - i;
        if (index == State.Cursor) caretX = x;
        std::string bytes;
        Utf8ToCp932(State.Text.data() + i, n, &bytes);
        i += n;
        if (bytes.empty()) continue;
        UINT code = static_cast<unsigned char>(bytes[0]);
        if (bytes.size() > 1) code = code << 8 | static_cast<unsigned char>(bytes[1]);
        GLYPHMETRICS gm{};
        if (GetGlyphOutlineA(dc, code, GGO_METRICS, &gm, 0, nullptr, &identity) == GDI_ERROR)
            continue;
        glyphs.push_back(Glyph{code, x});
        x += gm.gmCellIncX;
    }
    if (caretX < 0) caretX = x;
    if (glyphs.empty()) {
        ReleaseDC(nullptr, dc);
        return false;
    }
    State.Width = x + Padding + 2;
    State.Height = metrics.tmHeight + 2 * Padding + UnderlineRows + 1;
    State.Pixels.assign(static_cast<size_t>(State.Width) * State.Height, 0xFFFFFFFFu);
    auto put = [](int px, int py, DWORD colour) {
        if (px >= 0 && py >= 0 && px < State.Width && py < State.Height)
            State.Pixels[static_cast<size_t>(py) * State.Width + px] = colour;
    };
    std::vector<BYTE> bitmap;
    for (const Glyph& g : glyphs) {
        GLYPHMETRICS gm{};
        DWORD size = GetGlyphOutlineA(dc, g.Code, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &identity);
        if (size == GDI_ERROR || size == 0) continue;
        bitmap.assign(size, 0);
        if (GetGlyphOutlineA(dc, g.Code, GGO_GRAY8_BITMAP, &gm, size, bitmap.data(), &identity) ==
            GDI_ERROR)
            continue;
        int pitch = static_cast<int>((gm.gmBlackBoxX + 3) & ~3u);
        int left = g.X + gm.gmptGlyphOrigin.x;
        int top = Padding + metrics.tmAscent - gm.gmptGlyphOrigin.y;
        for (UINT row = 0; row < gm.gmBlackBoxY; ++row)
            for (UINT col = 0; col < gm.gmBlackBoxX; ++col) {
                int level = bitmap[static_cast<size_t>(row) * pitch + col];
                if (level == 0) continue;
                DWORD v = static_cast<DWORD>(255 - level * 255 / 64);
                put(left + static_cast<int>(col), top + static_cast<int>(row),
                    0xFF000000u | v << 16 | v << 8 | v);
            }
    }
    ReleaseDC(nullptr, dc);
    // The underline under what is composed, and the caret.
    int underline = Padding + metrics.tmHeight + 1;
    for (int r = 0; r < UnderlineRows; ++r)
        for (int px = Padding; px < x; ++px) put(px, underline + r, 0xFF000000u);
    for (int py = Padding; py < underline; ++py) {
        put(caretX, py, 0xFF000000u);
        put(caretX + 1, py, 0xFF000000u);
    }
    State.Shown = true;
    return true;
}

// The overlay's texture, sent again when the composition changed.
D3D8OverlayTexture OverlayTexture; // main thread

} // namespace

void ImmCompositionChanged(HWND hwnd, const char* utf8, int cursor) {
    if (utf8) {
        if (!hwnd) {
            if (State.Text.empty() && !State.Window) return;
            State.Window = nullptr;
            State.Text.clear();
        } else {
            if (State.Window == hwnd && State.Text == utf8 && State.Cursor == cursor) return;
            State.Window = hwnd;
            State.Text = utf8;
            State.Cursor = cursor;
        }
    } else if (!hwnd || hwnd != State.Window) {
        return; // the look of a window that composes nothing changed
    }
    State.Built = false;
    ++State.Serial;
}

unsigned ImmOverlaySerial() {
    return State.Serial;
}

bool ImmCompositionBitmap(const DWORD** pixels, int* width, int* height, POINT* at) {
    if (!State.Built) Build();
    if (!State.Shown) return false;
    *pixels = State.Pixels.data();
    *width = State.Width;
    *height = State.Height;
    *at = State.At;
    return true;
}

void ImmDrawCompositionOverlay(SDL_Window* window, RECT picture, int drawableHeight) {
    if (!window || !State.Window || PlatformSdlWindow(State.Window) != window) return;
    const DWORD* pixels = nullptr;
    int w = 0, h = 0;
    POINT at{};
    if (!ImmCompositionBitmap(&pixels, &w, &h, &at)) return;

    // Scaled as the picture is.
    int pw = picture.right - picture.left, ph = picture.bottom - picture.top;
    RECT target{picture.left + at.x * pw / 800, picture.top + at.y * ph / 600,
                picture.left + (at.x + w) * pw / 800, picture.top + (at.y + h) * ph / 600};
    D3D8DrawOverlay(OverlayTexture, pixels, w, h, State.Serial, target, drawableHeight);
}
