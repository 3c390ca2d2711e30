// The interpreter's registers and the small shared switches of the script.
#include "script/script_state.h"

ScriptState Script;
int AutoMode;
int SkipMode;
int SkipAllowed;
int QuitConfirm;
