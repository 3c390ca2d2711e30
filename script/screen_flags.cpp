/*
 * Defines two plain global flags, both zero until code sets them.
 */
#include "script/screen_flags.h"

int TextLayerDirty;
int ButtonsShown;
