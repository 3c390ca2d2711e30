// What a click and a right click do in the states around a page end: the
// cases that stop a click, the choices and the name input it confirms, the
// effects it cuts, and the frame driver's auto and skip advances.
#include "tests/input/input_fixture.h"

#include "input/mouse_state.h"
#include "input/text_input.h"
#include "platform/shared_int.h"
#include "save/save_slots.h"
#include "scene/transition_state.h"
#include "screens/buttons.h"
#include "screens/screen_records.h"
#include "screens/screen_stack.h"
#include "script/choice_state.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "shell/frame_driver.h"
#include "shell/system_layout.h"

#include <cstring>
#include <functional>
#include <string>

namespace {

// Sends SDL mouse, key and text events to an installed script or an opened screen, then compares
// the global script, screen, choice and input records with what is wanted. Most tests are tables
// whose rows share one runner: call the fixture's SetUp again, run OnePage to a known wait, apply
// the row's Setup, send one input, pass, and check. Because the records are global, a row's
// changes have to come after the wait is reached and must not outlast the row. The name-typing
// test differs: it feeds bytes straight to OnCharInput and goes through the window only at its
// end.
class ClickProcessingTest : public InputTest {};

// Variable 1 tells where the script stands: 1 while the page is up, 2 once the first WaitClick is
// released. The second WaitClick then holds the script there, so the 2 can still be read after
// further passes.
const char OnePage[] = "SetVar 1, 1\n"
                       "ShowMessage \"A page\"\n"
                       "WaitClick\n"
                       "SetVar 1, 2\n"
                       "WaitClick\n";

enum class Act { LeftClick, LeftClickOutsideWindow, RightClick, Enter, CtrlPress };

} // namespace

// Each row starts at a fully revealed page waiting for a click, so whatever keeps the page from
// advancing comes from the row's Setup.
TEST_F(ClickProcessingTest, ClicksAtAPageEnd) {
    struct Case {
        const char* What;
        std::function<void()> Setup;
        Act Action;
        bool Advances; // the page end is released
        // Runs after the first pass. In the Ctrl rows that is before the extra pass in which skip
        // mode may advance, so it sees the state between the two.
        std::function<void()> Check;
    };
    const std::function<void()> none = [] {};
    const Case cases[] = {
        {"a plain click", none, Act::LeftClick, true, none},
        {"during a screen change", [] { PushScreen(ScreenBacklog); }, Act::LeftClick, false,
         [] { EXPECT_EQ(ScreenStack.TopIndex, 1); }},
        {"the glossary page panel is open", [] { GlossaryPage.Open = 1; }, Act::LeftClick, false,
         [] { EXPECT_EQ(GlossaryPage.Open, 0); }},
        {"the button bar is out", [] { ButtonsShown = 1; }, Act::LeftClick, false,
         [] { EXPECT_EQ(ButtonsShown, 0); }},
        {"Enter on an active button",
         [] {
             // One button with index 0 hovered is the smallest table in which the hover is valid;
             // Enter then belongs to the button and the page stays.
             ButtonTable.Count = 1;
             ButtonTable.Hovered = 0;
             ButtonsActive = 1;
         },
         Act::Enter, false, none},
        {"Ctrl on an active button: skip mode advances on the next pass",
         [] {
             ButtonTable.Count = 1;
             ButtonTable.Hovered = 0;
             ButtonsActive = 1;
         },
         Act::CtrlPress, true, [] { EXPECT_EQ(SkipMode, 1); }},
        {"a hovered entry beyond the table is no button",
         [] {
             // Index 3 in a table of 0 entries names no button, so Enter has to fall through to
             // the page and advance it, although the buttons are active.
             ButtonTable.Count = 0;
             ButtonTable.Hovered = 3;
             ButtonsActive = 1;
         },
         Act::Enter, true, none},
        {"the window hidden on the bottom game screen",
         [] { Scene.Display.MessageWindowShown = 0; }, Act::LeftClick, false, none},
        {"the window hidden on a replay above the game",
         [] {
             // The push raises TopIndex to 1 at once and the commit completes the change. Without
             // the commit this would be the pending-change case above, where a click leaves
             // TopIndex at 1 instead of bringing it back to 0.
             PushScreen(ScreenGame);
             CommitScreenChange();
             Scene.Display.MessageWindowShown = 0;
         },
         Act::LeftClick, false, [] { EXPECT_EQ(ScreenStack.TopIndex, 0); }},
        {"a text choice without a selection",
         [] {
             SharedStore(Scene.Choice.TextChoiceShown, 1);
             Scene.Choice.TimeLimit = -1;
             // Selection 0 means nothing is chosen, so the click has nothing to confirm and the
             // choice stays up.
             Scene.Choice.Selection = 0;
         },
         Act::LeftClick, false, [] { EXPECT_EQ(SharedLoad(Scene.Choice.TextChoiceShown), 1); }},
        {"a text choice confirmed",
         [] {
             SharedStore(Scene.Choice.TextChoiceShown, 1);
             Scene.Choice.TimeLimit = -1;
             Scene.Choice.Selection = 2;
         },
         Act::LeftClick, true,
         [] {
             EXPECT_EQ(SharedLoad(Scene.Choice.TextChoiceShown), 0);
             EXPECT_EQ(Scene.Choice.Selection, 2) << "kept for the choice jump";
         }},
        {"Ctrl never confirms a choice",
         [] {
             // Same state as the confirmed choice, but with Ctrl. The runner gives this row an
             // additional pass, and the page must still hold after it.
             SharedStore(Scene.Choice.TextChoiceShown, 1);
             Scene.Choice.TimeLimit = -1;
             Scene.Choice.Selection = 2;
         },
         Act::CtrlPress, false, none},
        {"an image-map choice confirmed",
         [] {
             SharedStore(Scene.Choice.ImageChoiceShown, 1);
             Scene.Choice.TimeLimit = -1;
             // For an image map the selection counts from 1: selection 2 is HotspotTable[1], whose
             // Number is 7. Confirming replaces the 2 by that 7, whereas a text choice keeps its
             // selection as it was.
             Scene.Choice.Selection = 2;
             Scene.HotspotTable[1].Number = 7;
             std::strcpy(Scene.Layers.Names[LayerShownBackground], "Room");
             // Puts a name into one staged character slot, so the check can tell that confirming
             // overwrites it. The background goes the other way: its shown name is copied to the
             // staged one.
             std::strcpy(Scene.Layers.Names[LayerStagedCharacter + 2], "Girl");
         },
         Act::LeftClick, true,
         [] {
             EXPECT_EQ(Scene.Choice.Selection, 7) << "the hotspot's number";
             EXPECT_STREQ(Scene.Layers.Names[LayerStagedBackground], "Room");
             for (int k = 0; k < 4; ++k)
                 EXPECT_STREQ(Scene.Layers.Names[LayerStagedCharacter + k],
                              "*\x01\x01\x01\x01\x01\x01");
         }},
        {"an empty name", [] { StringInput.Active = 1; }, Act::LeftClick, false, none},
        {"a name, clicked outside the message window",
         [] {
             StringInput.Active = 1;
             std::strcpy(StringInput.Buffer, "Aki");
         },
         Act::LeftClickOutsideWindow, false, none},
        {"a name, clicked in the message window",
         [] {
             StringInput.Active = 1;
             // Index in StringVariableTable that receives the typed text when the click confirms
             // it.
             StringInput.Target = 40;
             std::strcpy(StringInput.Buffer, "Aki");
         },
         Act::LeftClick, true,
         [] {
             EXPECT_STREQ(StringVariableTable[40], "Aki");
             EXPECT_EQ(StringInput.Active, 0);
         }},
        {"a click stops auto mode and does no more", [] { AutoMode = 1; }, Act::LeftClick, false,
         [] { EXPECT_EQ(AutoMode, 0); }},
    };
    for (const Case& c : cases) {
        // GoogleTest calls SetUp once per test, not per row, so each row calls it itself to start
        // from the fixture's state.
        SetUp();
        Install(OnePage);
        ASSERT_TRUE(PassUntil(WaitTimer)) << c.What;
        // Ends the reveal without a click, since the click is what the row tests.
        SharedStore(MessageRun.RevealRemaining, 0);
        ASSERT_TRUE(PassUntil(WaitClick)) << c.What;
        // Has to come after the page end is reached: auto mode, for example, would otherwise lead
        // to WaitAutoDelay, and the wait for WaitClick would fail.
        c.Setup();
        // The centre of the message window, because a typed name is confirmed only by a click
        // inside it; the outside case goes 20 pixels above the top edge.
        int x = (MessageWindowRect.left + MessageWindowRect.right) / 2;
        int y = (MessageWindowRect.top + MessageWindowRect.bottom) / 2;
        switch (c.Action) {
        case Act::LeftClick:
            Click(x, y);
            break;
        case Act::LeftClickOutsideWindow:
            Click(x, MessageWindowRect.top - 20);
            break;
        case Act::RightClick:
            RightClick(x, y);
            break;
        case Act::Enter:
            Key(true, SDLK_RETURN);
            Key(false, SDLK_RETURN);
            break;
        case Act::CtrlPress:
            // The key stays down through the first pass, because releasing it ends skip mode and
            // Check expects to see the mode on.
            Key(true, SDLK_LCTRL);
            break;
        }
        Pass(0);
        if (c.Action == Act::CtrlPress) {
            // The skip mode of the key advances on the next idle pass.
            c.Check();
            Pass(1);
            Key(false, SDLK_LCTRL);
            Pass(0);
        } else {
            c.Check();
        }
        // A released page shows in one of two ways. Right after the releasing pass the wait state
        // is WaitNone; if the script has already run on, it stands at the second WaitClick, which
        // looks like the first, and only variable 1 being 2 tells them apart.
        EXPECT_EQ(Script.WaitState == WaitNone || VariableTable[1] == 2, c.Advances) << c.What;
        if (c.Advances) {
            EXPECT_EQ(Scene.Message.LinesInUse, 0) << c.What;
            EXPECT_EQ(Scene.Message.MessageLines[0][0], 0) << c.What;
        }
    }
}

// Clicks while the page is still revealing, with a transition and a wave running as well, so one
// click meets three effects at once.
TEST_F(ClickProcessingTest, ClicksCutRevealsAndEffectsOnlyWhenSkippingIsAllowed) {
    struct Case {
        const char* What;
        int SkipAllowed;
        int Wave; // the wave effect's fade ticks left, 0 = no wave
        // Cutting the transition takes its 50 remaining ticks off the wave too: 80 leaves 80 - 50
        // = 30 and the wave goes on, while 20 is used up, giving 0 and an inactive wave.
        int WantWave;
        bool WantWaveActive;
        int WantTransition;
        int WantReveal; // -1: untouched
    };
    const Case cases[] = {
        {"skipping allowed, a longer wave keeps its surplus", 1, 80, 30, true, 0, 0},
        {"skipping allowed, a shorter wave ends", 1, 20, 0, false, 0, 0},
        {"skipping not allowed", 0, 80, 80, true, 50, -1},
    };
    for (const Case& c : cases) {
        SetUp();
        Install(OnePage);
        ASSERT_TRUE(PassUntil(WaitTimer)) << c.What;
        Pass(2);
        // Read after the last passes before the click, as the row without skipping compares
        // against exactly this value. No tick may run between here and the checks, or the
        // untouched counters would differ.
        int reveal = SharedLoad(MessageRun.RevealRemaining);
        ASSERT_GT(reveal, 0);
        SkipAllowed = c.SkipAllowed;
        SharedStore(Transition.Remaining, 50);
        Transition.Total = 50;
        Scene.Wave.Active = 1;
        SharedStore(Scene.Wave.Remaining, static_cast<std::uint16_t>(c.Wave));
        Click(400, 300);
        Pass(0);
        EXPECT_EQ(SharedLoad(Scene.Wave.Remaining), c.WantWave) << c.What;
        EXPECT_EQ(Scene.Wave.Active != 0, c.WantWaveActive) << c.What;
        EXPECT_EQ(SharedLoad(Transition.Remaining), c.WantTransition) << c.What;
        EXPECT_EQ(SharedLoad(MessageRun.RevealRemaining), c.WantReveal < 0 ? reveal : c.WantReveal)
            << c.What;
        // ClickSkip is set exactly when the click cut the reveal, so it has to stay 0 where
        // skipping is not allowed.
        EXPECT_EQ(Script.ClickSkip, c.WantReveal == 0) << c.What;
        EXPECT_EQ(VariableTable[1], 1) << c.What << ": the reveal click does not advance";
        // These two records were filled by hand; resetting them keeps a half-finished effect from
        // reaching the next row or test.
        Transition = TransitionState{};
        Scene.Wave = WaveEffect{};
    }
}

TEST_F(ClickProcessingTest, RightClicksWithdrawStopOrCancel) {
    struct Case {
        const char* What;
        std::function<void()> Setup;
        std::function<void()> Check;
        // Whether the script is released from its click wait. One pass follows the click, so the
        // wait state alone is enough here.
        bool Releases;
    };
    const Case cases[] = {
        {"the button bar goes back", [] { ButtonsShown = 1; },
         [] {
             EXPECT_EQ(ButtonsShown, 0);
             // The window staying shown proves that the right click was used up by the button bar
             // and did not also hide the window.
             EXPECT_EQ(Scene.Display.MessageWindowShown, 1);
         },
         false},
        {"skip mode stops", [] { SkipMode = 1; },
         [] {
             EXPECT_EQ(SkipMode, 0);
             EXPECT_EQ(Scene.Display.MessageWindowShown, 1);
         },
         false},
        {"a choice still revealing is not cancelled",
         [] {
             Scene.Display.SystemButtons = 0;
             SharedStore(Scene.Choice.TextChoiceShown, 1);
             Scene.Choice.TimeLimit = -1;
             Scene.Choice.Selection = 2;
             // The runner has already zeroed the reveal, so this restarts it. It is the only
             // difference from the next row, where the same right click cancels the choice.
             SharedStore(MessageRun.RevealRemaining, 5);
         },
         [] { EXPECT_EQ(SharedLoad(Scene.Choice.TextChoiceShown), 1); }, false},
        {"a revealed choice is cancelled with nothing chosen",
         [] {
             Scene.Display.SystemButtons = 0;
             SharedStore(Scene.Choice.TextChoiceShown, 1);
             Scene.Choice.TimeLimit = -1;
             Scene.Choice.Selection = 2;
         },
         [] {
             EXPECT_EQ(SharedLoad(Scene.Choice.TextChoiceShown), 0);
             // Cancelling clears the 2 to 0, unlike confirming a text choice, which keeps it.
             EXPECT_EQ(Scene.Choice.Selection, 0);
         },
         true},
        {"without system buttons the hidden window comes back",
         [] {
             Scene.Display.SystemButtons = 0;
             Scene.Display.MessageWindowShown = 0;
         },
         [] { EXPECT_EQ(Scene.Display.MessageWindowShown, 1); }, false},
        {"a system screen closes",
         [] {
             PushScreen(ScreenConfig);
             CommitScreenChange();
         },
         [] { EXPECT_EQ(ScreenStack.TopIndex, 0); }, false},
        {"a save comment is dropped and the save screen stays",
         [] {
             PushScreen(ScreenSave);
             CommitScreenChange();
             // An open comment takes the right click before the screen does, so TopIndex stays at
             // 1 where the config screen above closes to 0.
             CommentInput.Active = 1;
             CommentInput.Slot = 3;
         },
         [] {
             EXPECT_EQ(CommentInput.Active, 0);
             EXPECT_EQ(ScreenStack.TopIndex, 1);
             EXPECT_EQ(SaveCalls.WriteSaveFile, 0) << "nothing saved";
         },
         false},
    };
    for (const Case& c : cases) {
        SetUp();
        Install(OnePage);
        ASSERT_TRUE(PassUntil(WaitTimer)) << c.What;
        SharedStore(MessageRun.RevealRemaining, 0);
        ASSERT_TRUE(PassUntil(WaitClick)) << c.What;
        // Cleared after the run to the page end, so only saves caused by the right click are
        // counted.
        SaveCalls = SaveCallCounts{};
        c.Setup();
        RightClick(400, 300);
        Pass(0);
        c.Check();
        EXPECT_EQ(Script.WaitState == WaitNone, c.Releases) << c.What;
    }
}

TEST_F(ClickProcessingTest, AClickConfirmsASaveCommentAndWritesTheSlot) {
    PushScreen(ScreenSave);
    CommitScreenChange();
    ASSERT_EQ(ShownScreenKind(), ScreenSave);
    // Cleared once the save screen is up, so the single write expected below can only come from
    // the click.
    SaveCalls = SaveCallCounts{};
    CommentInput.Active = 1;
    CommentInput.Slot = 4;
    std::strcpy(CommentInput.Text, "Before the bridge");
    Click(400, 300);
    Pass(0);
    EXPECT_EQ(CommentInput.Active, 0);
    EXPECT_EQ(SaveCalls.WriteSaveFile, 1);
    EXPECT_EQ(SaveCalls.LastSlot, 4);
    EXPECT_EQ(ShownScreenKind(), ScreenSave) << "the save screen stays";
}

TEST_F(ClickProcessingTest, AutoModeAdvancesAfterItsDelay) {
    Install(OnePage);
    // Set before the page end is reached, so the script enters WaitAutoDelay there instead of
    // WaitClick.
    AutoMode = 1;
    ASSERT_TRUE(PassUntil(WaitTimer));
    SharedStore(MessageRun.RevealRemaining, 0);
    ASSERT_TRUE(PassUntil(WaitAutoDelay));
    // Taken before any further tick runs, so the difference is the whole delay. The expected value
    // is 400 - 100 = 300 ticks: after 299 the page must still stand, and the 300th releases it.
    int delay = Script.WaitTarget - SharedLoad(TickCount);
    EXPECT_EQ(delay, 400 - 4 * 25);
    Ticks(delay - 1);
    Pass(3);
    EXPECT_EQ(VariableTable[1], 1) << "one tick early";
    Ticks(1);
    Pass(3);
    EXPECT_EQ(VariableTable[1], 2) << "the delay ran out: the page advanced";
    EXPECT_EQ(AutoMode, 1) << "auto mode goes on";
}

TEST_F(ClickProcessingTest, SystemScreensTakeTheirClicks) {
    PushScreen(ScreenSystemInfo);
    CommitScreenChange();
    Click(400, 300);
    Pass(0);
    EXPECT_EQ(ScreenStack.TopIndex, 0) << "the system information screen closes";

    SetUp();
    PushScreen(ScreenCgGallery);
    CommitScreenChange();
    ListView.Page = 2;
    // In the gallery -1 means no cell, since cell 0 is a valid one. Both clicks land on the same
    // point, so the selection decides what happens, not the position.
    Scene.Choice.Selection = -1;
    Click(400, 300);
    Pass(0);
    EXPECT_EQ(ScreenStack.TopIndex, 1) << "no cell under the mouse";
    Scene.Choice.Selection = 5;
    Click(400, 300);
    Pass(0);
    EXPECT_EQ(TopScreenKind(), ScreenCgViewer);
    // Cells are numbered across pages of 16, with the page counted from 0: page 2, cell 5 gives 2
    // * 16 + 5 = 37.
    EXPECT_EQ(CgViewerState.SelectedCell, 2 * 16 + 5);
    EXPECT_EQ(CgViewerState.PictureCounter, 0);
}

TEST_F(ClickProcessingTest, TypedBytesEditTheNameOnWholeCharacters) {
    struct Case {
        const char* What;
        // Counts bytes, not characters. With 9 of 10 bytes used, a single byte still fits, but the
        // pair 0x82 0xA0 would need an eleventh, so neither half may remain.
        int Limit;
        const char* Before;
        std::vector<int> Codes;
        const char* After;
        // The return value for the last code: 0 for Enter, Tab and space, which are refused, and 1
        // otherwise, even for a control code that changes nothing.
        int LastResult;
    };
    const Case cases[] = {
        {"letters", 10, "", {'A', 'k', 'i'}, "Aki", 1},
        {"a double-byte character into the last free byte goes",
         10,
         "123456789",
         {0x82, 0xA0},
         "123456789",
         1},
        {"a single byte fills the last one", 10, "123456789", {'X'}, "123456789X", 1},
        {"backspace removes a double-byte character whole", 10, "A\x82\xA0", {8}, "A", 1},
        {"backspace removes one byte", 10, "AB", {8}, "A", 1},
        {"backspace on nothing", 10, "", {8}, "", 1},
        {"code 12 empties", 10, "ABC", {12}, "", 1},
        {"Enter is refused", 10, "AB", {13}, "AB", 0},
        {"Tab is refused", 10, "AB", {9}, "AB", 0},
        {"a space is refused", 10, "AB", {' '}, "AB", 0},
        {"other control codes are ignored", 10, "AB", {1}, "AB", 1},
        {"a limit above the buffer stops at the buffer", 255, "", {}, "", 1},
    };
    for (const Case& c : cases) {
        StringInput.Active = 1;
        StringInput.ByteLimit = c.Limit;
        std::strcpy(StringInput.Buffer, c.Before);
        // Starts at 1 so that a row without codes passes on the text comparison alone.
        int result = 1;
        for (int code : c.Codes) result = OnCharInput(code);
        EXPECT_STREQ(StringInput.Buffer, c.After) << c.What;
        EXPECT_EQ(result, c.LastResult) << c.What;
    }
    // Bytes typed past a limit larger than the buffer never overrun it.
    StringInput.ByteLimit = 255;
    StringInput.Buffer[0] = '\0';
    // 300 bytes exceed both the limit of 255 and the buffer, so the length must settle at
    // StringInputSize - 1, with the last byte left for the terminator.
    for (int i = 0; i < 300; ++i) OnCharInput('a');
    EXPECT_EQ(std::strlen(StringInput.Buffer), static_cast<size_t>(StringInputSize - 1));
    // Through the window: WM_CHAR reaches the name only while it is typed.
    StringInput.Buffer[0] = '\0';
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = WindowId();
    // SDL delivers text as UTF-8, three bytes here, while the name buffer holds Shift-JIS. The
    // same character must therefore arrive as the two bytes 0x82 0xA0.
    std::strcpy(text.text.text, "\xE3\x81\x82"); // あ
    Push(text);
    Pass(0);
    EXPECT_STREQ(StringInput.Buffer, "\x82\xA0");
    // The limit still leaves room for a second character, so an unchanged buffer shows that the
    // inactive input, not a full one, kept the text out.
    StringInput.Active = 0;
    Push(text);
    Pass(0);
    EXPECT_STREQ(StringInput.Buffer, "\x82\xA0");
}
