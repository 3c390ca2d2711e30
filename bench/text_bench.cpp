// Re-rendering the message window's text: three lines of mixed Japanese and
// ASCII at the 26-pixel UI font into a locked A8R8G8B8 texture, as the frame
// composer does every frame while something is hovered. With the glyph cache
// warm (the usual case) against a fresh font each time (every glyph
// rasterised anew).
#include "graphics/graphics_device.h"
#include "graphics/text_renderer.h"
#include "graphics/texture.h"
#include "platform/gdi.h"
#include "platform/win32.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr const char* MsGothic = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";

// 「今日はいい天気ですね」と彼女は言った。 / Brivalte 2026 ... / カタカナと漢字
const char* const Lines[] = {
    "\x81\x75\x8D\xA1\x93\xFA\x82\xCD\x82\xA2\x82\xA2\x93\x56\x8B\x43\x82\xC5\x82\xB7\x82\xCB"
    "\x81\x76\x82\xC6\x94\xDE\x8F\x97\x82\xCD\x8C\xBE\x82\xC1\x82\xBD\x81\x42",
    "Brivalte 2026: \x82\xB1\x82\xEA\x82\xCD\x83\x65\x83\x58\x83\x67\x82\xC5\x82\xB7\x81\x42",
    "\x83\x4A\x83\x5E\x83\x4A\x83\x69\x82\xC6\x8A\xBF\x8E\x9A\x81\x41" "ABC abc 123",
};

HFONT CreateUiFont() {
    return CreateFontA(-26, 0, 0, 0, FW_MEDIUM, 0, 0, 0, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_CHARACTER_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                       MsGothic);
}

// One window, device and text layer for the whole program.
CTexture* TextLayer() {
    static CTexture* layer = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("BRIVALTE_NO_DIALOGS", "1", 0);
        WNDCLASSEXA wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "BrivalteTextBench";
        RegisterClassExA(&wc);
        HWND window = CreateWindowExA(0, "BrivalteTextBench", "Brivalte", WS_CAPTION, 0, 0, 800,
                                      600, nullptr, nullptr, nullptr, nullptr);
        Device = new CGraphicsDevice;
        CTexture* texture = nullptr;
        if (!window || Device->Init() < 0 || Device->CreateWindowed(window, 800, 600) < 0 ||
            Device->CreateTexture(&texture, 1024, 128, D3DPOOL_MANAGED) < 0)
            return static_cast<CTexture*>(nullptr);
        return texture;
    }();
    return layer;
}

void DrawMessage(CTextRenderer& renderer, CTexture* layer) {
    renderer.Begin(layer);
    for (int i = 0; i < 3; ++i) renderer.DrawText(0, 32 * i, 0xFFFFFFFF, Lines[i]);
    renderer.End();
}

void BM_MessageTextCachedGlyphs(benchmark::State& state) {
    CTexture* layer = TextLayer();
    if (!layer) {
        state.SkipWithError("no device");
        return;
    }
    HFONT font = CreateUiFont();
    CTextRenderer renderer;
    renderer.SetFont(Device, font);
    DrawMessage(renderer, layer); // warm the cache
    for (auto _ : state) DrawMessage(renderer, layer);
    DeleteObject(font);
}
BENCHMARK(BM_MessageTextCachedGlyphs)->Unit(benchmark::kMicrosecond);

void BM_MessageTextFreshFont(benchmark::State& state) {
    CTexture* layer = TextLayer();
    if (!layer) {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        HFONT font = CreateUiFont();
        state.ResumeTiming();
        CTextRenderer renderer;
        renderer.SetFont(Device, font);
        DrawMessage(renderer, layer);
        state.PauseTiming();
        DeleteObject(font);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MessageTextFreshFont)->Unit(benchmark::kMicrosecond);

} // namespace
