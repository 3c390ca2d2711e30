// The application window, display initialisation and mode switching.
#include "shell/main_window.h"

CSpriteQuad* CursorQuads[CursorQuadCount];
CSpriteQuad* LayoutQuads[LayoutQuadCount];
