// Moving between places in the scripts: jumps, choice jumps, Gosub and
// return, the end of a scene replay and the event scripts.
#include "script/jumps.h"

#include <cstdio>
#include <cstring>

#include "save/scene_snapshot.h"
#include "screens/buttons.h"
#include "screens/choice_plates.h"
#include "screens/screen_stack.h"
#include "script/backlog.h"
#include "script/choice_state.h"
#include "script/interpreter.h"
#include "script/labels.h"
#include "script/links.h"
#include "script/message.h"
#include "script/opcodes.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "script/script_state.h"
#include "shell/error_boxes.h"
#include "shell/frame_driver.h"
#include "sound/sound_opcodes.h"

GosubStackState GosubStack;
EventScript EventScriptTable[EventScriptCount];
ReplayStateRecord ReplayState;
EventCallPoint EventCall;

namespace {

constexpr int TextBufferSize = 256; // a pstr holds at most 255 bytes

// "Gosub:スタックが足りません"
const char GosubOverflowText[] =
    "Gosub:\x83\x58\x83\x5E\x83\x62\x83\x4E\x82\xAA\x91\xAB\x82\xE8\x82\xDC\x82\xB9\x82\xF1";
// "Gosub:スタックに戻り先がありませんでした"
const char GosubUnderflowText[] =
    "Gosub:\x83\x58\x83\x5E\x83\x62\x83\x4E\x82\xC9\x96\xDF\x82\xE8\x90\xE6\x82\xAA"
    "\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD";
// "スクリプト:%s\nが開けませんでした"
const char ScriptOpenFormat[] =
    "\x83\x58\x83\x4E\x83\x8A\x83\x76\x83\x67:%s\n\x82\xAA\x8A\x4A\x82\xAF\x82\xDC\x82\xB9"
    "\x82\xF1\x82\xC5\x82\xB5\x82\xBD";

int IsLeadByte(std::uint8_t b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

int IsLineBreak(std::uint8_t b) {
    return b == '\r' || b == '\n';
}

// The box for a current script whose name is longer than the 8 characters
// a Gosub entry or the replay's return point keeps: it names that script,
// the one that could not be kept.
void RefuseUnkeptScriptName(int reset) {
    char text[ScriptNameSize + sizeof(ScriptOpenFormat)];
    char name[ScriptNameSize];
    std::memcpy(name, Script.ScriptName, sizeof(name));
    name[sizeof(name) - 1] = 0;
    std::snprintf(text, sizeof(text), ScriptOpenFormat, name);
    ScriptErrorBox(text, "[No File]", reset);
}

// The game screen pushed at the replay start goes, so that the replay list
// shows again.
void RestoreReplayScreen() {
    if (ScreenStack.TopIndex > 1) --ScreenStack.TopIndex;
    CommitScreenChange();
}

// The game as it stood when the replay started. Put back at every end of the
// replay (its OpEndReplay, or the player leaving it early): the scene block
// (pictures, effects, choice and page), the scene snapshot the game held and
// the text objects, which the replayed scene changes and neither the list nor
// the page its script shows next may show; and the event scripts, whose
// entry 0 a replayed scene may have set to a label of its own, which a right
// click on the list's caller would run. The sounds only when the player
// leaves early: at its own end the scene has said what plays on.
struct ReplayStartGame {
    SceneState State;
    SceneSnapshotState HeldSnapshot;
    TextObject TextObjects[TextObjectCount];
    EventScript EventScripts[EventScriptCount];
    SoundMark Sounds;
};
ReplayStartGame ReplayStart;

// The block goes through the snapshot helpers, which read and write the
// fields the timer thread touches as shared integers; the game's own
// snapshot is set aside meanwhile and comes back as it was.
void KeepReplayStartGame() {
    ReplayStart.HeldSnapshot = SceneSnapshot;
    TakeSceneSnapshot();
    ReplayStart.State = SceneSnapshot.State;
    SceneSnapshot = ReplayStart.HeldSnapshot;
    std::memcpy(ReplayStart.TextObjects, TextObjectTable, sizeof(TextObjectTable));
    std::memcpy(ReplayStart.EventScripts, EventScriptTable, sizeof(EventScriptTable));
    ReplayStart.Sounds = MarkSounds();
}

void RestoreReplayStartGame() {
    SceneSnapshot.State = ReplayStart.State;
    SceneSnapshot.Held = 1;
    RestoreSceneSnapshot(); // the layer textures are rebuilt from the names
    SceneSnapshot = ReplayStart.HeldSnapshot;
    std::memcpy(TextObjectTable, ReplayStart.TextObjects, sizeof(TextObjectTable));
    std::memcpy(EventScriptTable, ReplayStart.EventScripts, sizeof(EventScriptTable));
    TextLayerDirty = 1;
}

// 1 when the buffer holds the stop program (10 FF) that a fatal script error
// installs. A script file of just those two bytes is taken for it too, which
// changes nothing here: every return point lies behind its end, so returning
// into it would stop the same way.
int IsStopProgram() {
    return Script.Length == 2 && Script.Buffer && Script.Buffer[0] == 0x10 &&
           Script.Buffer[1] == 0xFF;
}

// Runs OpLoadScript on the operands at the position; 1 when the script was
// loaded, 0 when the load failed and the stop program was installed.
int LoadScriptAtPosition() {
    OpLoadScript();
    return !IsStopProgram();
}

} // namespace

void ResetGosubStack() {
    GosubStack.Depth = 0;
    ClearEventCall();
}

void ClearEventCall() {
    std::memset(&EventCall, 0, sizeof(EventCall));
}

void ClearEventScripts() {
    std::memset(EventScriptTable, 0, sizeof(EventScriptTable));
}

int PushGosubEntry(std::int32_t position) {
    if (GosubStack.Depth >= GosubDepthLimit || GosubStack.Depth < 0) {
        ScriptErrorBox(GosubOverflowText, "Stuck overflow", 1);
        return 0;
    }
    // An entry keeps 8 bytes of the caller's name: a longer name would return
    // into a different file, so the call is refused as a script that cannot
    // be opened.
    int nameLength = static_cast<int>(strnlen(Script.ScriptName, sizeof(Script.ScriptName)));
    if (nameLength > GosubNameSize) {
        RefuseUnkeptScriptName(1);
        return 0;
    }
    GosubEntry& entry = GosubStack.Entries[GosubStack.Depth];
    std::memset(entry.ScriptName, 0, sizeof(entry.ScriptName));
    std::memcpy(entry.ScriptName, Script.ScriptName, nameLength);
    entry.ReturnPosition = position;
    ++GosubStack.Depth;
    return 1;
}

int BeginEventCall() {
    int depth = GosubStack.Depth;
    if (!PushGosubEntry(Script.InstructionStart)) return 0;
    EventCall.Flag = 1;
    std::memcpy(EventCall.ScriptName, Script.ScriptName, sizeof(EventCall.ScriptName));
    EventCall.ScriptName[EventCallNameSize - 1] = 0;
    EventCall.Position = Script.InstructionStart;
    EventCall.Depth = depth;
    return 1;
}

void JumpToLabel(const char* label, int length) {
    char* name = Scene.LabelName;
    if (length > LabelNameSize - 1) length = LabelNameSize - 1;
    std::memset(name, 0, LabelNameSize);
    std::memcpy(name, label, length);
    LowerLabelName(name);
    int position = LookupLabel(name, 0);
    if (position)
        Script.Position = position;
    else
        Script.LabelSearch = 1; // from the instruction after the jump
}

int ChoiceLineAt(const std::uint8_t* text, int length, int line, int* start) {
    int number = 1;
    int lineStart = 0;
    for (int i = 0; i <= length; ++i) {
        if (i < length && !IsLineBreak(text[i])) continue;
        if (number == line) {
            *start = lineStart;
            return i - lineStart;
        }
        if (i == length) break;
        // CR LF and LF CR are one break; CR CR and LF LF are two.
        if (i + 1 < length && IsLineBreak(text[i + 1]) && text[i + 1] != text[i]) ++i;
        ++number;
        lineStart = i + 1;
    }
    return -1;
}

int SplitChoiceText(const std::uint8_t* text, int length) {
    std::memset(ChoiceLines, 0, sizeof(ChoiceLines));
    int line = 1;
    int start = 0;
    int n = 0;
    while ((n = ChoiceLineAt(text, length, line, &start)) >= 0) {
        if (line <= static_cast<int>(sizeof(ChoiceLines) / sizeof(ChoiceLines[0]))) {
            int kept = 0;
            while (kept < n) {
                int size = IsLeadByte(text[start + kept]) && kept + 1 < n ? 2 : 1;
                if (kept + size > ChoiceLineSize - 1) break;
                kept += size;
            }
            std::memcpy(ChoiceLines[line - 1], text + start, kept);
        }
        if (start + n >= length) break; // the last line
        ++line;
    }
    return line;
}

int LoadScriptByStub(const char* name, int nameLength, const char* label,
                     const std::uint8_t* followUp, int followUpLength) {
    int labelLength = static_cast<int>(std::strlen(label));
    if (nameLength > 255) nameLength = 255;
    if (labelLength > 255) labelLength = 255;
    std::uint8_t stub[2 + 255 + 255 + 16] = {};
    int n = 0;
    stub[n++] = static_cast<std::uint8_t>(nameLength);
    std::memcpy(stub + n, name, nameLength);
    n += nameLength;
    stub[n++] = static_cast<std::uint8_t>(labelLength);
    std::memcpy(stub + n, label, labelLength);
    n += labelLength;
    if (followUpLength > 16) followUpLength = 16;
    if (followUpLength > 0) std::memcpy(stub + n, followUp, followUpLength);
    n += followUpLength;
    if (!WriteScriptStub(stub, n))
        return 0; // out of memory: the empty script stops at its first fetch
    return LoadScriptAtPosition();
}

void OpGoto() {
    char label[TextBufferSize];
    FetchString(label, sizeof(label));
    if (Script.LabelSearch) return;
    JumpToLabel(label, static_cast<int>(std::strlen(label)));
}

void OpChoiceJump() {
    int at = Script.Position;
    char text[TextBufferSize];
    int n = FetchString(text, sizeof(text));
    if (Script.LabelSearch || n == 0) return;
    // A list cut by the end of the script holds only the bytes that are there.
    int available = Script.Length - at - 1;
    if (available < 0) available = 0;
    if (n > available) n = available;
    int start = 0;
    int length = ChoiceLineAt(reinterpret_cast<const std::uint8_t*>(text), n,
                              Scene.Choice.Selection, &start);
    if (length <= 0) return; // selection 0 after a timed-out choice, or no such line
    JumpToLabel(text + start, length);
}

void OpGosub() {
    int operands = Script.Position;
    SkipString();
    SkipString();
    if (Script.LabelSearch) return;
    if (!PushGosubEntry(Script.Position)) return;
    // The callee is loaded from the Gosub's own operands and its label
    // searched from the start.
    Script.Position = operands;
    OpLoadScript();
}

int ResumeAt(std::int32_t position) {
    // In a search every instruction only passes over its operands and each
    // label registers itself. The search is armed again before every
    // instruction, so that no label (not even an empty name matching the
    // emptied search name) ends the rescan early.
    std::memset(Scene.LabelName, 0, LabelNameSize);
    Script.Position = 0;
    while (Script.Position < position && Script.Position < Script.Length) {
        Script.LabelSearch = 1;
        ExecuteInstruction();
        if (IsStopProgram()) {
            // A cut instruction stopped the script: its stop program waits
            // from its start, whatever the caller does with the wait state.
            Script.Position = 0;
            Script.InstructionStart = 0;
            Script.ClickWait = 0;
            Script.WaitState = WaitNone;
            return 0;
        }
    }
    Script.LabelSearch = 0;
    Script.Position = position;
    Script.InstructionStart = position;
    return 1;
}

void OpReturn() {
    if (Script.LabelSearch) return;
    if (GosubStack.Depth <= 0) {
        ScriptErrorBox(GosubUnderflowText, "Stuck underflow", 1);
        return;
    }
    --GosubStack.Depth;
    GosubEntry entry = GosubStack.Entries[GosubStack.Depth];
    if (EventCall.Flag && GosubStack.Depth <= EventCall.Depth)
        ClearEventCall(); // the event script has returned
    int nameLength = static_cast<int>(strnlen(entry.ScriptName, GosubNameSize));
    if (!LoadScriptByStub(entry.ScriptName, nameLength, "", nullptr, 0))
        return; // the stop program runs; no position is set past it
    // The caller goes on behind its Gosub, and may jump back to any label
    // before it.
    ResumeAt(entry.ReturnPosition);
}

int RecordReplayStart() {
    int nameLength = static_cast<int>(strnlen(Script.ScriptName, sizeof(Script.ScriptName)));
    if (nameLength > ReplayNameSize - 1) {
        // The end of the replay would return into another file.
        RefuseUnkeptScriptName(0);
        return 0;
    }
    const DisplayFlags& display = Scene.Display;
    std::uint32_t options = 0;
    if (display.SpeakerPlateShown) options |= ReplaySpeakerPlate;
    if (SaveAllowed) options |= ReplaySaveAllowed;
    if (SkipAllowed) options |= ReplaySkipAllowed;
    if (display.SystemButtons) options |= ReplaySystemButtons;
    if (display.SystemBars) options |= ReplaySystemBars;
    if (display.MessageTextShown) options |= ReplayMessageText;
    if (display.MessageWindowShown) options |= ReplayMessageWindow;
    if (display.ScanBand) options |= ReplayScanBand;
    if (display.Flicker) options |= ReplayFlicker;
    ReplayState.Options = (ReplayState.Options & ~ReplayOptionBits) | options;
    ReplayState.Active = 1;
    std::memset(ReplayState.ReturnScript, 0, sizeof(ReplayState.ReturnScript));
    std::memcpy(ReplayState.ReturnScript, Script.ScriptName, nameLength);
    ReplayState.ReturnPosition = Script.Position;
    ReplayState.GosubDepth = GosubStack.Depth;
    ReplayState.LoadAllowed = LoadAllowed;
    KeepReplayStartGame();
    return 1;
}

void EndReplay() {
    ReplayState.Active = 0;
    RestoreReplayStartGame();
    // The script the replay was started from is loaded from its start: the
    // stub {return script, no label, Quit} goes into a fresh buffer.
    static const std::uint8_t quit[] = {0xFB};
    int nameLength = static_cast<int>(strnlen(ReplayState.ReturnScript, ReplayNameSize - 1));
    RestoreReplayScreen();
    if (!LoadScriptByStub(ReplayState.ReturnScript, nameLength, "", quit, sizeof(quit)))
        return; // the stop program runs; no position is set past it
    // The labels before the return point are rescanned, so that the script
    // can jump back to any of them.
    if (!ResumeAt(ReplayState.ReturnPosition)) return;

    std::uint32_t options = ReplayState.Options;
    DisplayFlags& display = Scene.Display;
    display.SpeakerPlateShown = (options & ReplaySpeakerPlate) != 0;
    display.SystemButtons = (options & ReplaySystemButtons) != 0;
    display.SystemBars = (options & ReplaySystemBars) != 0;
    display.MessageTextShown = (options & ReplayMessageText) != 0;
    display.MessageWindowShown = (options & ReplayMessageWindow) != 0;
    display.ScanBand = (options & ReplayScanBand) != 0;
    display.Flicker = (options & ReplayFlicker) != 0;
    SkipAllowed = (options & ReplaySkipAllowed) != 0;
    SetSaveAllowed((options & ReplaySaveAllowed) != 0);
    SetLoadAllowed(ReplayState.LoadAllowed != 0);
    BuildButtonTable();
    // The replayed scene's lines leave the history.
    std::memset(&BacklogRing, 0, sizeof(BacklogRing));
}

void LeaveReplay() {
    if (!ReplayState.Active) return;
    // The scene's own wait goes with it: the script the replay returns to
    // runs on from its return point once the game screen is shown again. Its
    // choice and page go with the rest of its scene when the replay ends.
    if (StringInput.Active) SetImeEnabled(0);
    StringInput.Active = 0;
    Script.ClickWait = 0;
    Script.ClickSkip = 0;
    Script.WaitState = WaitNone;
    PageLinks.Count = 0;
    PageLinks.Hovered = -1;
    // A scene left inside a subroutine would leave its return point on the
    // stack, for a later Return to jump into the replayed script.
    if (GosubStack.Depth > ReplayState.GosubDepth && ReplayState.GosubDepth >= 0) {
        if (EventCall.Flag && EventCall.Depth >= ReplayState.GosubDepth) ClearEventCall();
        GosubStack.Depth = ReplayState.GosubDepth;
    }
    // The bell the scene left ringing, its voice and its music go with it.
    ReturnToSoundMark(ReplayStart.Sounds);
    EndReplay();
}

void OpEndReplay() {
    if (Script.LabelSearch || !ReplayState.Active) return; // harmless in a normal run
    EndReplay();
}

void OpSetEventScript() {
    int index = FetchU8();
    char script[TextBufferSize];
    char label[TextBufferSize];
    int scriptLength = FetchString(script, sizeof(script));
    if (Script.LabelSearch) {
        SkipString();
        return;
    }
    EventScript& entry = EventScriptTable[index];
    if (scriptLength == 0) {
        SkipString();
        std::memset(&entry, 0, sizeof(entry));
        return;
    }
    FetchString(label, sizeof(label));
    std::memset(&entry, 0, sizeof(entry));
    entry.Present = 1;
    // Both texts are terminated within their 256 bytes, which fit the fields.
    static_assert(sizeof(script) <= sizeof(entry.ScriptName) &&
                  sizeof(label) <= sizeof(entry.Label));
    std::memcpy(entry.ScriptName, script, sizeof(script));
    std::memcpy(entry.Label, label, sizeof(label));
}
