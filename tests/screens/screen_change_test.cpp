// The screen stack and CommitScreenChange: requests, the save/load switch,
// the save guard, the leave and enter actions, and the stack's bounds.
#include "tests/screens/screens_fixture.h"

#include "platform/shared_int.h"
#include "save/save_slots.h"
#include "screens/buttons.h"
#include "screens/frame_composer.h"
#include "screens/screen_records.h"
#include "screens/screen_stack.h"
#include "script/interpreter.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "script/script_state.h"
#include "shell/frame_driver.h"
#include "shell/startup.h"

#include <cstring>
#include <vector>

namespace {

class ScreenChangeTest : public ScreensTest {
protected:
    // The stack holding kinds, shown and top at the last entry.
    void Stack(std::vector<int> kinds) {
        ScreenStack = ScreenStackState{};
        for (size_t i = 0; i < kinds.size(); ++i) ScreenStack.Modes[i] = kinds[i];
        ScreenStack.ShownIndex = ScreenStack.TopIndex =
            static_cast<std::uint16_t>(kinds.size() - 1);
    }
    int Registry(const char* name) {
        OpenUserSettingsRoot("Kesto\\");
        return ReadDwordSetting("Brivalte", name, -1);
    }
};

// One change from a steady stack: the request, then the commit.
struct ChangeCase {
    const char* Name;
    std::vector<int> Before; // steady stack
    int Push;                // kind pushed, or -1 to pop
    int MessageTextShown;    // the display flag at the time of the commit
    int ConfirmPrompt;       // ConfirmTable selected index
    int WantShown;           // kind shown after the commit
    int WantTop;             // top index after the commit
    int WantQuitConfirm;     // QuitConfirm after the commit (starts at 1)
    int WantWindowShown;     // message-window-shown flag (starts at 1)
    int WantSettingsWritten; // the six registry values and the system data
};

TEST_F(ScreenChangeTest, CommitRunsTheLeaveAndEnterActions) {
    const ChangeCase cases[] = {
        // The backlog with the text hidden is the game screen again: no
        // leave or enter action runs (the window flag stays as it was).
        {"backlog, text hidden", {ScreenGame}, ScreenBacklog, 0, 0, ScreenGame, 1, 1, 1, 0},
        // With the text shown the backlog enters and hides the window.
        {"backlog", {ScreenGame}, ScreenBacklog, 1, 0, ScreenBacklog, 1, 1, 0, 0},
        // Leaving the configuration screen writes the settings, whichever
        // screen comes next.
        {"config to game", {ScreenGame, ScreenConfig}, -1, 1, 0, ScreenGame, 0, 1, 1, 1},
        {"config to confirm",
         {ScreenGame, ScreenConfig},
         ScreenConfirm,
         1,
         1,
         ScreenConfirm,
         2,
         1,
         1,
         1},
        // The quit question clears QuitConfirm, the return-to-title one does not.
        {"quit question", {ScreenGame}, ScreenConfirm, 1, 0, ScreenConfirm, 1, 0, 1, 0},
        {"title question", {ScreenGame}, ScreenConfirm, 1, 1, ScreenConfirm, 1, 1, 1, 0},
        // The viewer opens only over the gallery.
        {"viewer over game", {ScreenGame}, ScreenCgViewer, 1, 0, ScreenCgGallery, 1, 1, 1, 0},
        {"viewer over gallery",
         {ScreenGame, ScreenCgGallery},
         ScreenCgViewer,
         1,
         0,
         ScreenCgViewer,
         2,
         1,
         1,
         0},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        Stack(c.Before);
        Settings = SettingsState{11, 22, 1, 33, 44, 55, 66, 1};
        OpenUserSettingsRoot("Kesto\\");
        for (const char* name : {"TextSpeed", "AutoSpeed", "BGMVol", "SEVol", "MovieVol",
                                 "VoiceVol", "ScreenMode", "AlwaysTCM"})
            WriteDwordSetting("Brivalte", name, 0);
        Scene.Display.MessageTextShown = c.MessageTextShown;
        Scene.Display.MessageWindowShown = 1;
        ConfirmTable.Selected = c.ConfirmPrompt;
        QuitConfirm = 1;
        ButtonTable.Hovered = 3;
        ASSERT_EQ(c.Push < 0 ? PopScreen() : PushScreen(c.Push), 1);
        CommitScreenChange();
        EXPECT_EQ(ScreenStackSteady(), 1);
        EXPECT_EQ(ShownScreenKind(), c.WantShown);
        EXPECT_EQ(ScreenStack.TopIndex, c.WantTop);
        EXPECT_EQ(QuitConfirm, c.WantQuitConfirm);
        EXPECT_EQ(Scene.Display.MessageWindowShown, c.WantWindowShown);
        EXPECT_EQ(ButtonTable.Hovered, ButtonNone);
        EXPECT_EQ(TextLayerDirty, 1);
        const char* six[] = {"TextSpeed", "AutoSpeed", "BGMVol", "SEVol", "MovieVol", "VoiceVol"};
        const int values[] = {22, 11, 33, 44, 55, 66};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(Registry(six[i]), c.WantSettingsWritten ? values[i] : 0) << six[i];
        EXPECT_EQ(Registry("ScreenMode"), 0);
        EXPECT_EQ(Registry("AlwaysTCM"), 0);
        EXPECT_EQ(SaveCalls.WriteSaveFile, c.WantSettingsWritten);
        if (c.WantSettingsWritten) {
            EXPECT_EQ(SaveCalls.LastSlot, 0);
        }
    }
}

TEST_F(ScreenChangeTest, EnteringASystemScreenResetsItsAnimationsAndLists) {
    Stack({ScreenGame});
    SharedStore(AnimationTimers.Screen, 17);
    SharedStore(AnimationTimers.ButtonBar, 9);
    SharedStore(AnimationTimers.Overlay, 5);
    SharedStore(AnimationTimers.GlossaryPanel, 4);
    ListView = ListViewState{3, 2};
    GlossaryPage.Open = 1;
    PushScreen(ScreenMusicRoom);
    CommitScreenChange();
    EXPECT_EQ(AnimationTimers.Screen, 0);
    EXPECT_EQ(AnimationTimers.ButtonBar, 0);
    EXPECT_EQ(AnimationTimers.Overlay, 0);
    EXPECT_EQ(AnimationTimers.GlossaryPanel, 0);
    EXPECT_EQ(ListView.Page, 0);
    EXPECT_EQ(GlossaryPage.Open, 0);    // the game screen was left
    EXPECT_EQ(ListView.SelectedRow, 0); // BuildButtonTable
    // Going back to the game screen leaves its countdown as it stands.
    SharedStore(AnimationTimers.Screen, 12);
    PopScreen();
    CommitScreenChange();
    EXPECT_EQ(ShownScreenKind(), ScreenGame);
    EXPECT_EQ(AnimationTimers.Screen, 12);
    // The gallery's page survives a visit to the viewer.
    Stack({ScreenGame, ScreenCgGallery});
    ListView.Page = 4;
    PushScreen(ScreenCgViewer);
    CommitScreenChange();
    EXPECT_EQ(ShownScreenKind(), ScreenCgViewer);
    EXPECT_EQ(ListView.Page, 4);
}

TEST_F(ScreenChangeTest, SaveGuardWithdrawsSaveRequests) {
    // A pending switch from the load screen to the save screen is undone
    // once saving is no longer allowed.
    Stack({ScreenGame, ScreenLoad});
    SaveAllowed = 1;
    ASSERT_EQ(SwitchSaveLoad(ScreenSave), 1);
    EXPECT_EQ(ScreenStack.Modes[1], ScreenSave);
    EXPECT_EQ(ScreenStack.ShownIndex, 2);
    EXPECT_EQ(ShownScreenKind(), ScreenLoad);
    SaveAllowed = 0;
    ApplySaveGuard();
    EXPECT_EQ(ScreenStackSteady(), 1);
    EXPECT_EQ(ShownScreenKind(), ScreenLoad);
    EXPECT_EQ(ScreenStack.TopIndex, 1);
    // From the game screen the request is dropped.
    Stack({ScreenGame});
    PushScreen(ScreenSave);
    ApplySaveGuard();
    EXPECT_EQ(ScreenStack.TopIndex, 0);
    EXPECT_EQ(ShownScreenKind(), ScreenGame);
    // The switch itself is refused without the permission, and allowed the
    // other way.
    Stack({ScreenGame, ScreenLoad});
    EXPECT_EQ(SwitchSaveLoad(ScreenSave), 0);
    EXPECT_EQ(ScreenStackSteady(), 1);
    Stack({ScreenGame, ScreenSave});
    ASSERT_EQ(SwitchSaveLoad(ScreenLoad), 1);
    CommitScreenChange();
    EXPECT_EQ(ShownScreenKind(), ScreenLoad);
    EXPECT_EQ(ScreenStack.TopIndex, 1);
    EXPECT_EQ(ScreenStackSteady(), 1);
}

TEST_F(ScreenChangeTest, TheStackNeverGrowsPastItsTenEntries) {
    Stack({ScreenGame});
    for (int i = 1; i < ScreenStackSize; ++i) ASSERT_EQ(PushScreen(ScreenBacklog + i % 3), 1);
    EXPECT_EQ(ScreenStack.TopIndex, 9);
    ScreenStackState before = ScreenStack;
    EXPECT_EQ(PushScreen(ScreenConfirm), 0); // the eleventh
    EXPECT_EQ(std::memcmp(&before, &ScreenStack, sizeof before), 0);
    ScreenStack.Modes[9] = ScreenSave;
    before = ScreenStack;
    EXPECT_EQ(SwitchSaveLoad(ScreenLoad), 0); // would need an entry above the top
    EXPECT_EQ(std::memcmp(&before, &ScreenStack, sizeof before), 0);
    // Popping stops at the game screen.
    Stack({ScreenGame});
    EXPECT_EQ(PopScreen(), 0);
    EXPECT_EQ(ScreenStack.TopIndex, 0);
}

TEST_F(ScreenChangeTest, InterpreterResetLeavesTheShownScreen) {
    Stack({ScreenGame, ScreenConfig});
    Settings.TextSpeed = 77;
    ResetInterpreter(1);
    EXPECT_EQ(ScreenStack.TopIndex, 0);
    EXPECT_EQ(ScreenStack.ShownIndex, 0);
    EXPECT_EQ(ScreenStack.Modes[0], ScreenGame);
    EXPECT_EQ(Registry("TextSpeed"), 77); // the configuration screen's leave action ran
}

} // namespace
