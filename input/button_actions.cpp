// The button actions, the sliders, the history scroll and the slot activation.
#include "input/button_actions.h"

#include "input/mouse_state.h"
#include "input/text_input.h"
#include "platform/shared_int.h"
#include "platform/win32.h"
#include "save/save_load.h"
#include "save/save_slots.h"
#include "scene/thumbnails.h"
#include "screens/buttons.h"
#include "screens/cg_gallery.h"
#include "screens/choice_plates.h"
#include "screens/music_room.h"
#include "screens/screen_records.h"
#include "screens/screen_stack.h"
#include "script/backlog.h"
#include "script/choice_state.h"
#include "script/interpreter.h"
#include "script/jumps.h"
#include "script/links.h"
#include "script/replay_table.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "shell/frame_driver.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "shell/system_layout.h"
#include "sound/bgm.h"
#include "sound/sound_opcodes.h"
#include "sound/voice_switch_table.h"

#include <cstring>

// Everything here starts from state that hover tests have left behind: the hovered button's index,
// the selected list row, or the slot under the pointer. DoButtonAction turns the hovered entry
// into a definition id and a parameter, and RunAction maps the id to a helper, directly or by its
// offset in a range of ids. The helpers mostly write shared tables such as ListView, Settings and
// the script state, or push and pop screens. The slider functions read the mouse position when
// called, so it must be current. The history buttons and other callers of ScrollBacklog share the
// remainder below.
std::int16_t WheelRemainder;

namespace {

constexpr int WheelLine = 64;         // wheel units of one history line
constexpr int BacklogOldestView = 20; // the history screen shows 20 rows above its view
constexpr int GlossaryLastPage = 1013;
constexpr int ReplayLastPage = 13;
constexpr int MusicLastPage = 3;
constexpr int ListRows = 11; // rows a list screen shows
constexpr int SaveScreenOpening = 125;
constexpr int GalleryOpening = 100;
constexpr int VoiceCharacters = 9; // the configuration screen switches characters 0-8

// The mouse along a slider in percent: 0 at its draw x, 100 a hover image's
// width further. *ok is 0 for a slider without width.
int SliderPercent(int id, int* ok) {
    const ButtonDef& d = ButtonDefTable[id];
    int width = d.Hover.Right - d.Hover.Left;
    *ok = width > 0;
    if (width <= 0) return 0;
    // Left of the slider this is negative and past its end above 100, so callers must clamp or
    // allow for it. With DrawX 300 and width 200, a mouse at 350 gives 25 and one at 520 gives
    // 110.
    return (MouseState.X - d.DrawX) * 100 / width;
}

void SetVoiceSwitch(int character, int value) {
    if (character < 0 || character >= VoiceSwitchCount) return;
    int variable = VoiceSwitchTable[character];
    if (variable < VariableCount) VariableTable[variable] = value;
}

int TextInputActive() {
    return StringInput.Active != 0 || CommentInput.Active != 0;
}

void GlossaryPageOn() {
    int page = ListView.Page;
    // Page is the index of the top row, so page + ListRows is the first row below the view, and an
    // empty label there means the list has ended. From page 0 it looks at row 11. The limit keeps
    // the highest index looked at to 1012 + 11 = 1023.
    if (page >= 0 && page < GlossaryLastPage && GlossaryTable[page + ListRows].Label[0] != '\0')
        ++ListView.Page;
}

void ReplayPageOn() {
    int page = ListView.Page;
    if (page >= 0 && page < ReplayLastPage && ReplayTable[page + ListRows].Title[0] != '\0')
        ++ListView.Page;
}

void MusicPageOn() {
    // No row is looked up here, so the fixed limit alone stops the list at page 3.
    if (ListView.Page < MusicLastPage) ++ListView.Page;
}

// The history's voice button: the voice of the row plays again.
void ReplayBacklogVoice(int entry) {
    if (entry < 0 || entry >= BacklogSize) return;
    const BacklogEntry& e = BacklogRing.Entry(entry);
    if (e.Type != BacklogVoice) return;
    char name[BacklogTextSize + 1] = {};
    // The copy is limited to the field's size and the buffer has one zero byte more, so a text
    // that fills its field still ends properly.
    std::memcpy(name, e.Text, strnlen(e.Text, BacklogTextSize));
    PlayVoiceFile(name, 0);
    BacklogView.ReplayingEntry = entry;
}

// A save or load page tab: the page's plates spin in again with their
// thumbnails rebuilt.
void ShowSlotPage(int page) {
    ListView.Page = page;
    // Until this countdown is back at 0 the slot hit tests find nothing and ProcessClick ignores
    // slot clicks, so the click that turned the page cannot also pick a slot.
    SharedStore(AnimationTimers.Screen, SaveScreenOpening);
    BeginThumbnailRebuild();
}

// A gallery page tab: the cells come in again with the page's thumbnails.
void ShowGalleryPage(int page) {
    ListView.Page = page;
    SharedStore(AnimationTimers.Screen, GalleryOpening);
    LoadCgGalleryPage();
}

void PlaySelectedTrack() {
    StartMusicTrack(ListView.SelectedRow);
}

// The replay list's start button: the selected, unlocked scene runs over the
// game screen from its label, and the replay's end returns here.
void StartSelectedReplay() {
    int selected = ListView.SelectedRow; // 1-based on the replay list
    if (selected <= 0 || selected > ReplayEntryCount || !ReplayUnlocked(selected - 1)) return;
    // Tested before RecordReplayStart, so a full stack stops here with no replay recorded and no
    // script loaded.
    if (ScreenStack.TopIndex + 1 >= ScreenStackSize) return;
    const ReplayEntry& entry = ReplayTable[selected - 1];
    char script[ReplayScriptSize + 1] = {};
    char label[ReplayLabelSize + 1] = {};
    std::memcpy(script, entry.ScriptName, strnlen(entry.ScriptName, ReplayScriptSize));
    std::memcpy(label, entry.Label, strnlen(entry.Label, ReplayLabelSize));
    // A refused start (the box has named the script) leaves the list as it
    // is: nothing of the scene runs.
    if (!RecordReplayStart()) return;
    PushScreen(ScreenGame);
    CommitScreenChange();
    static const std::uint8_t quit[] = {0xFB};
    LoadScriptByStub(script, static_cast<int>(std::strlen(script)), label, quit, sizeof quit);
}

const ConfirmPrompt* SelectedPrompt() {
    int k = ConfirmTable.Selected;
    if (k < 0 || k >= ConfirmPromptCount) return nullptr;
    return &ConfirmTable.Prompts[k];
}

void AnswerYes() {
    const ConfirmPrompt* prompt = SelectedPrompt();
    if (!prompt) return;
    if (prompt->Action == ConfirmActionQuit) {
        // QuitConfirm was cleared on entering the question: this close ends
        // the program.
        SendMessageA(MainWindow, WM_CLOSE, 0, 0);
    } else if (prompt->Action == ConfirmActionTitle) {
        ReplayState.Active = 0;
        ResetInterpreter(0);
    } else if (Script.Buffer && Script.Length > 0) {
        // Any other answer runs the prompt's opcode as the next instruction.
        Script.Buffer[0] = static_cast<std::uint8_t>(prompt->Opcode);
        // Position 0 makes the byte just written the next one read, and clearing the wait lets the
        // interpreter reach it. The buffer's former first byte is lost.
        Script.Position = 0;
        Script.WaitState = WaitNone;
    }
}

void AnswerNo() {
    const ConfirmPrompt* prompt = SelectedPrompt();
    // Undoes the clearing done when the question was entered, so a later close asks again instead
    // of ending the program.
    if (prompt && prompt->Action == ConfirmActionQuit) QuitConfirm = 1;
    PopScreen();
}

void RestoreDefaults() {
    Settings.AutoSpeed = 25;
    Settings.TextSpeed = 48;
    Settings.MovieVol = 75;
    Settings.BGMVol = 75;
    Settings.SEVol = 75;
    Settings.VoiceVol = 75;
    // 0 is the value the even ids from 65 to 82 store; the odd ones store -1.
    for (int c = 0; c < VoiceCharacters; ++c) SetVoiceSwitch(c, 0);
}

void RunAction(int id, int param) {
    switch (id) {
    case 0:
        PushScreen(ScreenBacklog);
        ButtonsShown = 0;
        return;
    case 1:
        if (SkipAllowed == 1 && !TextInputActive()) AutoMode = 1;
        return;
    case 2:
        if (SkipAllowed == 1 && !TextInputActive()) SkipMode = 1;
        return;
    case 3:
        PushScreen(ScreenConfig);
        return;
    case 4:
        PushScreen(ScreenLoad);
        return;
    case 5:
        PushScreen(ScreenSave);
        return;
    case 8:
        // A leftover would spoil the single step: with -10 kept, 64 becomes 54 and no line moves.
        // From 0 the button moves exactly one line.
        WheelRemainder = 0;
        ScrollBacklog(WheelLine);
        return;
    case 9:
    case 10:
    case 11:
        ListPageBack();
        return;
    case 12:
        WheelRemainder = 0;
        ScrollBacklog(-WheelLine);
        return;
    case 13:
        ListPageOn(ScreenGlossary);
        return;
    case 14:
        ListPageOn(ScreenReplay);
        return;
    case 15:
        ListPageOn(ScreenMusicRoom);
        return;
    case 16:
        ReplayBacklogVoice(param);
        return;
    case 52:
        PushScreen(ScreenGlossary);
        return;
    case 53:
        SwitchSaveLoad(ScreenLoad);
        return;
    case 54:
        SwitchSaveLoad(ScreenSave);
        return;
    case 55:
        // Checked before the prompt is chosen, so a full stack leaves the current selection
        // untouched.
        if (ScreenStack.TopIndex + 1 >= ScreenStackSize) return;
        ConfirmTable.Selected = ConfirmActionTitle;
        PushScreen(ScreenConfirm);
        return;
    case 56:
        SetScreenMode(0);
        return;
    case 57:
        SetScreenMode(1);
        return;
    case 58:
    case 59:
    case 60:
    case 61:
    case 62: {
        int* setting = SliderSetting(id);
        *setting += StepSlider(id, *setting);
        return;
    }
    case 83:
        StartSelectedReplay();
        return;
    case 84:
        PlaySelectedTrack();
        return;
    case 85:
        BgmState.requestedTrack = 0;
        Scene.Choice.Selection = 0;
        return;
    case 86:
        AnswerYes();
        return;
    case 87:
        AnswerNo();
        return;
    case 88:
        RestoreDefaults();
        return;
    default:
        break;
    }
    // The offset in a range is the page: 18 and 32 show page 0, 30 and 44 page 12. Ids 65 to 82
    // are pairs for characters 0 to 8: 69 has offset 4 and stores 0 for character 2, while 70 has
    // offset 5 and stores -1 for the same character.
    if (id >= 18 && id <= 30)
        ShowSlotPage(id - 18);
    else if (id >= 32 && id <= 44)
        ShowSlotPage(id - 32);
    else if (id >= 46 && id <= 51)
        ShowGalleryPage(id - 46);
    else if (id >= 65 && id <= 82)
        SetVoiceSwitch((id - 65) / 2, (id - 65) % 2 == 0 ? 0 : -1);
    // 6, 7, 17, 31, 45, 63, 64 and ids above 88 do nothing.
}

} // namespace

void ListPageBack() {
    if (ListView.Page > 0) --ListView.Page;
}

void ListPageOn(int kind) {
    if (kind == ScreenGlossary)
        GlossaryPageOn();
    else if (kind == ScreenReplay)
        ReplayPageOn();
    else if (kind == ScreenMusicRoom)
        MusicPageOn();
}

void DoButtonAction() {
    if (!ScreenStackSteady()) return;
    int hovered = ButtonTable.Hovered;
    if (hovered == ButtonNone || hovered >= ButtonTable.Count || hovered >= ButtonTableSize) return;
    const ButtonEntry& entry = ButtonTable.Entries[hovered];
    int id = entry.DefId;
    int param = entry.Param;
    // Both modes end before the action runs, so any button stops them, and the auto and skip
    // buttons then set just their own. Clearing them afterwards would undo those two.
    AutoMode = 0;
    SkipMode = 0;
    RunAction(id, param);
    // The index belongs to the old screen's buttons. UpdateHover keeps it while the left button is
    // held, so it is dropped here once a change has begun.
    if (!ScreenStackSteady()) ButtonTable.Hovered = ButtonNone;
}

int StepSlider(int id, int value) {
    int ok;
    int p = SliderPercent(id, &ok);
    if (!ok) return 0;
    // The shortened step lands on the end: value 2 with the mouse at -5 gives -2, and value 98
    // with the mouse at 105 gives 2. A value within 0-100 therefore stays there.
    if (p < value - 4) return value < 4 ? -value : -4;
    if (p > value + 4) return value > 96 ? 100 - value : 4;
    return 0;
}

int DragSlider(int id, int value) {
    int ok;
    int p = SliderPercent(id, &ok);
    if (!ok) return value;
    // The bounds are strict: a value of 50 is grabbed from 47 to 53. Once SliderDrag is set the
    // distance no longer matters, so a fast drag keeps its hold; this function does not clear it.
    if (MouseState.SliderDrag == 1 || (value - 4 < p && p < value + 4)) {
        MouseState.SliderDrag = 1;
        if (p < 0) return 0;
        if (p > 100) return 100;
        return p;
    }
    return value;
}

void ScrollBacklog(int delta) {
    int shown = ShownScreenKind();
    if (!ScreenStackSteady() || (shown != ScreenGame && shown != ScreenBacklog)) return;
    int last = BacklogRing.Last;
    if (last > 0) {
        int s = static_cast<std::int16_t>(WheelRemainder + delta);
        // Division truncates toward zero, so the remainder keeps the sign of the movement. A
        // remainder of 40 and a delta of 120 make 160: two lines, with 32 carried over. A sum of
        // -80 makes -1 line and carries -16.
        int lines = s / WheelLine;
        WheelRemainder = static_cast<std::int16_t>(s - WheelLine * lines);
        int candidate = BacklogRing.View - lines;
        // Kept inside the history before its entry is looked at.
        int oldest = last < BacklogOldestView ? last : BacklogOldestView;
        if (candidate < oldest) candidate = oldest;
        if (candidate > last) candidate = last;
        // A voice entry is no row of its own: one more step the same way.
        if (BacklogRing.Entry(candidate).Type == BacklogVoice) candidate += s >= 0 ? -1 : 1;
        // The voice step may have left the range, so it is clamped again. The upper limit must
        // come last: with only 12 entries the view is raised to 20 and then brought back to 12.
        if (candidate < BacklogOldestView) candidate = BacklogOldestView;
        if (candidate > last) candidate = last;
        BacklogRing.View = candidate;
    }
    // Reached with an empty history too, which opens the screen without moving the view.
    if (TopScreenKind() != ScreenBacklog) PushScreen(ScreenBacklog);
}

int ActivateSaveSlot() {
    // The selection must come from a hit test made just before, as ProcessClick does. On the load
    // screen that test sets it to 0 for a slot without a save, which ends here.
    int slot = Scene.Choice.Selection;
    if (slot < 1 || slot > SaveSlotCount) return 0;
    int top = TopScreenKind();
    if (top == ScreenLoad) {
        LoadSaveFile(slot);
        return 1;
    }
    if (top == ScreenSave) {
        // Nothing is written yet: the slot's present title is offered for editing, and the click
        // that confirms the comment writes the file.
        CommentInput.Active = 1;
        std::memset(CommentInput.Text, 0, sizeof CommentInput.Text);
        std::memcpy(CommentInput.Text, SaveSlotTable[slot].Title,
                    strnlen(SaveSlotTable[slot].Title, CommentTextLimit));
        // Kept apart from the selection, because the later write takes its slot from here.
        CommentInput.Slot = slot;
        int row = (slot - 1) % 5;
        // Slots count from 1 with five to a page, so slot 9 is row 3 and sets BoxLow, as do 4, 5
        // and 10.
        CommentInput.BoxLow = row == 3 || row == 4;
        SetImeEnabled(1);
        return 1;
    }
    return 0;
}
