// The scene state block and the message state outside it.
#include "script/scene_state.h"

#include <cstring>

#include "platform/shared_int.h"

SceneState Scene;
MessageRuntime MessageRun;

namespace {

// Zeroes the bytes of Scene from offset begin up to offset end.
void ZeroRange(std::size_t begin, std::size_t end) {
    // Passes begin equal to end as a length of zero, which writes nothing.
    std::memset(reinterpret_cast<char*>(&Scene) + begin, 0, end - begin);
}

} // namespace

void ClearSceneState() {
    SharedStore(Scene.Choice.TextChoiceShown, 0);
    SharedStore(Scene.Choice.TimeLimit, 0);
    SharedStore(Scene.Choice.ImageChoiceShown, 0);
    SharedStore(Scene.Wave.Remaining, 0);
    constexpr std::size_t choice = offsetof(SceneState, Choice);
    constexpr std::size_t textShown = choice + offsetof(ChoiceState, TextChoiceShown);
    constexpr std::size_t timeLimit = choice + offsetof(ChoiceState, TimeLimit);
    constexpr std::size_t imageShown = choice + offsetof(ChoiceState, ImageChoiceShown);
    constexpr std::size_t remaining = offsetof(SceneState, Wave) + offsetof(WaveEffect, Remaining);
    // The ranges below run from one shared field to the next, so the fields must keep this order;
    // otherwise end minus begin would wrap to a huge unsigned size.
    static_assert(textShown < timeLimit && timeLimit < imageShown && imageShown < remaining);
    // With the asserted offsets the ranges are 0-360, 364-372, 376-376 (empty), 380-23616 and
    // 23618-23636.
    ZeroRange(0, textShown);
    ZeroRange(textShown + 4, timeLimit);
    ZeroRange(timeLimit + 4, imageShown);
    ZeroRange(imageShown + 4, remaining);
    // Remaining is 16 bits wide, so 2 bytes are stepped over here, not 4.
    ZeroRange(remaining + 2, sizeof(SceneState));
}
