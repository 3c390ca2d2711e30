// The tick, the wait-state machine, the device results, the loop's sleeps
// and its quit handling.
#include "tests/shell/driver_state.h"

#include "platform/win32.h"
#include "script/variables.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The records the driver reads are globals shared by the whole test program, so they are put back
// both before and after each test. The reset also frees the installed script and clears its
// pointer, so a second reset in a row frees null, which does nothing.
class ShellDriverTest : public ::testing::Test {
protected:
    void SetUp() override { ResetDriverState(); }
    void TearDown() override { ResetDriverState(); }
};

// One start value goes into every countdown, so a single expected number covers them all and a
// timer the tick forgets shows up at once. The inactive row also expects TickCount to stand still:
// ten ticks leave it at 0.
TEST_F(ShellDriverTest, TickRunsTheCountdownsDownOnlyWhileActive) {
    struct Case {
        const char* What;
        int Active;
        int Start;          // every countdown starts here
        // The wave count is unsigned, so it can't take the -4 of the negative row. It starts at 0
        // there and has to stay 0; a decrement without a check would wrap it to 65535.
        std::uint16_t Wave; // the 16-bit wave count
        int Ticks;
        int Expected;
        std::uint16_t ExpectedWave;
        int ExpectedTickCount;
    };
    const Case cases[] = {
        {"active", 1, 5, 5, 3, 2, 2, 3},
        {"stops at zero", 1, 2, 1, 5, 0, 0, 5},
        {"negative stays", 1, -4, 0, 2, -4, 0, 2},
        {"inactive: nothing moves", 0, 5, 5, 10, 5, 5, 0},
    };
    for (const Case& c : cases) {
        ResetDriverState();
        // Set after the reset, which turns AppActive back on.
        AppActive = c.Active;
        Transition.Remaining = MessageRun.RevealRemaining = BgmState.fadeRemaining = c.Start;
        AnimationTimers = AnimationCountdowns{c.Start, c.Start, c.Start, c.Start};
        Scene.Wave.Remaining = c.Wave;
        for (int i = 0; i < c.Ticks; ++i) OnTimerTick();
        EXPECT_EQ(c.ExpectedTickCount, TickCount) << c.What;
        for (int value : {Transition.Remaining, MessageRun.RevealRemaining, BgmState.fadeRemaining,
                          AnimationTimers.Screen, AnimationTimers.Overlay,
                          AnimationTimers.ButtonBar, AnimationTimers.GlossaryPanel})
            EXPECT_EQ(c.Expected, value) << c.What;
        EXPECT_EQ(c.ExpectedWave, Scene.Wave.Remaining) << c.What;
    }
}

// The busy rows run 5 ticks against another countdown of 3. Ticks 1 to 3 bring that one to zero,
// and only ticks 4 and 5 lower the limit, so 10 ends at 8. The tick on which the other countdown
// reaches zero is therefore not charged to the player.
TEST_F(ShellDriverTest, ChoiceTimeLimitRunsOnlyWhileNothingElseAnimates) {
    struct Case {
        const char* What;
        int TextShown, ImageShown;
        // -1 stands for no limit and must not move, even over 50 ticks. 0 is a limit that has run
        // out and must not slip below zero, where it would read as no limit.
        int Limit;
        std::function<void()> Busy; // makes one other countdown run
        int Ticks;
        int Expected;
    };
    const Case cases[] = {
        {"text choice", 1, 0, 10, [] {}, 4, 6},
        {"image choice", 0, 1, 10, [] {}, 4, 6},
        {"no choice shown", 0, 0, 10, [] {}, 4, 10},
        {"none", 1, 0, -1, [] {}, 50, -1},
        {"stops at zero", 1, 0, 2, [] {}, 5, 0},
        {"transition", 1, 0, 10, [] { Transition.Remaining = 3; }, 5, 8},
        {"reveal", 1, 0, 10, [] { MessageRun.RevealRemaining = 3; }, 5, 8},
        {"music fade", 1, 0, 10, [] { BgmState.fadeRemaining = 3; }, 5, 8},
        {"wave", 1, 0, 10, [] { Scene.Wave.Remaining = 3; }, 5, 8},
        {"screen", 1, 0, 10, [] { AnimationTimers.Screen = 3; }, 5, 8},
        {"button bar", 1, 0, 10, [] { AnimationTimers.ButtonBar = 3; }, 5, 8},
        {"glossary panel", 1, 0, 10, [] { AnimationTimers.GlossaryPanel = 3; }, 5, 8},
    };
    for (const Case& c : cases) {
        ResetDriverState();
        Scene.Choice.TextChoiceShown = c.TextShown;
        Scene.Choice.ImageChoiceShown = c.ImageShown;
        Scene.Choice.TimeLimit = c.Limit;
        c.Busy();
        for (int i = 0; i < c.Ticks; ++i) OnTimerTick();
        EXPECT_EQ(c.Expected, Scene.Choice.TimeLimit) << c.What;
    }
}

// Ticks and passes until the choice has timed out; the number of ticks.
int TicksUntilTimedOut(int limit, int opening, int most) {
    // The reset makes each call independent, so a test can call this twice. The state of the last
    // call is left in place for the caller to check.
    ResetDriverState();
    Scene.Choice.TextChoiceShown = 1;
    Scene.Choice.TimeLimit = limit;
    // While this runs the limit stands still, so opening ticks and limit ticks add up instead of
    // overlapping.
    AnimationTimers.Overlay = opening; // the plates open
    Script.WaitState = WaitClick;
    for (int tick = 1; tick <= most; ++tick) {
        // The tick comes before the pass, so the pass sees a limit that reached zero on the same
        // tick. In the opposite order the time-out would be noticed one tick late.
        OnTimerTick();
        StepWaitState();
        if (Script.WaitState == WaitNone) return tick;
    }
    // The bound was reached without a time-out, which is the expected result for a choice with no
    // limit.
    return -1;
}

TEST_F(ShellDriverTest, ATimedChoiceTimesOutAfterItsOpeningAndItsLimit) {
    // 50 opening ticks plus 300 limit ticks give 350. The three checks that follow read what the
    // time-out left behind: no selection and neither kind of choice shown.
    EXPECT_EQ(350, TicksUntilTimedOut(300, 50, 10000));
    EXPECT_EQ(0, Scene.Choice.Selection);
    EXPECT_EQ(0, Scene.Choice.TextChoiceShown);
    EXPECT_EQ(0, Scene.Choice.ImageChoiceShown);
    EXPECT_EQ(-1, TicksUntilTimedOut(-1, 50, 100000)) << "no limit, no time-out";
    EXPECT_EQ(WaitClick, Script.WaitState);
}

// Each row is one pass from a given wait state. The script position tells whether an instruction
// ran: a state that ends in this pass mostly leaves the next instruction to the following pass,
// while unknown codes such as 12 and -1 become running and execute one at once.
TEST_F(ShellDriverTest, EveryWaitStateLeavesAsItShould) {
    struct Case {
        const char* What;
        int State;
        std::function<void()> Setup;
        int ExpectedState;
        int Executed; // instructions run by the pass
        std::function<void()> Check;
    };
    auto none = [] {};
    const Case cases[] = {
        {"running on the game screen", WaitNone, none, WaitNone, 1, none},
        {"running during a movie", WaitNone, [] { MovieMode = 1; }, WaitNone, 0, none},
        {"running while a screen change is pending", WaitNone,
         [] {
             // Only the top index moves. The shown index is still 0, and that difference is what
             // makes a screen change pending.
             ScreenStack.TopIndex = 1;
             ScreenStack.Modes[1] = ScreenConfig;
         },
         WaitNone, 0, none},
        {"running under a system screen", WaitNone,
         [] {
             // Here both indices agree, so no change is pending. The script is held because the
             // screen shown is not the game screen.
             ScreenStack.ShownIndex = ScreenStack.TopIndex = 1;
             ScreenStack.Modes[1] = ScreenBacklog;
         },
         WaitNone, 0, none},
        {"12 becomes running", 12, none, WaitNone, 1, none},
        {"-1 becomes running", -1, none, WaitNone, 1, none},
        {"click, auto mode", WaitClick, [] { AutoMode = 1; }, WaitAutoVoice, 0, none},
        {"click, auto mode at a choice", WaitClick,
         [] {
             // A choice needs an answer from the player, so the pass switches auto mode off and
             // stays in the click wait instead of going on to the voice wait.
             AutoMode = 1;
             Scene.Choice.TextChoiceShown = 1;
         },
         WaitClick, 0, [] { EXPECT_EQ(0, AutoMode); }},
        {"click, auto mode at a text input", WaitClick,
         [] {
             AutoMode = 1;
             StringInput.Active = 1;
         },
         WaitClick, 0, [] { EXPECT_EQ(0, AutoMode); }},
        {"click, label search", WaitClick, [] { Script.LabelSearch = 1; }, WaitNone, 0, none},
        {"click, choice timed out", WaitClick,
         [] {
             // A selection is present as well, to show that the time-out wins over it: the
             // selection goes back to 0 and ClickWait is not raised.
             Scene.Choice.ImageChoiceShown = 1;
             Scene.Choice.Selection = 2;
             Scene.Choice.TimeLimit = 0;
         },
         WaitNone, 0,
         [] {
             EXPECT_EQ(0, Scene.Choice.Selection);
             EXPECT_EQ(0, Scene.Choice.ImageChoiceShown);
             EXPECT_EQ(0, Script.ClickWait);
         }},
        {"click, choice with a selection", WaitClick,
         [] {
             Scene.Choice.TextChoiceShown = 1;
             Scene.Choice.Selection = 2;
             // Needed because the reset leaves the limit at 0, which counts as run out once a
             // choice is shown. Without this line the row would time out instead of raising
             // ClickWait.
             Scene.Choice.TimeLimit = -1;
         },
         WaitClick, 0, [] { EXPECT_EQ(1, Script.ClickWait); }},
        {"click, choice without a selection", WaitClick,
         [] {
             Scene.Choice.TextChoiceShown = 1;
             Scene.Choice.TimeLimit = 5;
         },
         WaitClick, 0, [] { EXPECT_EQ(0, Script.ClickWait); }},
        {"click, text typed", WaitClick,
         [] {
             StringInput.Active = 1;
             std::strcpy(StringInput.Buffer, "abc");
         },
         WaitClick, 0, [] { EXPECT_EQ(1, Script.ClickWait); }},
        {"click, nothing typed yet", WaitClick, [] { StringInput.Active = 1; }, WaitClick, 0,
         [] { EXPECT_EQ(0, Script.ClickWait); }},
        {"timer, all run", WaitTimer, none, WaitNone, 0, none},
        {"timer, transition kind set", WaitTimer, [] { Transition.Kind = TransitionCrossfade; },
         WaitTimer, 0, none},
        {"timer, transition ticks left", WaitTimer, [] { Transition.Remaining = 1; }, WaitTimer, 0,
         none},
        {"timer, reveal left", WaitTimer, [] { MessageRun.RevealRemaining = 1; }, WaitTimer, 0,
         none},
        {"sound effect, none plays", WaitSoundEffect, none, WaitNone, 0, none},
        {"voice, none plays", WaitVoice, none, WaitNone, 0, none},
        {"movie, no player", WaitMovie, none, WaitNone, 0, none},
        {"tick, not yet", WaitTick,
         [] {
             TickCount = 99;
             Script.WaitTarget = 100;
         },
         WaitTick, 0, none},
        {"tick, reached", WaitTick,
         [] {
             // The target is inclusive: the wait ends on tick 100 itself, while the row before it
             // still waits at 99.
             TickCount = 100;
             Script.WaitTarget = 100;
         },
         WaitNone, 0, none},
        {"tick, signed", WaitTick,
         [] {
             TickCount = -5;
             Script.WaitTarget = -4;
         },
         WaitTick, 0, none},
        {"auto voice, none plays", WaitAutoVoice, [] { TickCount = 50; }, WaitAutoDelay, 0,
         [] { EXPECT_EQ(350, Script.WaitTarget); }},
        {"auto delay, auto mode off", WaitAutoDelay, none, WaitClick, 0, none},
        {"auto delay, not yet due", WaitAutoDelay,
         [] {
             // Without auto mode the pass would fall back to the click wait, as in the row above,
             // and the target would never be looked at.
             AutoMode = 1;
             Script.WaitTarget = 10;
         },
         WaitAutoDelay, 0, none},
        {"image map", WaitImageMap, none, WaitImageMap, 0, none},
    };
    for (const Case& c : cases) {
        // The order matters: the reset frees the script of the previous row and clears the
        // position, then a new script goes in, and Setup comes last so that it can override what
        // the lines before it set.
        ResetDriverState();
        InstallTwoInstructions();
        Script.WaitState = c.State;
        c.Setup();
        StepWaitState();
        EXPECT_EQ(c.ExpectedState, Script.WaitState) << c.What;
        // Two instructions are installed so that a pass running one too many shows: one leaves the
        // position at 7, two would leave it at 14.
        EXPECT_EQ(c.Executed * InstructionSize, Script.Position) << c.What;
        // The checks inside the lambda can't see the row's name, so the trace adds it to their
        // failure messages.
        SCOPED_TRACE(c.What);
        c.Check();
    }
}

TEST_F(ShellDriverTest, AutoModeWaitsFourTimesAutoSpeedLessThan400Ticks) {
    struct Case {
        int AutoSpeed;
        int Target; // from TickCount 1000
    };
    // The target is the tick count plus 400 less four times the speed. Speed 25 gives 1000 + 400 -
    // 100 = 1300. Speed 110 gives a delay of -40 and so the target 960, which has already passed:
    // the delay may be negative and is not cut to zero.
    const Case cases[] = {{25, 1300}, {100, 1000}, {110, 960}, {0, 1400}};
    for (const Case& c : cases) {
        ResetDriverState();
        Settings.AutoSpeed = c.AutoSpeed;
        TickCount = 1000;
        AutoMode = 1;
        Script.WaitState = WaitClick;
        // Two passes are needed: the first leaves the click wait for the voice wait, the second
        // finds no voice playing and sets the target.
        StepWaitState();
        EXPECT_EQ(WaitAutoVoice, Script.WaitState);
        StepWaitState();
        EXPECT_EQ(WaitAutoDelay, Script.WaitState);
        EXPECT_EQ(c.Target, Script.WaitTarget) << "AutoSpeed " << c.AutoSpeed;
        AutoMode = 0; // switched off while the delay runs: back to the page end
        StepWaitState();
        EXPECT_EQ(WaitClick, Script.WaitState);
    }
    // The sum saturates instead of wrapping. Here the delay is 400 + 400 = 800, far more than the
    // 10 ticks left below INT_MAX.
    EXPECT_EQ(INT_MAX, AutoDelayTarget(INT_MAX - 10, -100));
    // Four times this speed is itself too large for an int, so the product as well as the sum has
    // to be kept from overflowing.
    EXPECT_EQ(INT_MIN, AutoDelayTarget(INT_MIN + 5, INT_MAX));
    // At speed 100 the delay is 0 and the tick count comes back unchanged. Limiting the sum after
    // adding 400 and only then subtracting would give a smaller number.
    EXPECT_EQ(INT_MAX - 4, AutoDelayTarget(INT_MAX - 4, 100));
}

TEST_F(ShellDriverTest, DeviceNotResetIsResetFourTimesThenRebuilt) {
    const HRESULT notReset = static_cast<HRESULT>(0x88760869u);
    // The second round shows that a rebuild starts the count afresh: again four resets, then a
    // rebuild on the fifth failure.
    for (int round = 0; round < 2; ++round) {
        for (int pass = 1; pass <= 4; ++pass) {
            EXPECT_EQ(DeviceAction::Reset, DeviceTestAction(notReset)) << pass;
            EXPECT_EQ(pass, ResetRetryCount);
        }
        EXPECT_EQ(DeviceAction::Rebuild, DeviceTestAction(notReset));
        EXPECT_EQ(0, ResetRetryCount);
    }
    // Two failures bring the count to 2, so the 0 checked below can only come from the good
    // result.
    DeviceTestAction(notReset);
    DeviceTestAction(notReset);
    EXPECT_EQ(DeviceAction::Draw, DeviceTestAction(S_OK));
    EXPECT_EQ(0, ResetRetryCount) << "a good pass starts the count again";
    EXPECT_EQ(DeviceAction::Wait, DeviceTestAction(DDERR_NOEXCLUSIVEMODE));
    EXPECT_EQ(DeviceAction::Wait, DeviceTestAction(DDERR_EXCLUSIVEMODEALREADYSET));
    // A wrong mode leads to a rebuild on its first report, without the four resets tried for a
    // device that is not reset.
    EXPECT_EQ(DeviceAction::Rebuild, DeviceTestAction(DDERR_WRONGMODE));
    EXPECT_EQ(DeviceAction::Skip, DeviceTestAction(static_cast<HRESULT>(0x88760868u)));
}

// Skip mode is on at the start of each row, so a 0 afterwards means that the pass ended it. The
// second row keeps the two results apart: when skipping is not allowed the item goes off, yet skip
// mode itself stays on.
TEST_F(ShellDriverTest, APassSettlesTheNextChoiceItemAndSkipModeOnlyWhenSteady) {
    struct Case {
        const char* What;
        std::function<void()> Setup;
        int ItemState;
        int SkipModeAfter;
    };
    const Case cases[] = {
        {"buttons on, skipping allowed", [] { SkipAllowed = 1; }, 1, 1},
        {"buttons on, skipping not allowed", [] {}, 0, 1},
        {"a choice",
         [] {
             SkipAllowed = 1;
             Scene.Choice.TextChoiceShown = 1;
         },
         0, 0},
        {"a text input",
         [] {
             SkipAllowed = 1;
             StringInput.Active = 1;
         },
         0, 0},
        {"system buttons off",
         [] {
             SkipAllowed = 1;
             Scene.Display.SystemButtons = 0;
         },
         0, 0},
        {"a screen change under way",
         [] {
             SkipAllowed = 1;
             // On a steady screen a choice would turn both values to 0, as the row for a choice
             // shows. Both are still 1 after the pass, which proves that they are left alone until
             // the screen change is over.
             Scene.Choice.TextChoiceShown = 1;
             ScreenStack.TopIndex = 1;
             NextChoiceItemState = 1;
         },
         1, 1},
    };
    for (const Case& c : cases) {
        ResetDriverState();
        Script.WaitState = WaitImageMap; // the script stays where it is
        Scene.Display.SystemButtons = 1;
        SkipMode = 1;
        c.Setup();
        RunFrame();
        EXPECT_EQ(c.ItemState, NextChoiceItemState) << c.What;
        EXPECT_EQ(c.SkipModeAfter, SkipMode) << c.What;
    }
}

// Skip and auto mode advance the story on the game screen only, a replay's
// too: on every system screen a pass ends both, and neither skip mode's
// advance nor auto mode's after its delay clicks anything there (a list
// row, a cell, a slot, the screen itself).
TEST_F(ShellDriverTest, SkipAndAutoModeEndOnASystemScreenAndClickNothingThere) {
    const int kinds[] = {ScreenBacklog,   ScreenGlossary,   ScreenReplay, ScreenCgGallery,
                         ScreenMusicRoom, ScreenConfig,     ScreenSave,   ScreenLoad,
                         ScreenCgViewer,  ScreenSystemInfo, ScreenConfirm};
    for (int kind : kinds) {
        for (int autoMode : {0, 1}) {
            SCOPED_TRACE(std::string(autoMode ? "auto" : "skip") + " mode on screen kind " +
                         std::to_string(kind));
            ResetDriverState();
            SkipAllowed = 1;
            Scene.Display.SystemButtons = 1;
            ScreenStack.Modes[1] = kind;
            // Both indices are set, so the screen counts as settled; with a change still pending a
            // pass would leave skip mode alone.
            ScreenStack.TopIndex = ScreenStack.ShownIndex = 1;
            if (autoMode) {
                AutoMode = 1;
                // The reset left the tick count and the target both at 0, so the delay is due and
                // auto mode would advance in this very pass if the screen allowed it.
                Script.WaitState = WaitAutoDelay; // its delay has run out
            } else {
                SkipMode = 1;
                Script.WaitState = WaitImageMap; // the script stays where it is
            }
            RunFrame();
            EXPECT_EQ(0, SkipMode);
            EXPECT_EQ(0, AutoMode);
            EXPECT_EQ(1, ScreenStack.TopIndex) << "the click pushed or popped a screen";
            EXPECT_EQ(1, ScreenStack.ShownIndex);
            EXPECT_EQ(kind, TopScreenKind());
            // After the first pass it is left open which wait the script is in, as long as it is
            // not running. Only the second pass below pins it to the click wait.
            EXPECT_NE(WaitNone, Script.WaitState) << "the page was released";
            RunFrame();
            if (autoMode) {
                EXPECT_EQ(WaitClick, Script.WaitState) << "the page waits again";
            }
        }
    }
    // The game screen of a replay, over the replay list: both go on.
    for (int autoMode : {0, 1}) {
        ResetDriverState();
        SkipAllowed = 1;
        Scene.Display.SystemButtons = 1;
        ScreenStack.Modes[1] = ScreenReplay;
        ScreenStack.Modes[2] = ScreenGame;
        // The game screen lies at index 2 on top of the replay list, so the decision has to come
        // from the kind of the top screen and not from its depth in the stack.
        ScreenStack.TopIndex = ScreenStack.ShownIndex = 2;
        if (autoMode) {
            AutoMode = 1;
            Script.WaitState = WaitAutoDelay;
        } else {
            SkipMode = 1;
            Script.WaitState = WaitImageMap;
        }
        RunFrame();
        // The mode that was switched on stays on, and the other one is not started by the pass.
        EXPECT_EQ(autoMode ? 0 : 1, SkipMode);
        EXPECT_EQ(autoMode, AutoMode);
        if (autoMode) {
            EXPECT_EQ(WaitNone, Script.WaitState) << "auto mode's advance";
        }
    }
}

TEST_F(ShellDriverTest, APassReadsNegativeCountsAsEnded) {
    // The tick leaves negative counts as they are, so the pass has to bring them to 0. It does so
    // before the timer wait is judged, which therefore ends in the same pass.
    Transition.Remaining = -3;
    MessageRun.RevealRemaining = -1;
    Script.WaitState = WaitTimer;
    RunFrame();
    EXPECT_EQ(0, Transition.Remaining);
    EXPECT_EQ(0, MessageRun.RevealRemaining);
    EXPECT_EQ(WaitNone, Script.WaitState);
}

// A label search over count harmless instructions (set variable 0 to 1) to
// the label "target", then a page end; the search starts at position 0.
void StartSearchOverInstructions(int count, bool withLabel) {
    std::vector<std::uint8_t> code;
    for (int i = 0; i < count; ++i) code.insert(code.end(), {0x40, 0, 0, 1, 0, 0, 0});
    // A label is its opcode, a length byte and the name: 1 + 1 + 6 = 8 bytes for "target".
    if (withLabel) code.insert(code.end(), {0x01, 6, 't', 'a', 'r', 'g', 'e', 't'});
    // The page end takes a single byte, so a search that stops right after the label has exactly
    // one more byte to run.
    code.push_back(0x10);
    InstallScriptBuffer(code.data(), static_cast<int>(code.size()));
    std::strcpy(Scene.LabelName, "target");
    Script.LabelSearch = 1;
}

TEST_F(ShellDriverTest, ALabelSearchRunsManyInstructionsInOnePassAndStopsAtTheLabel) {
    constexpr int Count = 2000;
    // 2000 instructions of 7 bytes and the 8 bytes of the label: the search has to stop at 14008.
    constexpr int LabelEnd = Count * InstructionSize + 8;
    // The reset doesn't cover the variable table, and other tests run this same instruction for
    // real, so a 1 may be left over from them.
    VariableTable[0] = 0;
    StartSearchOverInstructions(Count, true);
    RunFrame();
    // The clock is read only every 32 instructions, so even a pass that is
    // preempted runs at least that many.
    EXPECT_GE(Script.Position, 32 * InstructionSize);
    // How many passes the search takes depends on the speed of the machine, so the number is only
    // bounded, never compared.
    int passes = 1;
    for (; Script.LabelSearch && passes < 10000; ++passes) RunFrame();
    EXPECT_EQ(0, Script.LabelSearch);
    // The pass that finds the label runs nothing after it.
    EXPECT_EQ(LabelEnd, Script.Position);
    EXPECT_EQ(WaitNone, Script.WaitState);
    EXPECT_EQ(0, VariableTable[0]) << "a search only passes over the instructions";
    RunFrame();
    EXPECT_EQ(WaitClick, Script.WaitState) << "the page end after the label runs in the next pass";
    EXPECT_EQ(LabelEnd + 1, Script.Position);
}

TEST_F(ShellDriverTest, ALabelSearchRunsOnlyWhileTheGameScreenIsShownAndOnTop) {
    StartSearchOverInstructions(100, true);
    // Index 0 is both shown and on top, so replacing its kind is enough to take the game screen
    // away.
    ScreenStack.Modes[0] = ScreenConfig;
    RunFrame();
    EXPECT_EQ(0, Script.Position);
    ScreenStack.Modes[0] = ScreenGame;
    // The game screen is back, but a movie holds the search just as it holds a running script.
    MovieMode = 1;
    RunFrame();
    EXPECT_EQ(0, Script.Position);
}

TEST_F(ShellDriverTest, ALabelSearchOffTheEndStopsWithTheNoLabelBox) {
    StartSearchOverInstructions(100, false);
    for (int passes = 0; Script.LabelSearch && passes < 10000; ++passes) RunFrame();
    EXPECT_EQ(0, Script.LabelSearch);
    // The stop program replaced the script and its page end ran at once.
    EXPECT_EQ(WaitClick, Script.WaitState);
    // The searched script was 100 * 7 + 1 = 701 bytes long, so a length of 2 shows that another
    // program has taken its place.
    EXPECT_EQ(2, Script.Length);
}

TEST_F(ShellDriverTest, TheLoopSleepsByState) {
    struct Case {
        int Active, State, Movie;
        DWORD Sleep;
    };
    // An inactive window sleeps 16 whatever else is set. When active, a click wait sleeps 1 even
    // during a movie, a script held by a movie sleeps 16, and only a script that can run doesn't
    // sleep at all.
    const Case cases[] = {
        {0, WaitNone, 0, 16}, {0, WaitClick, 1, 16}, {1, WaitClick, 0, 1},
        {1, WaitClick, 1, 1}, {1, WaitNone, 1, 16},  {1, WaitNone, 0, 0},
    };
    for (const Case& c : cases) {
        AppActive = c.Active;
        Script.WaitState = c.State;
        MovieMode = c.Movie;
        EXPECT_EQ(c.Sleep, LoopSleepMilliseconds()) << c.Active << " " << c.State << " " << c.Movie;
    }
}

// After an unchanged frame drawn at tick 100, which tick must run a pass
// again: the next one while anything follows the tick or ends by itself,
// none on a still page waiting for a click.
TEST_F(ShellDriverTest, TheLoopSleepsThroughTicksOnlyOnAStillPage) {
    struct Case {
        const char* What;
        std::function<void()> Set;
        // The tick that must run a pass, or NoTickWake. A target that already lies behind, such as
        // 90 at tick 100, gives 101 and not a tick in the past.
        int Wake;
    };
    const Case cases[] = {
        {"click wait", [] { Script.WaitState = WaitClick; }, NoTickWake},
        {"image map", [] { Script.WaitState = WaitImageMap; }, NoTickWake},
        {"a picture follows the tick",
         [] {
             Script.WaitState = WaitClick;
             TickForDrawing();
         },
         101},
        {"tick wait", [] { Script.WaitState = WaitTick, Script.WaitTarget = 150; }, 150},
        {"tick wait already over", [] { Script.WaitState = WaitTick, Script.WaitTarget = 90; },
         101},
        {"timer wait over", [] { Script.WaitState = WaitTimer; }, 101},
        {"plain timed wait", [] { Script.WaitState = WaitTimer, Transition.Remaining = 30; }, 130},
        {"plain timed wait under a tick wait",
         [] {
             // Two ends are in sight, 150 from the tick wait and 100 + 30 = 130 from the
             // countdown, and the nearer one has to win.
             Script.WaitState = WaitTick, Script.WaitTarget = 150;
             Transition.Remaining = 30;
         },
         130},
        {"transition",
         [] {
             // With a transition kind set the picture changes on every tick, so the loop can't
             // sleep to the end of the countdown as it does for the plain timed wait.
             Script.WaitState = WaitTimer, Transition.Kind = TransitionCrossfade;
             Transition.Remaining = 5;
         },
         101},
        {"transition under a click wait",
         [] {
             Script.WaitState = WaitClick, Transition.Kind = TransitionMove;
             Transition.Remaining = 5;
         },
         101},
        {"reveal under a timed wait",
         [] { Script.WaitState = WaitTimer, MessageRun.RevealRemaining = 5; }, 101},
        {"voice wait", [] { Script.WaitState = WaitVoice; }, 101},
        {"reveal", [] { Script.WaitState = WaitClick, MessageRun.RevealRemaining = 5; }, 101},
        {"screen opening", [] { Script.WaitState = WaitClick, AnimationTimers.Screen = 5; }, 101},
        {"music fade", [] { Script.WaitState = WaitClick, BgmState.fadeRemaining = 5; }, 101},
        {"choice", [] { Script.WaitState = WaitClick, Scene.Choice.TextChoiceShown = 1; }, 101},
        {"text input", [] { Script.WaitState = WaitClick, StringInput.Active = 1; }, 101},
        {"auto mode", [] { Script.WaitState = WaitClick, AutoMode = 1; }, 101},
        {"skip mode", [] { Script.WaitState = WaitClick, SkipMode = 1; }, 101},
        {"movie", [] { Script.WaitState = WaitClick, MovieMode = 1; }, 101},
    };
    for (const Case& c : cases) {
        ResetDriverState();
        // A pass that draws starts with nothing following the tick.
        Script.WaitState = WaitClick;
        // This pass runs before Set, so it can neither use up nor clear what the row is about to
        // set up.
        RunFrame();
        c.Set();
        EXPECT_EQ(c.Wake, NextTickThatMatters(100)) << c.What;
    }
}

TEST_F(ShellDriverTest, StopMovieEndsMovieMode) {
    // Stopping with no movie running must do nothing. The second call below covers the case where
    // movie mode was on.
    StopMovie();
    EXPECT_EQ(0, MovieMode);
    MovieMode = 1;
    StopMovie();
    EXPECT_EQ(0, MovieMode);
    // The two setters get opposite values, so one that wrote the other's flag would be caught.
    SetLoadAllowed(1);
    SetSaveAllowed(0);
    EXPECT_EQ(1, LoadAllowed);
    EXPECT_EQ(0, SaveAllowed);
}

// NestingProc stores the inner loop's result here for the test. The start value differs from the
// expected 7, so a message that never arrived shows as a failure.
int NestedResult = -100;

// Runs inside the outer loop's dispatch of WM_USER, so the MessageLoop call here is nested in the
// one the test started.
LRESULT CALLBACK NestingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER) {
        // Code inside a script instruction pumps one pass and meets the quit.
        PostQuitMessage(7);
        NestedResult = MessageLoop(0);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST_F(ShellDriverTest, AQuitTakenByANestedPassStillEndsTheOuterLoop) {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = NestingProc;
    windowClass.lpszClassName = "Nesting";
    ASSERT_NE(0, RegisterClassExA(&windowClass));
    HWND hwnd = CreateWindowExA(0, "Nesting", "Nesting", 0, CW_USEDEFAULT, 0, 800, 600, nullptr,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, hwnd);

    // One pass with nothing queued runs one frame: one instruction.
    MSG msg;
    // Creating the window may have queued messages. They are removed first, so that the single
    // pass below finds an empty queue and runs a frame.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    InstallTwoInstructions();
    MessageLoop(0);
    EXPECT_EQ(InstructionSize, Script.Position);

    // Holds the script in place, so frames run by either loop execute nothing more.
    Script.WaitState = WaitImageMap;
    // Posted and not sent: a sent message would call the window procedure directly, before the
    // outer loop had started.
    PostMessageA(hwnd, WM_USER, 0, 0);
    // Windows hands out a quit once, and the inner pass takes it. The outer loop must still learn
    // of it and return the same code, or it would wait for a quit that never comes.
    EXPECT_EQ(7, MessageLoop(1));
    EXPECT_EQ(7, NestedResult);
    // Had the inner pass put the quit back into the queue for the outer loop, a copy could still
    // be waiting here and would end a later loop.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) << "the quit was taken once";
    DestroyWindow(hwnd);
}

} // namespace
