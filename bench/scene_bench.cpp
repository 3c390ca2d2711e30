// The cost of scene frames on the real device (Mesa's llvmpipe under the
// offscreen driver when there is no display): a steady scene (kind 0) whose
// picture changes, each transition kind running through its ticks, and the
// commit that copies the five layer textures. Each iteration changes what
// the engine would change between two frames (the next tick of the
// transition, a layer moved by a pixel), so that the frames measure drawing,
// not the device's skip of an unchanged frame. Present's 60 Hz pacing is
// switched off to measure the work; the CPU column counts every thread of
// the process (llvmpipe's rasteriser threads included).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "bench/bench_device.h"
#include "platform/shared_int.h"
#include "scene/scene_layers.h"
#include "scene/transition_state.h"
#include "script/scene_state.h"
#include "shell/system_textures.h"

namespace {

struct SceneDevice {
    HWND Window = NULL;

    bool Open() {
        if (!OpenBenchDevice(&Window, &Device)) return false;
        CreateTextureObjects();
        if (LoadSystemTextures() < 0) return false;
        SetCamera();
        // A full background and four half-transparent character layers on
        // both halves, as in a typical scene.
        std::memset(&Scene, 0, sizeof Scene);
        StagedBackgroundTexture()->Fill(0xFF3070A0);
        ShownBackgroundTexture()->Fill(0xFFA07030);
        for (int i = 0; i < 4; ++i) {
            Fill(StagedLayerTexture(i), 0xFFE0C0A0);
            Fill(ShownLayerTexture(i), 0xFFA0C0E0);
            std::strcpy(Scene.Layers.Names[LayerStagedCharacter + i], "chara");
            std::strcpy(Scene.Layers.Names[LayerShownCharacter + i], "chara");
            Scene.Layers.Placements[i] = LayerPlacement{i * 130 - 50, 0, 255};
            Scene.Layers.Placements[4 + i] = LayerPlacement{i * 130 - 40, 0, 255};
        }
        ShuffleTransitionRows();
        FillConvergeColumns();
        return true;
    }

    // A picture of width x height in the top-left corner, as an image upload
    // leaves it.
    static void Picture(CTexture* t, DWORD colour, int width, int height) {
        BYTE* bits = t->LockRows(0, height);
        for (int y = 0; y < height; ++y) {
            DWORD* row = reinterpret_cast<DWORD*>(bits + static_cast<size_t>(y) * t->Pitch);
            for (int x = 0; x < width; ++x) row[x] = (x / 50 + y / 50) % 3 ? colour : 0;
        }
        t->UnlockRows();
    }

    // New pictures in the staged layers: an 800 x 600 background and four
    // 400 x 600 characters over cleared textures.
    static void NewStagedPictures(DWORD colour) {
        StagedBackgroundTexture()->Fill(0);
        Picture(StagedBackgroundTexture(), colour, 800, 600);
        for (int i = 0; i < 4; ++i) {
            StagedLayerTexture(i)->Fill(0);
            Picture(StagedLayerTexture(i), colour, 400, 600);
        }
    }

    static void Fill(CTexture* t, DWORD colour) {
        BYTE* bits = t->Lock(0);
        for (int y = 0; y < 1024; ++y) {
            DWORD* row = reinterpret_cast<DWORD*>(bits + static_cast<size_t>(y) * t->Pitch);
            for (int x = 0; x < 1024; ++x) row[x] = x < 300 || x >= 700 ? 0 : colour;
        }
        t->Unlock(0);
    }

    void Close() {
        ClearAliasTextureSlots();
        DeleteTextureObjects();
        delete Device;
        Device = NULL;
        if (Window) D3D8DestroyTestWindow(Window);
    }

    // One frame of kind at remaining ticks of 100.
    void Frame(int kind, int parameter, int remaining) {
        Transition.Kind = kind;
        Transition.Total = 100;
        Transition.Parameter = parameter;
        Device->BeginScene();
        Device->ClearTarget(0xFF000000);
        DrawScene(remaining);
        Device->EndScene();
        Device->Present();
    }

    // The next frame the engine would draw: a transition one tick further
    // (from 100 down to 1, then again), the steady scene with a character
    // moved a pixel to and fro.
    void NextFrame(int kind, int parameter) {
        if (kind == 0) {
            Scene.Layers.Placements[4].X += Step;
            Step = -Step;
            Frame(0, 0, 0);
            return;
        }
        Frame(kind, parameter, Remaining);
        Remaining = Remaining > 1 ? Remaining - 1 : 100;
    }

    int Remaining = 100;
    int Step = 1;
};

// Opens the scene's device, or marks the benchmark skipped; false then.
bool OpenOrSkip(SceneDevice& scene, benchmark::State& state) {
    if (scene.Open()) return true;
    state.SkipWithError("no device");
    scene.Close();
    return false;
}

// One frame of a kind as its 100 ticks run (kind 0: the steady scene with a
// character moving). The arguments are kind and parameter.
void SceneFrame(benchmark::State& state) {
    SceneDevice scene;
    if (!OpenOrSkip(scene, state)) return;
    int kind = static_cast<int>(state.range(0));
    int parameter = static_cast<int>(state.range(1));
    for (int i = 0; i < 5; ++i) scene.NextFrame(kind, parameter);
    for (auto _ : state) scene.NextFrame(kind, parameter);
    scene.Close();
}
BENCHMARK(SceneFrame)
    ->ArgNames({"kind", "parameter"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({3, 0})
    ->Args({5, 0})
    ->Args({7, 0})
    ->Args({8, 0})
    ->Args({129, 0x0410})
    ->Args({130, 3})
    ->Args({131, 0x0104})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// The commit at the end of every transition: names, placements and the
// pixels of five 1024 x 1024 textures. Before each one a new background
// comes into the staged half (outside the timing), as a script loads one
// before its transition, so that every commit has new pixels to take.
void Commit(benchmark::State& state) {
    SceneDevice scene;
    if (!OpenOrSkip(scene, state)) return;
    DWORD colour = 0xFF102030;
    for (auto _ : state) {
        state.PauseTiming();
        StagedBackgroundTexture()->Fill(0);
        scene.Picture(StagedBackgroundTexture(), colour += 0x010101, 800, 600);
        state.ResumeTiming();
        CommitLayerSet();
    }
    scene.Close();
}
// A fixed count: the untimed part of each round costs far more than the
// timed one.
BENCHMARK(Commit)->Iterations(200)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// A commit after new pictures came into the staged layers, with the frame
// after it (which sends the copied pixels to GL): the scene's cost at the end
// of every transition. The staged pictures are rewritten outside the timing.
void CommitAndNextFrame(benchmark::State& state) {
    SceneDevice scene;
    if (!OpenOrSkip(scene, state)) return;
    DWORD colour = 0xFF102030;
    for (auto _ : state) {
        state.PauseTiming();
        scene.NewStagedPictures(colour += 0x010101);
        state.ResumeTiming();
        CommitLayerSet();
        scene.Frame(0, 0, 0);
    }
    scene.Close();
}
BENCHMARK(CommitAndNextFrame)->Unit(benchmark::kMillisecond);

// The two halves of the row above apart: the commit's own work, and the frame
// after it (the copied pixels reaching GL and the scene drawn anew).
void CommitOfNewPictures(benchmark::State& state) {
    SceneDevice scene;
    if (!OpenOrSkip(scene, state)) return;
    DWORD colour = 0xFF102030;
    for (auto _ : state) {
        state.PauseTiming();
        scene.NewStagedPictures(colour += 0x010101);
        state.ResumeTiming();
        CommitLayerSet();
        state.PauseTiming();
        scene.Frame(0, 0, 0);
        state.ResumeTiming();
    }
    scene.Close();
}
// A fixed count: the untimed part of each round costs far more than the
// timed one.
BENCHMARK(CommitOfNewPictures)->Iterations(60)->Unit(benchmark::kMillisecond);

void FrameAfterCommit(benchmark::State& state) {
    SceneDevice scene;
    if (!OpenOrSkip(scene, state)) return;
    DWORD colour = 0xFF102030;
    for (auto _ : state) {
        state.PauseTiming();
        scene.NewStagedPictures(colour += 0x010101);
        CommitLayerSet();
        state.ResumeTiming();
        scene.Frame(0, 0, 0);
    }
    scene.Close();
}
BENCHMARK(FrameAfterCommit)->Unit(benchmark::kMillisecond);

// The end of a transition as the engine plays it: the new pictures were
// drawn by the transition's frames (and so reached GL there), then the
// commit and the frame after it.
void CommitAfterTransition(benchmark::State& state) {
    SceneDevice scene;
    if (!OpenOrSkip(scene, state)) return;
    DWORD colour = 0xFF102030;
    for (auto _ : state) {
        state.PauseTiming();
        scene.NewStagedPictures(colour += 0x010101);
        scene.Frame(3, 0, 50);
        Transition.Kind = 0;
        state.ResumeTiming();
        CommitLayerSet();
        scene.Frame(0, 0, 0);
    }
    scene.Close();
}
BENCHMARK(CommitAfterTransition)->Unit(benchmark::kMillisecond);

// The same scene drawn anew without new pixels (a character layer moved by a
// pixel and back): what the frame after a commit costs beyond its uploads.
void FrameAfterPlacementChange(benchmark::State& state) {
    SceneDevice scene;
    if (!OpenOrSkip(scene, state)) return;
    int step = 1;
    for (auto _ : state) {
        Scene.Layers.Placements[4].X += step;
        step = -step;
        scene.Frame(0, 0, 0);
    }
    scene.Close();
}
BENCHMARK(FrameAfterPlacementChange)->Unit(benchmark::kMillisecond);

} // namespace
