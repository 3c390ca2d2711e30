// The cost of one composed frame of a typical scene (a background, four
// character sprites, a message window, a text layer and a few screen
// elements: twelve sprites) against a frame that only clears and presents,
// on the real device (Mesa's llvmpipe under the offscreen driver when there
// is no display). Present's 60 Hz pacing is switched off to measure the work,
// and every frame is rasterised and presented whole (BRIVALTE_FULL_REDRAW):
// the same frame again would otherwise not be drawn at all. Run it with
// LP_NUM_THREADS=1 for the cost on one rasteriser thread. Beside it, the
// frame of a dialogue as the engine draws it: one more character of the text
// revealed, only the changed part redrawn and presented.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "bench/bench_device.h"

namespace {

struct Scene {
    HWND Window = NULL;
    CGraphicsDevice* Dev = NULL;
    CTexture* Background = NULL;
    CTexture* Characters[4] = {};
    CTexture* MessageWindow = NULL;
    CTexture* TextLayer = NULL;
    CTexture* SystemSheet = NULL;

    int Revealed = 0; // characters of the text layer written so far

    bool Open(bool fullRedraw = true) {
        setenv("BRIVALTE_FULL_REDRAW", fullRedraw ? "1" : "0", 1);
        if (!OpenBenchDevice(&Window, &Dev)) return false;
        Background = Make(0xFF3070A0, false);
        for (CTexture*& c : Characters) c = Make(0xFFE0C0A0, true);
        MessageWindow = Make(0xC0101020, false);
        TextLayer = Make(0xFFFFFFFF, true);
        SystemSheet = Make(0xFF808080, true);
        return true;
    }

    // A 1024 x 1024 layer texture; with holes, the left half is transparent.
    CTexture* Make(DWORD colour, bool holes) {
        CTexture* t = NULL;
        Dev->CreateTexture(&t, 1024, 1024, D3DPOOL_MANAGED);
        if (!t) return NULL;
        BYTE* bits = t->Lock(0);
        for (int y = 0; y < 1024; ++y) {
            DWORD* row = reinterpret_cast<DWORD*>(bits + static_cast<size_t>(y) * t->Pitch);
            for (int x = 0; x < 1024; ++x) row[x] = holes && (x < 300 || y % 7 == 0) ? 0 : colour;
        }
        t->Unlock(0);
        return t;
    }

    void Close() {
        delete Background;
        for (CTexture* c : Characters) delete c;
        delete MessageWindow;
        delete TextLayer;
        delete SystemSheet;
        delete Dev;
        if (Window) D3D8DestroyTestWindow(Window);
    }

    // Writes the next 26 x 26 character cell of the text layer (30 to a
    // line, four lines, then from the start again) through a lock of that
    // cell, as the text renderer reveals a character.
    void RevealCharacter() {
        const int cell = Revealed++ % 120;
        RECT area = {310 + (cell % 30) * 13, (cell / 30) * 30, 0, 0};
        area.right = area.left + 26;
        area.bottom = area.top + 26;
        D3DLOCKED_RECT locked;
        if (TextLayer->Texture->LockRect(0, &locked, &area, 0) < 0) return;
        const DWORD ink = (Revealed / 120) % 2 ? 0xFFFFFFFF : 0xFF202020;
        for (int y = 0; y < 26; ++y)
            for (int x = 0; x < 26; ++x)
                reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] =
                    (x + y) % 3 ? ink : 0;
        TextLayer->Texture->UnlockRect(0);
    }

    void DialogueFrame() {
        RevealCharacter();
        ComposedFrame();
    }

    void EmptyFrame() {
        Dev->BeginScene();
        Dev->ClearTarget(0xFF000000);
        Dev->EndScene();
        Dev->Present();
    }

    void ComposedFrame() {
        Dev->BeginScene();
        Dev->ClearTarget(0xFF000000);
        RECT full = {0, 0, 800, 600};
        Dev->DrawSprite(0, 0, Background, &full, BlendNoAlpha, 0xFFFFFFFF, NULL, 0, 0, 0);
        RECT character = {0, 0, 400, 600};
        for (int i = 0; i < 4; ++i)
            Dev->DrawSprite(i * 130 - 50, 0, Characters[i], &character, BlendAlpha, 0xFFFFFFFF,
                            NULL, 0, 0, 0);
        RECT window = {0, 0, 800, 180};
        Dev->DrawSprite(0, 420, MessageWindow, &window, BlendAlpha, 0xFFFFFFFF, NULL, 0, 0, 0);
        RECT text = {0, 0, 720, 120};
        Dev->DrawSprite(40, 440, TextLayer, &text, BlendAlpha, 0xFFFFFFFF, NULL, 0, 0, 0);
        // Speaker plate, wait mark, two system buttons and the cursor.
        RECT plate = {0, 0, 200, 40}, mark = {0, 0, 32, 32}, button = {0, 0, 64, 24};
        Dev->DrawSprite(30, 380, SystemSheet, &plate, BlendAlpha, 0xFFFFFFFF, NULL, 0, 0, 0);
        Dev->DrawSprite(740, 560, SystemSheet, &mark, BlendAlpha, 0xFFFFFFFF, NULL, 0, 0, 0);
        Dev->DrawSprite(600, 570, SystemSheet, &button, BlendAddAlpha, 0xFFFFFFFF, NULL, 0, 0, 0);
        Dev->DrawSprite(670, 570, SystemSheet, &button, BlendAlpha, 0xFFFFFFFF, NULL, 0, 0, 0);
        Dev->DrawSprite(300, 300, SystemSheet, &mark, BlendAlpha, 0xFFFFFFFF, NULL, 0, 0, 0);
        Dev->EndScene();
        Dev->Present();
    }
};

double SecondsPerFrame(Scene& scene, void (Scene::*frame)(), int frames) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) (scene.*frame)();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / frames;
}

void ClearAndPresent(benchmark::State& state) {
    Scene scene;
    if (!scene.Open()) {
        state.SkipWithError("no device");
        scene.Close();
        return;
    }
    for (int i = 0; i < 10; ++i) scene.EmptyFrame();
    for (auto _ : state) scene.EmptyFrame();
    scene.Close();
}
BENCHMARK(ClearAndPresent)->Unit(benchmark::kMillisecond);

// Also reports the composed frame's cost as a multiple of the empty frame's,
// both measured in the same run.
void ComposedFrame(benchmark::State& state) {
    Scene scene;
    if (!scene.Open()) {
        state.SkipWithError("no device");
        scene.Close();
        return;
    }
    for (int i = 0; i < 10; ++i) scene.ComposedFrame();
    double empty = SecondsPerFrame(scene, &Scene::EmptyFrame, 60);
    auto start = std::chrono::steady_clock::now();
    long frames = 0;
    for (auto _ : state) {
        scene.ComposedFrame();
        ++frames;
    }
    double composed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / frames;
    state.counters["empty_ms"] = empty * 1000.0;
    state.counters["composed_ms"] = composed * 1000.0;
    state.counters["ratio"] = composed / empty;
    scene.Close();
}
BENCHMARK(ComposedFrame)->Unit(benchmark::kMillisecond);

// A dialogue frame as the engine draws it (one more character revealed, the
// changed part redrawn and presented), also as a multiple of the empty
// frame of the same run.
void DialogueFrame(benchmark::State& state) {
    double emptyFrame = 0;
    {
        Scene empty;
        if (empty.Open()) {
            for (int i = 0; i < 10; ++i) empty.EmptyFrame();
            emptyFrame = SecondsPerFrame(empty, &Scene::EmptyFrame, 60);
        }
        empty.Close();
    }
    Scene scene;
    if (!scene.Open(false)) {
        state.SkipWithError("no device");
        scene.Close();
        return;
    }
    for (int i = 0; i < 10; ++i) scene.DialogueFrame();
    auto start = std::chrono::steady_clock::now();
    long frames = 0;
    for (auto _ : state) {
        scene.DialogueFrame();
        ++frames;
    }
    double dialogue =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / frames;
    state.counters["dialogue_ms"] = dialogue * 1000.0;
    state.counters["empty_ms"] = emptyFrame * 1000.0;
    state.counters["ratio"] = emptyFrame > 0 ? dialogue / emptyFrame : 0;
    scene.Close();
}
BENCHMARK(DialogueFrame)->Unit(benchmark::kMillisecond);

} // namespace
