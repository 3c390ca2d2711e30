// Handlers of this folder that are still being written: for now each only
// passes over its operands, as the dispatcher does for opcodes not built yet.
#include "script/interpreter.h"
#include "script/message.h"
#include "script/opcodes.h"
#include "script/script_state.h"

TextObject TextObjectTable[TextObjectCount];

namespace {
void PassOver() {
    int length = InstructionLength(Script.Buffer, Script.Length, Script.InstructionStart);
    Script.Position = Script.InstructionStart + (length > 0 ? length : 1);
}
} // namespace

void OpShowMessage() {
    PassOver();
}
void OpLabel() {
    PassOver();
}
void OpSetSpeaker() {
    PassOver();
}
void OpSetTextSpeed() {
    PassOver();
}
void OpPlaceTextObject() {
    PassOver();
}
void OpShowSystemBars() {
    PassOver();
}
void OpClearMessage() {
    PassOver();
}
void OpWaitClick() {
    PassOver();
}
void OpWait() {
    PassOver();
}
void OpWaitSoundEffect() {
    PassOver();
}
void OpWaitVoice() {
    PassOver();
}
void OpWaitIfVoice() {
    PassOver();
}
void OpResetTicks() {
    PassOver();
}
void OpWaitUntil() {
    PassOver();
}
void OpLoadScript() {
    PassOver();
}
