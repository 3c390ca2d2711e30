// The system opcodes.
#include "script/system_opcodes.h"

#include <cstring>

#include "platform/files.h"
#include "platform/shared_int.h"
#include "platform/win32.h"
#include "save/save_load.h"
#include "save/save_slots.h"
#include "save/scene_snapshot.h"
#include "screens/buttons.h"
#include "screens/screen_stack.h"
#include "script/cg_table.h"
#include "script/interpreter.h"
#include "script/replay_table.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "shell/frame_driver.h"
#include "shell/main_window.h"
#include "sound/voice_switch_table.h"

namespace {

// Reads a text operand into a field of size bytes: at most length bytes,
// cut on a whole character, the rest of the field zeroed.
void FetchField(char* field, int size, int length) {
    char text[256];
    int n = FetchString(text, sizeof text);
    // Caps the count at what the buffer holds beside a terminator, so the cut below stays inside
    // text.
    if (n > 255) n = 255;
    std::memset(field, 0, static_cast<std::size_t>(size));
    // A double-byte character that would straddle the limit is dropped whole, so keep can be one
    // less than length.
    std::size_t keep =
        Cp932FitLength(text, static_cast<std::size_t>(n), static_cast<std::size_t>(length));
    std::memcpy(field, text, keep);
}

void OpenScreen(int kind) {
    // During a label search instructions are passed over without effect. The screen opcodes have
    // no operands, so they can return at once.
    if (Script.LabelSearch) return;
    PushScreen(kind);
}

} // namespace

void OpOpenCgGallery() {
    OpenScreen(ScreenCgGallery);
}

void OpOpenMusicRoom() {
    OpenScreen(ScreenMusicRoom);
}

void OpOpenReplayList() {
    OpenScreen(ScreenReplay);
}

void OpOpenConfig() {
    OpenScreen(ScreenConfig);
}

void OpOpenSaveScreen() {
    if (Script.LabelSearch) return;
    // With no operands, Position already stands at the next opcode. Moving InstructionStart there
    // first means that a resume from it goes on after this instruction instead of opening the save
    // screen again.
    Script.InstructionStart = Script.Position;
    PushScreen(ScreenSave);
}

void OpOpenLoadScreen() {
    OpenScreen(ScreenLoad);
}

void OpSetOptions() {
    int mask = FetchU16();
    int on = FetchU8() != 0;
    // The operands are fetched before this test in every opcode that has them; otherwise the
    // search would go on in the middle of this instruction.
    if (Script.LabelSearch) return;
    // Each mask bit picks an option and all picked ones get the same value: mask 5 with on = 1
    // shows the system buttons and allows saving, leaving load and skip as they were.
    if (mask & 1) Scene.Display.SystemButtons = on;
    if (mask & 2) SetLoadAllowed(on);
    // The slots are scanned again only when the permission really changes, unlike in OpAllowSave.
    if ((mask & 4) && SaveAllowed != on) {
        SetSaveAllowed(on);
        ScanSaveSlots();
    }
    if (mask & 8) {
        // Skipping stops here even when it is being allowed; OpAllowSkip stops it only when
        // forbidding it.
        SkipMode = 0;
        SkipAllowed = on;
        EnableNextChoiceItem(on);
    }
    BuildButtonTable();
}

void OpDefineCg() {
    int group = FetchU8();
    int entry = FetchU16();
    // The name must be consumed even when the entry is refused, to keep Position on an instruction
    // boundary.
    if (Script.LabelSearch || entry >= CgEntryCount) {
        SkipString();
        return;
    }
    CgEntry& e = CgTable[entry];
    e.Group = static_cast<std::uint16_t>(group);
    // The name's 22nd byte keeps what it held.
    char keep = e.Name[CgNameSize - 1];
    FetchField(e.Name, CgNameSize - 1, CgNameLength);
    e.Name[CgNameSize - 1] = keep;
}

void OpDefineReplayScene() {
    int entry = FetchU16();
    int flag = FetchU16();
    if (Script.LabelSearch || entry >= ReplayEntryCount) {
        // One skip for each of the four texts fetched below; the two counts must stay equal.
        for (int i = 0; i < 4; ++i) SkipString();
        return;
    }
    ReplayEntry& e = ReplayTable[entry];
    e.UnlockFlag = static_cast<std::uint16_t>(flag);
    // The limit of one byte less than the field leaves a zero terminator after the longest text.
    FetchField(e.Title, ReplayTitleSize, ReplayTitleSize - 1);
    FetchField(e.ScriptName, ReplayScriptSize, ReplayScriptSize - 1);
    FetchField(e.Label, ReplayLabelSize, ReplayLabelSize - 1);
    FetchField(e.Preview, ReplayPreviewSize, ReplayPreviewSize - 1);
}

void OpBindVoiceSwitch() {
    int character = FetchU8();
    int variable = FetchU16();
    if (Script.LabelSearch) return;
    // A variable outside the table would silence nothing and read nowhere.
    if (character >= VoiceSwitchCount || variable >= VariableCount) return;
    VoiceSwitchTable[character] = static_cast<std::uint16_t>(variable);
}

void OpSnapshotScene() {
    if (Script.LabelSearch) return;
    TakeSceneSnapshot();
}

void OpRestoreScene() {
    if (Script.LabelSearch) return;
    RestoreSceneSnapshot();
}

void OpSaveGame() {
    int slot = FetchU8();
    // Slot 0, the system data, passes this test, while OpLoadGame accepts only slots from 1 up.
    if (Script.LabelSearch || slot > SaveSlotCount) return;
    // While an image-map choice is set up but not yet shown, the request is dropped without a
    // save.
    if (Scene.Choice.ImageChoicePrepared) return;
    WriteSaveFile(slot);
}

void OpLoadGame() {
    int slot = FetchU8();
    if (Script.LabelSearch) return;
    // Scanning first brings Exists up to date, and the range tests come before the table is
    // indexed.
    ScanSaveSlots();
    if (slot < 1 || slot > SaveSlotCount || !SaveSlotTable[slot].Exists) return;
    LoadSaveFile(slot);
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
    if (on) {
        SkipAllowed = 1;
    } else {
        SkipMode = 0;
        SkipAllowed = 0;
    }
    EnableNextChoiceItem(SkipAllowed);
}

void OpReturnToTitle() {
    if (Script.LabelSearch) return;
    ResetInterpreter(0);
}

void OpQuit() {
    if (Script.LabelSearch) return;
    // Cleared before the close request is posted, so that handling it does not ask the quit
    // question. The message is only queued: this opcode returns before the window closes.
    QuitConfirm = 0;
    PostMessageA(MainWindow, WM_CLOSE, 0, 0);
}
