// The scene state block and the message state outside it.
#include "script/scene_state.h"

SceneState Scene;
MessageRuntime MessageRun;
