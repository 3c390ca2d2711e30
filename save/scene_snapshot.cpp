// The scene snapshot. The block is copied and exchanged as bytes, except the
// four fields the timer thread counts down or reads (the choice shown flags,
// the choice time limit and the wave effect's remaining ticks), which go
// through the shared-integer helpers.
#include "save/scene_snapshot.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/shared_int.h"
#include "scene/scene_layers.h"

// Keeps one copy of the scene block and puts it back or exchanges it with the live scene. The
// three public routines treat the block alike: PlainRanges covers the bytes only the main thread
// handles, and the four shared fields follow one by one through the shared-integer helpers. Held
// guards restoring and swapping, and is cleared only by a restore.
SceneSnapshotState SceneSnapshot;

namespace {

constexpr std::size_t ChoiceAt = offsetof(SceneState, Choice);
constexpr std::size_t TextShownAt = ChoiceAt + offsetof(ChoiceState, TextChoiceShown);
constexpr std::size_t TimeLimitAt = ChoiceAt + offsetof(ChoiceState, TimeLimit);
constexpr std::size_t ImageShownAt = ChoiceAt + offsetof(ChoiceState, ImageChoiceShown);
constexpr std::size_t RemainingAt = offsetof(SceneState, Wave) + offsetof(WaveEffect, Remaining);
static_assert(TextShownAt < TimeLimitAt && TimeLimitAt < ImageShownAt &&
              ImageShownAt < RemainingAt);

// The byte ranges of the block outside the shared fields.
struct Range {
    std::size_t Begin;
    std::size_t End;
};
// The gaps are the shared fields: 4 bytes for each flag and the time limit, 2 for the remaining
// ticks. A field that changes size needs its gap changed, and a new shared field needs a gap here
// and a line in each of the three routines. The ranges rely on the order asserted above.
constexpr Range PlainRanges[] = {{0, TextShownAt},
                                 {TextShownAt + 4, TimeLimitAt},
                                 {TimeLimitAt + 4, ImageShownAt},
                                 {ImageShownAt + 4, RemainingAt},
                                 {RemainingAt + 2, sizeof(SceneState)}};

char* Bytes(SceneState& state) {
    return reinterpret_cast<char*>(&state);
}

void CopyPlain(SceneState& to, const SceneState& from) {
    for (const Range& r : PlainRanges)
        std::memcpy(Bytes(to) + r.Begin, reinterpret_cast<const char*>(&from) + r.Begin,
                    r.End - r.Begin);
}

} // namespace

void TakeSceneSnapshot() {
    SceneState& copy = SceneSnapshot.State;
    CopyPlain(copy, Scene);
    copy.Choice.TextChoiceShown = SharedLoad(Scene.Choice.TextChoiceShown);
    copy.Choice.TimeLimit = SharedLoad(Scene.Choice.TimeLimit);
    copy.Choice.ImageChoiceShown = SharedLoad(Scene.Choice.ImageChoiceShown);
    copy.Wave.Remaining = SharedLoad(Scene.Wave.Remaining);
    SceneSnapshot.Held = 1;
}

void RestoreSceneSnapshot() {
    if (!SceneSnapshot.Held) return;
    const SceneState& copy = SceneSnapshot.State;
    CopyPlain(Scene, copy);
    SharedStore(Scene.Choice.TextChoiceShown, copy.Choice.TextChoiceShown);
    SharedStore(Scene.Choice.TimeLimit, copy.Choice.TimeLimit);
    SharedStore(Scene.Choice.ImageChoiceShown, copy.Choice.ImageChoiceShown);
    SharedStore(Scene.Wave.Remaining, copy.Wave.Remaining);
    // Has to follow the copy, because it reads the names and alphas from Scene.
    ReloadSceneImages();
    SceneSnapshot.Held = 0;
}

namespace {

template <typename T> void SwapShared(T& live, T& held) {
    T was = SharedLoad(live);
    SharedStore(live, held);
    held = was;
}

} // namespace

void SwapSnapshotState() {
    // Held stays 1, so a second call undoes the first. Images are not reloaded: until the swap
    // back, the textures belong to the state now in the snapshot.
    if (!SceneSnapshot.Held) return;
    SceneState& copy = SceneSnapshot.State;
    for (const Range& r : PlainRanges)
        std::swap_ranges(Bytes(Scene) + r.Begin, Bytes(Scene) + r.End, Bytes(copy) + r.Begin);
    SwapShared(Scene.Choice.TextChoiceShown, copy.Choice.TextChoiceShown);
    SwapShared(Scene.Choice.TimeLimit, copy.Choice.TimeLimit);
    SwapShared(Scene.Choice.ImageChoiceShown, copy.Choice.ImageChoiceShown);
    SwapShared(Scene.Wave.Remaining, copy.Wave.Remaining);
}
