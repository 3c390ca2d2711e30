// The option opcodes.
#include "script/option_opcodes.h"

#include "save/save_slots.h"
#include "screens/buttons.h"
#include "script/interpreter.h"
#include "script/scene_state.h"
#include "script/script_state.h"
#include "shell/frame_driver.h"

namespace {

constexpr int OptionSystemButtons = 1 << 0;
constexpr int OptionLoad = 1 << 1;
constexpr int OptionSave = 1 << 2;
constexpr int OptionSkip = 1 << 3;

} // namespace

// Only the options whose bits are set change: a mask of 0x0A with on 0 forbids loading and
// skipping and leaves the system buttons and saving as they were.
void OpSetOptions() {
    int mask = FetchU16();
    int on = FetchU8() != 0;
    // The operands are fetched before this return, so a label search still ends up at the next
    // instruction.
    if (Script.LabelSearch) return;
    if (mask & OptionSystemButtons) Scene.Display.SystemButtons = on;
    if (mask & OptionLoad) SetLoadAllowed(on);
    // on is already 0 or 1 here, so a repeated setting does not cause another slot scan.
    if ((mask & OptionSave) && SaveAllowed != on) {
        SetSaveAllowed(on);
        ScanSaveSlots();
    }
    if (mask & OptionSkip) {
        SkipMode = 0;
        SkipAllowed = on;
        EnableNextChoiceItem(on);
    }
    BuildButtonTable();
}

void OpAllowLoad() {
    int on = FetchU8() != 0;
    if (Script.LabelSearch) return;
    ScanSaveSlots();
    SetLoadAllowed(on);
    BuildButtonTable();
}

void OpAllowSave() {
    int on = FetchU8() != 0;
    if (Script.LabelSearch) return;
    SetSaveAllowed(on);
    ScanSaveSlots();
    BuildButtonTable();
}

void OpAllowSkip() {
    int on = FetchU8() != 0;
    if (Script.LabelSearch) return;
    // Unlike OpSetOptions, allowing skipping here leaves a running skip mode alone.
    if (on) {
        SkipAllowed = 1;
    } else {
        SkipMode = 0;
        SkipAllowed = 0;
    }
    EnableNextChoiceItem(SkipAllowed);
}
