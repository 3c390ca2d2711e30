// GDI text on arbitrary code page 932 bytes: extents and every glyph's
// metrics and grey bitmap, with buffers of every size around the one needed.
// Nothing may be written past a buffer, and the glyph metrics must describe
// the bitmap returned.
#include "platform/gdi.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

HFONT Font = nullptr;
HDC Dc = nullptr;
const MAT2 Identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("BRIVALTE_NO_DIALOGS", "1", 1);
    // "ＭＳ ゴシック" at the message font's size.
    Font = CreateFontA(-26, 0, 0, 0, FW_MEDIUM, 0, 0, 0, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_CHARACTER_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                       "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E");
    if (!Font) std::abort();
    Dc = GetDC(nullptr);
    SelectObject(Dc, Font);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    SIZE extent;
    if (!GetTextExtentPoint32A(Dc, text, int(size), &extent)) std::abort();
    if (extent.cx < 0 || extent.cx > LONG(size) * 26) std::abort();
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const UINT code = (i % 4 == 0) ? UINT(data[i]) << 8 | data[i + 1] : data[i];
        GLYPHMETRICS gm;
        const DWORD needed =
            GetGlyphOutlineA(Dc, code, GGO_GRAY8_BITMAP, &gm, 0, nullptr, &Identity);
        if (needed == GDI_ERROR) continue;
        if (needed != ((gm.gmBlackBoxX + 3) & ~3u) * gm.gmBlackBoxY && needed != 0) std::abort();
        if (gm.gmCellIncX != 13 && gm.gmCellIncX != 26) std::abort();
        const DWORD sizes[] = {needed, needed + 1, needed ? needed - 1 : 0};
        for (DWORD n : sizes) {
            std::vector<BYTE> buffer(n + 1, 0xA5);
            const DWORD got = GetGlyphOutlineA(Dc, code, GGO_GRAY8_BITMAP, &gm, n,
                                               n ? buffer.data() : nullptr, &Identity);
            if (buffer[n] != 0xA5) std::abort();
            if (got != GDI_ERROR)
                for (DWORD k = 0; k < got; ++k)
                    if (buffer[k] > 64) std::abort();
        }
    }
    return 0;
}
