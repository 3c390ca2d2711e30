// What each button does, by its definition id, and the slider arithmetic,
// the history scroll and the slot activation behind them. The answers of the
// quit question, the slider drag and the defaults' registry write are driven
// through the real window with real clicks.
#include "tests/input/input_fixture.h"

#include "input/button_actions.h"
#include "input/hover.h"
#include "input/mouse_state.h"
#include "input/text_input.h"
#include "platform/shared_int.h"
#include "save/save_slots.h"
#include "scene/thumbnails.h"
#include "screens/buttons.h"
#include "screens/choice_plates.h"
#include "screens/music_room.h"
#include "screens/screen_records.h"
#include "screens/screen_stack.h"
#include "script/backlog.h"
#include "script/choice_state.h"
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
#include "sound/voice_switch_table.h"
#include "tools/bsasm/assembler.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Sliders 58-62 at (300, 120 + 40 k), draw position there, their hover image
// 100 pixels wide (so the percent is the pixel offset); slider 60 has no
// width. The quit question's answers 86 and 87 at (230, 300) and (450, 300)
// and the defaults button 88 at (640, 400), 112 x 28; every other id at
// (0, 0) with a 10 x 10 hit area on its owner's screen (200: none).
std::string ActionLayout() {
    // Button lines carry no id of their own, unlike the panel lines below, so their order stands
    // for it: the loop must write one line for each id from 0 up, without gaps.
    std::string text = "buttons\n";
    char line[200];
    for (int id = 0; id <= 88; ++id) {
        if (id >= 58 && id <= 62) {
            // With a width of 100 a pixel offset from x 300 reads directly as a percent. Width 0
            // for slider 60 exercises the paths that would otherwise divide by the width.
            int width = id == 60 ? 0 : 100;
            std::snprintf(line, sizeof line,
                          "button owner=6 texture=1 normal=0,0,%d,16 at=300,%d hit=0,0,%d,16 "
                          "hover=0,0,%d,16\n",
                          width, 120 + 40 * (id - 58), width, width);
        } else if (id == 86 || id == 87 || id == 88) {
            // The nested choices give x 230, 450 or 640 and y 300 or 400. The real-click tests
            // depend on these boxes: 86 covers x 230 to 341, 87 covers 450 to 561, both from y
            // 300, and 88 covers 640 to 751 from y 400.
            std::snprintf(line, sizeof line,
                          "button owner=%d texture=1 normal=0,0,112,28 at=%d,%d hit=0,0,112,28 "
                          "hover=0,0,112,28\n",
                          id == 88 ? 6 : 254,
                          id == 86   ? 230
                          : id == 87 ? 450
                                     : 640,
                          id == 88 ? 400 : 300);
        } else {
            std::snprintf(line, sizeof line, "button owner=200 texture=1 hit=0,0,10,10\n");
        }
        text += line;
    }
    text += "panels\n";
    for (int k = 0; k < 9; ++k) {
        // Panel 2 is the one with a real size; the other eight are written with an empty source so
        // that the section still has a line for each id from 0 to 8.
        if (k == 2)
            std::snprintf(line, sizeof line, "panel id=2 texture=0 source=0,0,736,130 at=32,440\n");
        else
            std::snprintf(line, sizeof line, "panel id=%d texture=0 source=0,0,0,0 at=0,0\n", k);
        text += line;
    }
    return text;
}

// Fixture for the button tests. SetUp brings the shared globals to a known state, and the helpers
// then either place a single hovered button for a direct DoButtonAction call or arrange the screen
// stack by hand. The table-driven tests call SetUp again for each case, so a global that a case
// changes must be reset there or undone by the case itself.
class ButtonActionTest : public InputTest {
public:
    // The base SetUp runs first, since the layout, the script and the pass below build on what it
    // prepares.
    void SetUp() override {
        InputTest::SetUp();
        UseLayout(ActionLayout());
        ListView = ListViewState{0, 0};
        std::memset(ReplayTable, 0, sizeof ReplayTable);
        std::memset(FlagTable, 0, sizeof FlagTable);
        // Character c gets variable 100 + c as its voice switch. The variables start at 5, which
        // is neither on (0) nor off (-1), so a write of either value shows, and so does a write to
        // the wrong character.
        for (int c = 0; c < VoiceSwitchCount; ++c) VoiceSwitchTable[c] = std::uint16_t(100 + c);
        for (int c = 0; c < VoiceSwitchCount; ++c) VariableTable[100 + c] = 5;
        // 0xFFFF stands for no entry being replayed; the refused replay cases expect to find it
        // unchanged.
        BacklogView.ReplayingEntry = 0xFFFF;
        BgmState = BgmStateRecord{};
        // Skipping and saving start out allowed, so the refusal cases have to clear just the one
        // condition they test.
        SkipAllowed = 1;
        SaveAllowed = 1;
        StringInput.Active = 0;
        WheelRemainder = 0;
        MouseState.SliderDrag = 0;
        MouseState.X = 0;
        MouseState.Y = 0;
        Scene.Display.SystemButtons = 1;
        Scene.Display.MessageTextShown = 1;
        // Volumes start in the middle of the range, so that a step of 4 in either direction is
        // visible and not cut at 0 or 100.
        Settings.BGMVol = Settings.SEVol = Settings.VoiceVol = 50;
        Settings.MovieVol = 50;
        Settings.AlwaysTCM = 1;
        // The timer starts at 0 so that the 125 or 100 seen after a page button must come from
        // that button.
        SharedStore(AnimationTimers.Screen, 0);
        Install("WaitClick\n");
        Pass(1);
        // The ring is cleared after the pass, so that nothing a running script might add to the
        // history is left in it.
        std::memset(&BacklogRing, 0, sizeof BacklogRing);
    }

    // The button of id as the only, hovered entry of the table.
    static void Hover(int id, int param = 0) {
        // Emptying the table first makes the new button entry 0, which is why Hovered can be set
        // to 0 without a search. A failed ASSERT here leaves this helper but not the calling test.
        ButtonTable.Count = 0;
        ASSERT_EQ(AddButton(0, 0, id, param), 1);
        ButtonTable.Hovered = 0;
    }

    // The shown screen's opening and its buttons' slide-in run to their end.
    void OpenFully() {
        // The 60 ticks are more than the opening needs; the passes after them let the program act
        // on the finished animation. Tests that use real clicks call this after
        // CommitScreenChange, since the buttons have to be active first.
        Pass(1);
        Ticks(60);
        Pass(2);
    }

    // The stack holding the game screen and kinds above it, shown and steady.
    static void Stack(std::initializer_list<int> kinds) {
        // Kinds are given from the bottom of the stack to the top. Top and shown index end up
        // equal, which is the steady state a button action needs. The list must not be empty, or i
        // - 1 would wrap to 65535, and the full stacks below use ten kinds, indices 0 to 9.
        ScreenStack = ScreenStackState{};
        int i = 0;
        for (int kind : kinds) ScreenStack.Modes[i++] = kind;
        ScreenStack.TopIndex = ScreenStack.ShownIndex = std::uint16_t(i - 1);
    }
};

// Each case runs as Setup, Hover, DoButtonAction, Check on a fresh SetUp. The checks read the
// globals the action writes, so a refused action is proved by a value that did not move.
TEST_F(ButtonActionTest, EachIdDoesWhatItIsFor) {
    struct Case {
        const char* What;
        int Id;
        int Param;
        std::function<void()> Setup;
        std::function<void()> Check;
    };
    const std::function<void()> none = [] {};
    // Builds a check for an opened screen. A push raises the top index to 1 while the shown index
    // stays 0 until the change is committed, and that difference is what marks a screen change in
    // progress.
    const auto pushed = [](int kind) {
        return [kind] {
            EXPECT_EQ(ScreenStack.TopIndex, 1);
            EXPECT_EQ(TopScreenKind(), kind);
            EXPECT_EQ(ScreenStack.ShownIndex, 0);
            EXPECT_EQ(ButtonTable.Hovered, ButtonNone) << "a screen change drops the hover";
        };
    };
    // These two build a check and a setup for the list page. The number is captured by value
    // because the returned lambda outlives the call that made it.
    const auto page = [](int want) { return [want] { EXPECT_EQ(ListView.Page, want); }; };
    const auto atPage = [](int p) { return [p] { ListView.Page = p; }; };
    const auto unchanged = [] {
        EXPECT_EQ(ScreenStack.TopIndex, 0);
        EXPECT_EQ(ButtonTable.Hovered, 0) << "no screen change: the hover stays";
    };
    const Case cases[] = {
        {"0 opens the history", 0, 0, [] { ButtonsShown = 1; },
         [=] {
             pushed(ScreenBacklog)();
             EXPECT_EQ(ButtonsShown, 0);
         }},
        {"1 starts auto mode", 1, 0, none, [] { EXPECT_EQ(AutoMode, 1); }},
        {"1 refused without skipping", 1, 0, [] { SkipAllowed = 0; },
         [] { EXPECT_EQ(AutoMode, 0); }},
        {"1 refused during a name input", 1, 0, [] { StringInput.Active = 1; },
         [] { EXPECT_EQ(AutoMode, 0); }},
        {"2 starts skip mode", 2, 0, none, [] { EXPECT_EQ(SkipMode, 1); }},
        {"2 refused during a comment", 2, 0, [] { CommentInput.Active = 1; },
         [] { EXPECT_EQ(SkipMode, 0); }},
        {"3 opens the configuration", 3, 0, none, pushed(ScreenConfig)},
        {"4 opens the load screen", 4, 0, none, pushed(ScreenLoad)},
        {"5 opens the save screen", 5, 0, none, pushed(ScreenSave)},
        {"6 does nothing, and ends auto mode", 6, 0, [] { AutoMode = 1; },
         [=] {
             // The stack and the hover stay as they were although auto mode ends: a click stops
             // auto mode even when its button has no action.
             unchanged();
             EXPECT_EQ(AutoMode, 0);
         }},
        {"9 pages back", 9, 0, atPage(4), page(3)},
        {"10 stops at page 0", 10, 0, atPage(0), page(0)},
        {"13 pages on while an entry follows", 13, 0,
         [] {
             // Paging on looks at the entry eleven rows below the current page: 2 + 11 = 13, so a
             // label there allows page 3.
             ListView.Page = 2;
             std::strcpy(GlossaryTable[13].Label, "term");
         },
         page(3)},
        {"13 stops without an entry eleven rows down", 13, 0,
         [] {
             ListView.Page = 2;
             GlossaryTable[13].Label[0] = 0;
         },
         page(2)},
        {"13 stops at page 1013", 13, 0,
         [] {
             // With a label in each entry the end of the list cannot be what stops the paging, so
             // the limit of 1013 is tested alone.
             ListView.Page = 1013;
             for (auto& e : GlossaryTable) std::strcpy(e.Label, "t");
         },
         [] {
             EXPECT_EQ(ListView.Page, 1013);
             // The fixture's SetUp clears the replay table but not this one, so the case empties
             // it itself; otherwise later cases would find labels in it.
             std::memset(GlossaryTable, 0, sizeof GlossaryTable);
         }},
        {"14 pages on while a title follows", 14, 0,
         [] {
             // The same look-ahead as in the glossary: page 1 + 11 = entry 12.
             ListView.Page = 1;
             std::strcpy(ReplayTable[12].Title, "Scene");
         },
         page(2)},
        {"14 stops at page 13", 14, 0,
         [] {
             ListView.Page = 13;
             // Titles everywhere leave the page limit as the sole reason to stop at 13.
             for (auto& e : ReplayTable) std::strcpy(e.Title, "S");
         },
         page(13)},
        {"15 pages on", 15, 0, atPage(2), page(3)},
        {"15 stops at page 3", 15, 0, atPage(3), page(3)},
        {"16 replays the row's voice", 16, 7,
         [] {
             // The button's parameter, 7, is the ring entry. It must be of the voice type; the
             // next two cases give a text entry and an index outside the ring, and both leave the
             // replayed entry at 0xFFFF.
             BacklogRing.Entry(7).Type = BacklogVoice;
             std::strcpy(BacklogRing.Entry(7).Text, "aoi001");
         },
         [] { EXPECT_EQ(BacklogView.ReplayingEntry, 7); }},
        {"16 on a text row does nothing", 16, 7, [] { BacklogRing.Entry(7).Type = BacklogText; },
         [] { EXPECT_EQ(BacklogView.ReplayingEntry, 0xFFFF); }},
        {"16 with a row outside the ring does nothing", 16, 5000, none,
         [] { EXPECT_EQ(BacklogView.ReplayingEntry, 0xFFFF); }},
        {"18 shows save page 1 again", 18, 0,
         [] {
             // Both values are set to what the click must change, so page 0 and the rebuild cannot
             // pass by accident.
             ListView.Page = 5;
             ThumbnailAtlas.Rebuilding = 0;
         },
         [] {
             // Pages are stored from zero: button 18 gives 0 and button 30 gives 12, which is
             // shown as page 13.
             EXPECT_EQ(ListView.Page, 0);
             EXPECT_EQ(SharedLoad(AnimationTimers.Screen), 125);
             EXPECT_EQ(ThumbnailAtlas.Rebuilding, 1) << "the page's thumbnails are rebuilt";
         }},
        {"30 shows save page 13", 30, 0, none, page(12)},
        {"44 shows load page 13", 44, 0, none,
         [] {
             EXPECT_EQ(ListView.Page, 12);
             EXPECT_EQ(SharedLoad(AnimationTimers.Screen), 125);
         }},
        {"49 shows gallery page 4", 49, 0, none,
         [] {
             EXPECT_EQ(ListView.Page, 3);
             EXPECT_EQ(SharedLoad(AnimationTimers.Screen), 100);
         }},
        {"52 opens the glossary", 52, 0, none, pushed(ScreenGlossary)},
        {"53 turns the save screen into the load screen", 53, 0,
         [] {
             Stack({0, ScreenSave});
         },
         [] {
             // The swap is arranged like a screen closing onto another: entry 1 becomes the load
             // screen, and the old save screen is copied to index 2 and stays the shown one until
             // the change is committed. Top 1 against shown 2 therefore means a change under way.
             EXPECT_EQ(ScreenStack.TopIndex, 1);
             EXPECT_EQ(ScreenStack.Modes[1], ScreenLoad);
             EXPECT_EQ(ScreenStack.ShownIndex, 2);
             EXPECT_EQ(ScreenStack.Modes[2], ScreenSave);
         }},
        {"54 turns the load screen into the save screen", 54, 0,
         [] {
             Stack({0, ScreenLoad});
         },
         [] {
             EXPECT_EQ(ScreenStack.Modes[1], ScreenSave);
             EXPECT_EQ(ScreenStack.ShownIndex, 2);
             EXPECT_EQ(ScreenStack.Modes[2], ScreenLoad);
         }},
        {"54 refused without saving", 54, 0,
         [] {
             Stack({0, ScreenLoad});
             // The refusal must come before any write to the stack, so both the entry and the
             // shown index are checked.
             SaveAllowed = 0;
         },
         [] {
             EXPECT_EQ(ScreenStack.Modes[1], ScreenLoad);
             EXPECT_EQ(ScreenStack.ShownIndex, 1);
         }},
        {"53 at the top of a full stack writes nothing past it", 53, 0,
         [] {
             // Ten kinds fill indices 0 to 9. The swap would need index 10 for the leaving screen,
             // so it has to be refused as a whole, with the top entry left as it was.
             Stack({0, 1, 2, 3, 4, 5, 6, 3, 5, ScreenSave});
         },
         [] {
             EXPECT_EQ(ScreenStack.TopIndex, 9);
             EXPECT_EQ(ScreenStack.ShownIndex, 9);
             EXPECT_EQ(ScreenStack.Modes[9], ScreenSave);
         }},
        {"54 at the top of a full stack writes nothing past it", 54, 0,
         [] {
             Stack({0, 1, 2, 3, 4, 5, 6, 3, 5, ScreenLoad});
         },
         [] {
             EXPECT_EQ(ScreenStack.ShownIndex, 9);
             EXPECT_EQ(ScreenStack.Modes[9], ScreenLoad);
         }},
        {"55 asks the return-to-title question", 55, 0, none,
         [=] {
             pushed(ScreenConfirm)();
             EXPECT_EQ(ConfirmTable.Selected, ConfirmActionTitle);
         }},
        {"55 on a full stack asks nothing", 55, 0,
         [] {
             Stack({0, 1, 2, 3, 4, 5, 6, 3, 5, 2});
         },
         [] {
             // The push fails at index 9, and the selected question must then stay the quit
             // question, since a changed selection without its screen would mislead the next
             // confirmation.
             EXPECT_EQ(ScreenStack.TopIndex, 9);
             EXPECT_EQ(ConfirmTable.Selected, ConfirmActionQuit);
         }},
        {"56 goes full screen, 57 back to the window", 56, 0, none,
         [] {
             // The first click has already run when this check starts. Mode 0 is full screen and 1
             // the window, and the second button needs its own Hover because it is a different
             // entry.
             EXPECT_EQ(Settings.ScreenMode, 0);
             Hover(57);
             DoButtonAction();
             EXPECT_EQ(Settings.ScreenMode, 1);
         }},
        {"58 steps the music volume toward the mouse", 58, 0, [] { MouseState.X = 300 + 80; },
         [] { EXPECT_EQ(Settings.BGMVol, 54); }},
        {"59 steps the effect volume down", 59, 0, [] { MouseState.X = 300 + 10; },
         [] { EXPECT_EQ(Settings.SEVol, 46); }},
        {"60 without width never steps", 60, 0, [] { MouseState.X = 700; },
         [] { EXPECT_EQ(Settings.VoiceVol, 50); }},
        {"61 within four points stays", 61, 0,
         [] {
             // The mouse is at 34 and the value at 30. A difference of exactly 4 is still too
             // small for a step; it takes 5 or more.
             Settings.AutoSpeed = 30;
             MouseState.X = 300 + 34;
         },
         [] { EXPECT_EQ(Settings.AutoSpeed, 30); }},
        {"62 stops at 100", 62, 0,
         [] {
             // The step is cut at the end of the range: 98 + 4 would be 102, so 2 is added and the
             // value ends at 100.
             Settings.TextSpeed = 98;
             MouseState.X = 300 + 150;
         },
         [] { EXPECT_EQ(Settings.TextSpeed, 100); }},
        {"65 switches character 0's voice on", 65, 0, none,
         [] {
             // 0 in the switch variable means on and -1 off. The neighbour's 5 shows that only
             // this character's variable was written.
             EXPECT_EQ(VariableTable[100], 0);
             EXPECT_EQ(VariableTable[101], 5);
         }},
        {"66 switches it off", 66, 0, none, [] { EXPECT_EQ(VariableTable[100], -1); }},
        {"81 switches character 8's voice on", 81, 0, none,
         [] { EXPECT_EQ(VariableTable[108], 0); }},
        {"82 switches it off", 82, 0, none, [] { EXPECT_EQ(VariableTable[108], -1); }},
        {"70 with a switch outside the variables writes nothing", 70, 0,
         [] { VoiceSwitchTable[2] = 5000; }, [] { EXPECT_EQ(VariableTable[102], 5); }},
        {"84 plays the selected track and always restarts it", 84, 0,
         [] {
             // The chosen track is already both requested and playing, the situation in which a
             // plain request would change nothing.
             ListView.SelectedRow = 1;
             BgmState.requestedTrack = MusicTrackTable[1].Bgm;
             BgmState.playingTrack = MusicTrackTable[1].Bgm;
         },
         [] {
             const MusicTrack& track = MusicTrackTable[1];
             EXPECT_EQ(BgmState.requestedTrack, track.Bgm);
             // The playing track is set to the bitwise complement of the requested one. The two
             // can then never be equal, whatever the track number, and that mismatch forces the
             // restart.
             EXPECT_EQ(BgmState.playingTrack, BYTE(~track.Bgm));
             EXPECT_EQ(BgmState.kind, track.Kind);
             // Integer division: a tempo of 120 would give 50. A track's tempo must therefore not
             // be 0.
             EXPECT_EQ(BgmState.beatPeriod, 6000 / track.Tempo);
         }},
        {"84 past the last track does nothing", 84, 0,
         [] { ListView.SelectedRow = MusicTrackCount; },
         [] { EXPECT_EQ(BgmState.requestedTrack, 0); }},
        {"85 stops the music", 85, 0,
         [] {
             BgmState.requestedTrack = 4;
             Scene.Choice.Selection = 3;
         },
         [] {
             EXPECT_EQ(BgmState.requestedTrack, 0);
             EXPECT_EQ(Scene.Choice.Selection, 0);
         }},
        {"86 on the title question returns to the title", 86, 0,
         [] {
             Stack({0, ScreenConfirm});
             ConfirmTable.Selected = ConfirmActionTitle;
             ReplayState.Active = 1;
         },
         [] {
             // The answer also ends a running replay and returns to the bottom of the stack with
             // the change already committed, so the game screen is shown without a further pass.
             EXPECT_EQ(ReplayState.Active, 0);
             EXPECT_EQ(ScreenStack.TopIndex, 0);
             EXPECT_EQ(ShownScreenKind(), ScreenGame);
         }},
        {"86 on a prompt of another action runs its opcode next", 86, 0,
         [] {
             Stack({0, ScreenConfirm});
             // Action 7 stands for a prompt that is neither the title nor the quit question. The
             // wait state and position start at values the action must change: it puts the opcode
             // at the start of the buffer, rewinds to 0 and ends the wait, so the opcode is what
             // the script runs next.
             ConfirmTable.Selected = 1;
             ConfirmTable.Prompts[1].Action = 7;
             ConfirmTable.Prompts[1].Opcode = 0x42;
             Script.WaitState = WaitClick;
             Script.Position = 1;
         },
         [] {
             EXPECT_EQ(Script.Buffer[0], 0x42);
             EXPECT_EQ(Script.Position, 0);
             EXPECT_EQ(Script.WaitState, WaitNone);
             // The prompt table is shared with the later cases, so its first values are put back
             // here.
             ConfirmTable.Prompts[1].Action = ConfirmActionTitle;
             ConfirmTable.Prompts[1].Opcode = 0xFF;
         }},
        {"87 on the quit question re-arms it", 87, 0,
         [] {
             Stack({0, ScreenConfirm});
             ConfirmTable.Selected = ConfirmActionQuit;
         },
         [] {
             // QuitConfirm at 1 makes the next close request ask again; after a \"no\" it has to
             // be set, or that request would go unasked.
             EXPECT_EQ(QuitConfirm, 1);
             EXPECT_EQ(ScreenStack.TopIndex, 0);
         }},
        {"87 on the title question only closes it", 87, 0,
         [] {
             Stack({0, ScreenConfirm});
             ConfirmTable.Selected = ConfirmActionTitle;
         },
         [] {
             EXPECT_EQ(QuitConfirm, 0);
             EXPECT_EQ(ScreenStack.TopIndex, 0);
         }},
        {"88 restores the defaults", 88, 0,
         [] {
             // The screen mode is set beforehand to show that the defaults leave it alone, as they
             // do AlwaysTCM; both are checked below.
             Settings.ScreenMode = 1;
             Settings.AutoSpeed = Settings.TextSpeed = 3;
         },
         [] {
             EXPECT_EQ(Settings.AutoSpeed, 25);
             EXPECT_EQ(Settings.TextSpeed, 48);
             EXPECT_EQ(Settings.MovieVol, 75);
             EXPECT_EQ(Settings.BGMVol, 75);
             EXPECT_EQ(Settings.SEVol, 75);
             EXPECT_EQ(Settings.VoiceVol, 75);
             EXPECT_EQ(Settings.ScreenMode, 1);
             EXPECT_EQ(Settings.AlwaysTCM, 1);
             for (int c = 0; c < 9; ++c) EXPECT_EQ(VariableTable[100 + c], 0) << c;
             EXPECT_EQ(VariableTable[109], 5) << "character 9 has no switch on the screen";
         }},
        {"a click during a screen change does nothing", 3, 0,
         [] {
             // Top 1 against shown 0 is a change under way. Button 3 would push the configuration
             // screen, so the history still being on top shows that the click was dropped.
             ScreenStack.TopIndex = 1;
             ScreenStack.Modes[1] = ScreenBacklog;
         },
         [] { EXPECT_EQ(TopScreenKind(), ScreenBacklog); }},
    };
    for (const Case& c : cases) {
        // The globals are shared by the whole table, so each case starts from the fixture's state
        // and not from what the previous one left.
        SetUp();
        SCOPED_TRACE(c.What);
        c.Setup();
        Hover(c.Id, c.Param);
        DoButtonAction();
        c.Check();
    }
}

// StepSlider returns the change to add, not the new value. At 2 with the mouse at -3 the distance
// is 5, so it steps down, but the -4 is cut to -2 to stop at 0. At 50 the mouse positions 46 and
// 54 are exactly 4 away and give 0, while 45 and 55 give the full step.
TEST_F(ButtonActionTest, StepSliderMovesByFourTowardTheMouse) {
    struct Case {
        int Value, P, Want;
    };
    const Case cases[] = {
        {2, -3, -2}, {2, 0, 0},    {98, 103, 2}, {98, 100, 0}, {50, 46, 0},
        {50, 54, 0}, {50, 45, -4}, {50, 55, 4},  {0, -50, 0},  {100, 150, 0},
    };
    for (const Case& c : cases) {
        MouseState.X = 300 + c.P; // slider 58: draw x 300, 100 pixels wide
        EXPECT_EQ(StepSlider(58, c.Value), c.Want) << c.Value << " at " << c.P;
    }
    MouseState.X = 700;
    EXPECT_EQ(StepSlider(60, 50), 0) << "a slider without width";
}

// DragSlider returns the new value and keeps the grab in MouseState.SliderDrag. With the knob at
// 50 a press at 47 or 53 takes hold, while 46 or 54 returns 50 and does not. Once held, the
// distance no longer matters and the mouse position is cut to 0 to 100, so -20 gives 0 and 130
// gives 100.
TEST_F(ButtonActionTest, DragSliderGrabsOnlyNearTheKnob) {
    struct Case {
        int Grabbed, P, Want, WantGrabbed;
    };
    const Case cases[] = {
        {0, 53, 53, 1}, {0, 47, 47, 1}, {0, 54, 50, 0},   {0, 46, 50, 0},
        {1, 10, 10, 1}, {1, -20, 0, 1}, {1, 130, 100, 1},
    };
    for (const Case& c : cases) {
        // The call changes the grab flag itself, so it is set anew for each case.
        MouseState.SliderDrag = c.Grabbed;
        MouseState.X = 300 + c.P;
        EXPECT_EQ(DragSlider(58, 50), c.Want) << c.P;
        EXPECT_EQ(MouseState.SliderDrag, c.WantGrabbed) << c.P;
    }
    MouseState.SliderDrag = 1;
    EXPECT_EQ(DragSlider(60, 50), 50) << "a slider without width keeps its value";
}

// The configuration screen with slider 59: pressed on its knob, the value
// follows the mouse frame by frame until the release.
TEST_F(ButtonActionTest, AHeldSliderFollowsTheMouseAndTheReleaseStepsIt) {
    ASSERT_EQ(PushScreen(ScreenConfig), 1);
    // PushScreen only changes the top of the stack; the commit makes the screen the shown one, so
    // that its buttons can then slide in and become active.
    CommitScreenChange();
    OpenFully();
    ASSERT_EQ(ButtonsActive, 1);
    Settings.SEVol = 50;
    // Slider 59 starts at y 120 + 40 = 160 and is 16 high, so y 165 is on it. The offset of 51 is
    // one point from the knob at 50, close enough to grab.
    MouseMove(300 + 51, 165);
    Pass(0);
    ASSERT_NE(ButtonTable.Hovered, ButtonNone);
    ASSERT_EQ(ButtonTable.Entries[ButtonTable.Hovered].DefId, 59);
    MouseButton(true, SDL_BUTTON_LEFT, 351, 165);
    Pass(1);
    EXPECT_EQ(Settings.SEVol, 51);
    EXPECT_EQ(MouseState.SliderDrag, 1);
    MouseMove(300 + 80, 300); // far off the slider: the grabbed knob follows
    Pass(1);
    EXPECT_EQ(Settings.SEVol, 80);
    MouseButton(false, SDL_BUTTON_LEFT, 380, 300);
    Pass(0);
    // The release is a click on the slider: the value is at the mouse, so
    // the step adds nothing.
    EXPECT_EQ(Settings.SEVol, 80);
    EXPECT_EQ(MouseState.SliderDrag, 0);
    // Pressed away from the knob: no grab, the release steps by 4.
    MouseMove(300 + 20, 165);
    Pass(0);
    // The knob is at 80 and the mouse at 20, so the press takes no hold and the value waits for
    // the release, which steps it by 4 to 76.
    MouseButton(true, SDL_BUTTON_LEFT, 320, 165);
    Pass(1);
    EXPECT_EQ(Settings.SEVol, 80);
    MouseButton(false, SDL_BUTTON_LEFT, 320, 165);
    Pass(0);
    EXPECT_EQ(Settings.SEVol, 76);
}

// Clicks in a row on a resting pointer: each release hovers the button under
// the pointer again, so every click acts without the mouse being moved.
TEST_F(ButtonActionTest, ThreeClicksOnASliderStepItThreeTimes) {
    ASSERT_EQ(PushScreen(ScreenConfig), 1);
    CommitScreenChange();
    OpenFully();
    Settings.SEVol = 50;
    MouseMove(300 + 20, 165); // left of the knob: each click steps by 4
    Pass(0);
    for (int click = 1; click <= 3; ++click) {
        Click(320, 165);
        Pass(1);
        // The values run 46, 42, 38; the mouse at 20 stays more than 4 points away throughout, so
        // no click falls short of a full step.
        EXPECT_EQ(Settings.SEVol, 50 - 4 * click) << "click " << click;
    }
}

// The defaults, then leaving the configuration screen: the six settings
// reach the registry file.
TEST_F(ButtonActionTest, TheDefaultsReachTheRegistryFileWhenTheScreenCloses) {
    ASSERT_EQ(PushScreen(ScreenConfig), 1);
    CommitScreenChange();
    OpenFully();
    // 7 is not the default, so the 48 seen after the click must come from button 88.
    Settings.TextSpeed = 7;
    MouseMove(650, 410);
    Pass(0);
    Click(650, 410);
    Pass(0);
    EXPECT_EQ(Settings.TextSpeed, 48);
    RightClick(400, 300); // back to the game screen
    Pass(1);
    Ticks(60); // the screen's closing
    Pass(2);
    // The file is read only once the game screen is back, because the settings are written when
    // the configuration screen closes and not at the click.
    ASSERT_EQ(ShownScreenKind(), ScreenGame);
    std::ifstream in(Root + "/registry.reg");
    std::stringstream text;
    text << in.rdbuf();
    // The file holds the values in hexadecimal: 30 is 48, 19 is 25 and 4b is 75.
    EXPECT_NE(text.str().find("\"TextSpeed\"=dword:00000030"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("\"AutoSpeed\"=dword:00000019"), std::string::npos);
    EXPECT_NE(text.str().find("\"VoiceVol\"=dword:0000004b"), std::string::npos);
}

// The quit question answered with the mouse: "no" keeps the game and asks
// again at the next close request; "yes" ends the program through the close.
TEST_F(ButtonActionTest, TheQuitQuestionsAnswersActThroughTheClosePath) {
    // With QuitConfirm at 1 the close request opens the question instead of closing the window,
    // and the flag drops to 0 while the question is open.
    QuitConfirm = 1;
    CloseButton();
    Pass(4);
    ASSERT_EQ(ShownScreenKind(), ScreenConfirm);
    ASSERT_EQ(QuitConfirm, 0);
    MouseMove(500, 310);
    Pass(0);
    Click(500, 310);
    Pass(4);
    // The question closes in its 50 ticks, then the game screen is back.
    Ticks(60);
    Pass(4);
    EXPECT_EQ(ShownScreenKind(), ScreenGame);
    EXPECT_EQ(QuitConfirm, 1);
    // The window must have survived the \"no\", since the second half sends another close request
    // to it.
    ASSERT_NE(MainWindow, nullptr);

    CloseButton();
    Pass(4);
    ASSERT_EQ(ShownScreenKind(), ScreenConfirm);
    MouseMove(240, 310);
    Pass(0);
    Click(240, 310);
    Pass(0);
    EXPECT_FALSE(IsWindow(MainWindow)) << "the yes answer closed the window";
    // The test has destroyed the window the fixture works with, so one is opened again before it
    // ends.
    EXPECT_EQ(ReopenWindow(), 0);
}

// One line is 64 units of wheel delta, positive towards older entries. Smaller deltas are kept in
// WheelRemainder until they fill a line, so 32 and 32 move once and 192 moves three lines. A view
// never rests on a voice entry: going back from 40 with a voice at 39 ends at 38.
TEST_F(ButtonActionTest, TheHistoryScrollStaysInsideTheHistory) {
    struct Case {
        const char* What;
        int Last;
        int View;
        std::vector<int> Voices; // ring entries that are voices
        std::vector<int> Deltas;
        int WantView;
    };
    const Case cases[] = {
        {"line back at the oldest view stays", 50, 20, {}, {64}, 20},
        {"line on at the last entry stays", 50, 50, {}, {-64}, 50},
        {"line back", 50, 40, {}, {64}, 39},
        {"a voice in the way is stepped over", 50, 40, {39}, {64}, 38},
        {"a voice stepped over going forward", 50, 40, {41}, {-64}, 42},
        {"half notches add up", 50, 40, {}, {32, 32}, 39},
        {"three lines at once", 50, 40, {}, {192}, 37},
        {"a short history stays at its last entry", 3, 3, {}, {64}, 3},
    };
    for (const Case& c : cases) {
        SetUp();
        BacklogRing.Last = c.Last;
        BacklogRing.View = c.View;
        // History entries count from 1. They are first made text, and the listed ones are then
        // turned into voices.
        for (int i = 1; i <= c.Last; ++i) BacklogRing.Entry(i).Type = BacklogText;
        for (int v : c.Voices) BacklogRing.Entry(v).Type = BacklogVoice;
        for (int d : c.Deltas) {
            // The first notch comes on the game screen and opens the history as well as scrolling
            // it. Later notches must find that screen shown, or they would fall into an unfinished
            // screen change.
            ScrollBacklog(d);
            // The history screen opens before the next notch.
            if (!ScreenStackSteady()) CommitScreenChange();
        }
        EXPECT_EQ(BacklogRing.View, c.WantView) << c.What;
        EXPECT_EQ(TopScreenKind(), ScreenBacklog) << c.What;
        EXPECT_EQ(ScreenStack.TopIndex, 1) << c.What << ": opened once";
        EXPECT_EQ(ShownScreenKind(), ScreenBacklog) << c.What;
    }

    // Histories of one to three entries, voices among them, under many wheel
    // notches either way: the view never leaves the history (nor reads
    // before its start, which the sanitizer build would catch).
    for (int last = 1; last <= 3; ++last) {
        // Each bit of the counter marks one entry as a voice, so all mixtures are tried: with
        // three entries, 5 makes entries 1 and 3 voices and leaves 2 as text.
        for (int voices = 0; voices < (1 << last); ++voices) {
            SetUp();
            BacklogRing.Last = last;
            BacklogRing.View = last;
            for (int i = 1; i <= last; ++i)
                BacklogRing.Entry(i).Type = (voices >> (i - 1)) & 1 ? BacklogVoice : BacklogText;
            // The list mixes ordinary notches, single units and the ends of the 16-bit range. Five
            // rounds let the remainder and the view of one call carry over into the next.
            const int deltas[] = {120, 120, 64, -32000, 32000, -120, 1, -1, 32767, -32768};
            for (int round = 0; round < 5; ++round) {
                for (int d : deltas) {
                    ScrollBacklog(d);
                    if (!ScreenStackSteady()) CommitScreenChange();
                    ASSERT_GE(BacklogRing.View, 1) << last << "/" << voices << " delta " << d;
                    ASSERT_LE(BacklogRing.View, last) << last << "/" << voices << " delta " << d;
                    // Whole lines are taken out of the remainder, so less than 64 may be left in
                    // either direction: 120 is one line and 56 over.
                    ASSERT_GT(WheelRemainder, -64);
                    ASSERT_LT(WheelRemainder, 64);
                }
            }
        }
    }
}

TEST_F(ButtonActionTest, TheWheelOpensTheHistoryOnlyOverShownText) {
    // Sends a wheel event through the SDL queue, so the window's own event handling decides what
    // the notch means on the shown screen. Positive notches turn back, negative ones on.
    auto wheel = [this](int notches) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = WindowId();
        e.wheel.y = notches;
        Push(e);
        Pass(0);
    };
    // No history: the history screen opens without scrolling.
    ASSERT_EQ(BacklogRing.Last, 0);
    wheel(1);
    ASSERT_EQ(BacklogRing.Last, 0);
    EXPECT_EQ(TopScreenKind(), ScreenBacklog);
    // With an empty history there is nothing to scroll to, so the view keeps its 0 although the
    // screen opens.
    EXPECT_EQ(BacklogRing.View, 0);

    SetUp();
    Scene.Display.MessageTextShown = 0;
    wheel(1);
    EXPECT_EQ(ScreenStack.TopIndex, 0) << "message text hidden: nothing";

    // On the replay list the wheel pages while titles follow.
    SetUp();
    ASSERT_EQ(PushScreen(ScreenReplay), 1);
    CommitScreenChange();
    // From page 0 the look-ahead reaches entry 11, which has a title, so the first notch pages on.
    // From page 1 it reaches entry 12, which is empty, and the second notch is refused.
    std::strcpy(ReplayTable[11].Title, "Scene");
    wheel(-1);
    EXPECT_EQ(ListView.Page, 1);
    wheel(-1);
    EXPECT_EQ(ListView.Page, 1) << "no title twelve rows down";
    wheel(1);
    EXPECT_EQ(ListView.Page, 0);
}

// ActivateSaveSlot takes the slot from Scene.Choice.Selection and returns 1 if it used the click.
// Slots 0 and 66 are out of range and the game screen has no slots, so those give 0. On the save
// screen slots 9 and 10 place the comment box low, while 3 and 11 do not.
TEST_F(ButtonActionTest, ASlotClickOpensTheCommentOrTheLoad) {
    struct Case {
        int Screen;
        int Slot;
        int WantUsed;
        int WantComment;
        int WantBoxLow;
    };
    const Case cases[] = {
        {ScreenSave, 3, 1, 1, 0},  {ScreenSave, 9, 1, 1, 1}, {ScreenSave, 10, 1, 1, 1},
        {ScreenSave, 11, 1, 1, 0}, {ScreenSave, 0, 0, 0, 0}, {ScreenSave, 66, 0, 0, 0},
        {ScreenLoad, 64, 1, 0, 0}, {ScreenGame, 4, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        if (c.Screen != ScreenGame) {
            ASSERT_EQ(PushScreen(c.Screen), 1);
            CommitScreenChange();
        }
        CommentInput.BoxLow = 0;
        // The cases include slots 0 and 66 on purpose; this keeps the test itself from writing a
        // title outside the valid slots.
        if (c.Slot >= 1 && c.Slot <= SaveSlotCount)
            std::strcpy(SaveSlotTable[c.Slot].Title, "Before the hill");
        Scene.Choice.Selection = c.Slot;
        EXPECT_EQ(ActivateSaveSlot(), c.WantUsed) << c.Slot;
        EXPECT_EQ(CommentInput.Active, c.WantComment) << c.Slot;
        if (c.WantComment) {
            EXPECT_EQ(CommentInput.Slot, c.Slot);
            // Typing starts from the slot's existing title, so an old comment is edited and not
            // lost.
            EXPECT_STREQ(CommentInput.Text, "Before the hill");
            EXPECT_EQ(CommentInput.BoxLow, c.WantBoxLow) << c.Slot;
        }
        CommentInput.Active = 0;
    }
}

// A click on a saved slot of the load screen brings that game back; a click
// on a slot of the save screen opens its comment with the input method on.
TEST_F(ButtonActionTest, ASlotClickLoadsTheGameOrTypesItsComment) {
    // The game runs a script of the game folder, as a saved game must.
    const std::string game = "SetVar 1, 1\nWaitClick\nWaitClick\n";
    std::string error;
    // The same text is written as a script file and installed in memory, so a position saved from
    // the running copy fits the file that loading reads. The script name set below must match the
    // file's name.
    ASSERT_EQ(AssembleScriptFile(game, Root + "/SCRIPT/Game.bin", 0, &error), 1) << error;
    Install(game);
    std::strcpy(Script.ScriptName, "Game");
    Script.WaitState = WaitNone;
    ASSERT_TRUE(PassUntil(WaitClick));
    // 11 goes into the save and 99 replaces it afterwards, so finding 11 again proves that the
    // variables came from the file.
    VariableTable[5] = 11;
    ASSERT_EQ(WriteSaveFile(4), 1);
    VariableTable[5] = 99;
    ASSERT_EQ(PushScreen(ScreenLoad), 1);
    CommitScreenChange();
    ASSERT_EQ(SaveSlotTable[4].Exists, 1);
    Scene.Choice.Selection = 4;
    // The load's crossfades run on the real tick.
    TickTimerId = timeSetEvent(10, 1, TickTimerCallback, 0, TIME_PERIODIC);
    // timeSetEvent returns 0 on failure. This has to be caught here, because the fades inside the
    // following call depend on ticks that nothing else supplies during it.
    ASSERT_NE(TickTimerId, 0u);
    EXPECT_EQ(ActivateSaveSlot(), 1);
    StopTickTimer();
    EXPECT_EQ(VariableTable[5], 11);
    EXPECT_EQ(ShownScreenKind(), ScreenGame) << "the loaded game is shown";

    SetUp();
    ASSERT_EQ(PushScreen(ScreenSave), 1);
    CommitScreenChange();
    // The input method starts switched off, so the 1 checked below must come from opening the
    // comment.
    SetImeEnabled(0);
    Scene.Choice.Selection = 4;
    EXPECT_EQ(ActivateSaveSlot(), 1);
    EXPECT_EQ(CommentInput.Active, 1);
    EXPECT_EQ(ImeEnabled, 1);
    CommentInput.Active = 0;
    SetImeEnabled(0);
    // The save file would otherwise stay in the folder and make slot 4 look used to a later test.
    std::remove((Root + "/SAVE/Save04.dat").c_str());
}

// The replay list's start: a locked or unselected scene does nothing; an
// unlocked one runs its script from its label over the game screen and
// remembers where to come back to.
TEST_F(ButtonActionTest, AReplayStartsOnlyForAnUnlockedSelectedScene) {
    std::string error;
    ASSERT_EQ(AssembleScriptFile("SetVar 3, 1\nreplaystart:\nSetVar 3, 2\nWaitClick\n",
                                 Root + "/SCRIPT/Memory.bin", 0, &error),
              1)
        << error;
    // The scene sits in entry 2 but is chosen as row 3: the selection counts from 1, so that 0 can
    // mean that nothing is selected.
    std::strcpy(ReplayTable[2].Title, "Memory");
    std::strcpy(ReplayTable[2].ScriptName, "Memory");
    std::strcpy(ReplayTable[2].Label, "replaystart");
    ReplayTable[2].UnlockFlag = 30;
    ASSERT_EQ(PushScreen(ScreenReplay), 1);
    CommitScreenChange();

    // 0 fails because nothing is selected, and 3 names the scene but fails on its unlock flag.
    const int selections[] = {0, 3};
    for (int selected : selections) {
        ListView.SelectedRow = selected;
        Hover(83);
        DoButtonAction();
        EXPECT_EQ(ReplayState.Active, 0) << "selection " << selected << ", flag 30 not set";
        EXPECT_EQ(TopScreenKind(), ScreenReplay);
    }

    FlagTable[30] = 1;
    VariableTable[3] = 0;
    // As after the script's own opening of the list: the script is not waiting.
    Script.WaitState = WaitNone;
    // This name is what the replay must remember as the script to return to, and it must be stored
    // before \"Memory\" replaces it.
    std::strcpy(Script.ScriptName, "Title");
    ListView.SelectedRow = 3;
    Hover(83);
    DoButtonAction();
    EXPECT_EQ(ReplayState.Active, 1);
    EXPECT_STREQ(ReplayState.ReturnScript, "Title");
    // The replay runs on a second game screen above the list: game at 0, replay list at 1, game at
    // 2. The list stays underneath for the way back.
    EXPECT_EQ(ScreenStack.TopIndex, 2);
    EXPECT_EQ(ShownScreenKind(), ScreenGame) << "committed at once";
    EXPECT_STREQ(Script.ScriptName, "Memory");
    ASSERT_TRUE(PassUntil(WaitClick));
    EXPECT_EQ(VariableTable[3], 2) << "the scene ran from its label";
    ReplayState.Active = 0;
}

} // namespace
