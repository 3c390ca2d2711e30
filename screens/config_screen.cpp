// The configuration screen's panel and the states of its voice pairs.
#include "screens/config_screen.h"

#include "platform/shared_int.h"
#include "screens/buttons.h"
#include "screens/frame_composer.h"
#include "screens/screen_stack.h"
#include "script/screen_flags.h"
#include "script/variables.h"
#include "shell/frame_driver.h"
#include "shell/system_layout.h"
#include "sound/voice_switch_table.h"

namespace {

// Slides the settings panel down over a darkened view, lifts it away again on closing, and derives
// the voice buttons' states from script variables. Both draws share one phase flag and one
// countdown from 50: the flag marks the first frame of each direction, and the close commits the
// pending screen change once the countdown has run out.
constexpr int OpeningTicks = 50;
constexpr int ConfigPanel = 13;
constexpr int FirstVoicePairId = 65; // on buttons 65, 67, ...; off buttons 66, 68, ...
constexpr int LastVoicePairId = 82;

// A character outside the table, or a variable number at or past VariableCount, reads as 0.
int SwitchValue(int character) {
    if (character < 0 || character >= VoiceSwitchCount) return 0;
    int variable = VoiceSwitchTable[character];
    return variable < VariableCount ? VariableTable[variable] : 0;
}

} // namespace

void SetVoicePairStates() {
    for (int i = 0; i < ButtonTable.Count && i < ButtonTableSize; ++i) {
        ButtonEntry& e = ButtonTable.Entries[i];
        if (e.DefId < FirstVoicePairId || e.DefId > LastVoicePairId) continue;
        // Integer division pairs the ids: 67 and 68 both give character 1. The odd id takes the
        // bitwise complement, so a value of 0 stores -1 in 67 and 0 in 68.
        int s = SwitchValue((e.DefId - FirstVoicePairId) / 2);
        e.State = (e.DefId & 1) ? ~s : s;
    }
}

void DrawConfigScreen() {
    int v = RestartOpening(&AnimationPhases.Screen, &AnimationTimers.Screen, OpeningTicks);
    const PanelDef& panel = PanelTable[ConfigPanel];
    if (v < 1) {
        ButtonsShown = 1;
        DrawVeil(0x7F);
        DrawPanelFrame(ConfigPanel, panel.X, panel.Y, 0xFFFFFFFFu);
        DrawPanelHighlight(ConfigPanel, panel.X, panel.Y, 0xFFFFFFFFu);
        DrawFrameOverlay(50);
        // Repeated every steady frame, before DrawFrame goes on to DrawButtons.
        SetVoicePairStates();
        return;
    }
    DrawVeil(100 - 2 * v);
    int d = panel.Source.Bottom * v / 50;
    DWORD colour = WhiteWithAlpha(250 - 5 * v);
    DrawPanelFrame(ConfigPanel, panel.X, panel.Y - d, colour);
    DrawPanelHighlight(ConfigPanel, panel.X, panel.Y - d, colour);
    DrawFrameOverlay(50 - v);
}

void DrawConfigClose() {
    // Clearing the flag limits the reversal to the first closing frame. An opening with 20 ticks
    // left turns into a closing with 30, and both give a lift of 20/50 of the panel.
    if (AnimationPhases.Screen == 1) {
        AnimationPhases.Screen = 0;
        // Closed during its opening, the panel leaves from where it stood.
        if (SharedLoad(AnimationTimers.Screen) < OpeningTicks)
            SharedReverse(AnimationTimers.Screen, OpeningTicks);
    }
    int v = SharedLoad(AnimationTimers.Screen);
    if (v <= 0) {
        CommitScreenChange();
        return;
    }
    const PanelDef& panel = PanelTable[ConfigPanel];
    DrawVeil(250 - 5 * v);
    int d = (50 - v) * panel.Source.Bottom / 50;
    DWORD colour = WhiteWithAlpha(5 * v);
    // Both pieces added, fading out.
    DrawPanelImage(ConfigPanel, 0, panel.X, panel.Y - d, BlendAddAlpha, colour, 0);
    DrawPanelImage(ConfigPanel, 1, panel.X, panel.Y - d, BlendAddAlpha, colour, 0);
    DrawFrameOverlay(v);
}
