// Jumps, choice jumps, Gosub and return across script files, the end of a
// scene replay and the event scripts, run from assembled script files in a
// temporary game folder.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "input/mouse_input.h"
#include "save/save_slots.h"
#include "save/scene_snapshot.h"
#include "screens/screen_stack.h"
#include "script/backlog.h"
#include "script/choice_state.h"
#include "script/interpreter.h"
#include "script/jumps.h"
#include "script/labels.h"
#include "script/message.h"
#include "script/opcodes.h"
#include "script/scene_state.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "shell/frame_driver.h"
#include "tests/script/script_fixture.h"

namespace {

// The two stack errors as the box prints them (UTF-8 on standard error).
const char OverflowText[] = "Gosub:スタックが足りません";
const char UnderflowText[] = "Gosub:スタックに戻り先がありませんでした";

class ScriptFlowJumps : public ScriptTest {
protected:
    // Installs the assembled text as the running script, ready to run.
    void Install(const std::string& text) {
        ScriptTest::Install(text);
        Script.WaitState = WaitNone;
        Script.ClickWait = 0;
    }

    void SetUp() override {
        ScriptTest::SetUp();
        std::memset(VariableTable, 0, sizeof(VariableTable));
        std::memset(&GosubStack, 0, sizeof(GosubStack));
        std::memset(&ReplayState, 0, sizeof(ReplayState));
        ClearEventCall();
        ClearEventScripts();
    }

    // Loads SCRIPT/<name>.bin as OpLoadScript would and runs it until it waits.
    void Start(const std::string& name, const std::string& label = "") {
        Script.WaitState = WaitNone;
        ASSERT_TRUE(LoadScriptByStub(name.data(), static_cast<int>(name.size()), label.c_str(),
                                     nullptr, 0));
        RunUntilWait();
    }

    // Lets a click wait go on, as a click would, and runs until the next wait.
    void Resume() {
        Script.WaitState = WaitNone;
        Script.ClickWait = 0;
        RunUntilWait();
    }

    // Runs fn with standard error captured; returns what was printed.
    template <typename F> std::string Stderr(F fn) {
        ::testing::internal::CaptureStderr();
        fn();
        return ::testing::internal::GetCapturedStderr();
    }

    bool Stopped() const {
        return Script.Length == 2 && Script.Buffer && Script.Buffer[0] == 0x10 &&
               Script.Buffer[1] == 0xFF;
    }
};

// The line splitting of choice texts, shared by the text choice and the jump.
TEST(ScriptFlowChoiceLines, BreaksAreCrLfOrAnyOneOfThem) {
    struct Case {
        const char* Text;
        std::vector<std::string> Lines; // lines 1, 2, ...
    };
    const Case cases[] = {
        {"a\nb", {"a", "b"}},           {"a\r\nb", {"a", "b"}},
        {"a\n\rb", {"a", "b"}},         {"a\r\rb", {"a", "", "b"}},
        {"a\n\nb", {"a", "", "b"}},     {"a\n", {"a", ""}},
        {"a\nb\r\nc", {"a", "b", "c"}}, {"abc", {"abc"}},
        {"\r\nx", {"", "x"}},           {"", {""}},
    };
    for (const Case& c : cases) {
        const int length = static_cast<int>(std::strlen(c.Text));
        const auto* text = reinterpret_cast<const std::uint8_t*>(c.Text);
        int start = -1;
        EXPECT_EQ(ChoiceLineAt(text, length, 0, &start), -1) << c.Text;
        for (size_t i = 0; i < c.Lines.size(); ++i) {
            int n = ChoiceLineAt(text, length, static_cast<int>(i + 1), &start);
            ASSERT_GE(n, 0) << c.Text << " line " << i + 1;
            EXPECT_EQ(std::string(c.Text + start, n), c.Lines[i]) << c.Text << " line " << i + 1;
        }
        EXPECT_EQ(ChoiceLineAt(text, length, static_cast<int>(c.Lines.size() + 1), &start), -1)
            << c.Text;
    }
}

TEST(ScriptFlowChoiceLines, TheTextChoiceGetsTheSameLines) {
    const std::string long130 = std::string(127, 'x') + "\x82\xA0" + "y";
    struct Case {
        std::string Text;
        int Count;
        const char* Lines[3];
    };
    const Case cases[] = {
        {"a\nb", 2, {"a", "b", ""}},
        {"a\r\nb", 2, {"a", "b", ""}},
        {"a\n\rb", 2, {"a", "b", ""}},
        {"a\r\rb", 3, {"a", "", "b"}},
        {"a\n", 2, {"a", "", ""}},
        {"one\ntwo\r\nthree\nfour", 4, {"one", "two", "three"}}, // a fourth line is dropped
        // A line longer than 128 bytes keeps its whole characters that fit.
        {long130 + "\nz", 2, {nullptr, "z", ""}},
    };
    for (const Case& c : cases) {
        std::memset(ChoiceLines, 'q', sizeof(ChoiceLines));
        const auto* text = reinterpret_cast<const std::uint8_t*>(c.Text.data());
        EXPECT_EQ(SplitChoiceText(text, static_cast<int>(c.Text.size())), c.Count) << c.Text;
        for (int i = 0; i < 3; ++i) {
            const std::string expected = c.Lines[i] ? c.Lines[i] : std::string(127, 'x');
            EXPECT_EQ(std::string(ChoiceLines[i]), expected) << c.Text << " line " << i + 1;
        }
    }
}

TEST_F(ScriptFlowJumps, ChoiceJumpTakesTheSelectedLine) {
    // Each list with selections 0 to 4; the label that ran is recorded in v1,
    // 9 when the jump fell through.
    struct Case {
        const char* List;
        int Expected[5];
    };
    const Case cases[] = {
        {"a\\nb\\r\\nc", {9, 1, 2, 3, 9}}, {"a\\nb", {9, 1, 2, 9, 9}},
        {"a\\r\\nb", {9, 1, 2, 9, 9}},     {"a\\n\\rb", {9, 1, 2, 9, 9}},
        {"a\\r\\rb", {9, 1, 9, 2, 9}}, // the empty second line jumps nowhere
        {"a\\n", {9, 1, 9, 9, 9}},         {"", {9, 9, 9, 9, 9}},
        {"B\\nA", {9, 2, 1, 9, 9}}, // labels are matched without case
    };
    const std::string labels = "a:\nSetVar 1, 1\nWaitClick\n"
                               "b:\nSetVar 1, 2\nWaitClick\n"
                               "c:\nSetVar 1, 3\nWaitClick\n";
    for (const Case& c : cases) {
        const std::string jump =
            "ChoiceJump \"" + std::string(c.List) + "\"\nSetVar 1, 9\nWaitClick\n";
        for (int selection = 0; selection <= 4; ++selection) {
            // Once with the labels still ahead (a search), once with them
            // passed by a search before the jump (an immediate jump back).
            for (int known = 0; known <= 1; ++known) {
                ClearLabelTable();
                Install(known ? "Goto \"go\"\n" + labels + "go:\n" + jump : jump + labels);
                Script.LabelSearch = 0;
                VariableTable[1] = 0;
                Scene.Choice.Selection = selection;
                RunUntilWait();
                EXPECT_EQ(VariableTable[1], c.Expected[selection])
                    << c.List << " selection " << selection << (known ? " known" : " ahead");
            }
        }
    }
}

TEST_F(ScriptFlowJumps, GotoJumpsBackAtOnceAndSearchesForward) {
    Install("SetVar 2, 0\n"
            "loop:\n"
            "ArithConst 0, 1, 1\n"
            "IfVarConst 0, 1, 3, \"OUT\"\n"
            "Goto \"Loop\"\n"
            "SetVar 2, 1\n" // never runs: the search passes over it
            "out:\n"
            "SetVar 3, 1\n"
            "WaitClick\n");
    RunUntilWait();
    EXPECT_EQ(VariableTable[1], 3);
    EXPECT_EQ(VariableTable[2], 0);
    EXPECT_EQ(VariableTable[3], 1);
    EXPECT_STREQ(Scene.LabelName, "out");
}

TEST_F(ScriptFlowJumps, MultiFileScriptBranchesCallsAndReturns) {
    WriteScript("main", "SetVar 1, 4\n"
                        "IfVarConst 3, 1, 3, \"big\"\n" // 4 > 3
                        "SetVar 2, 99\n"
                        "big:\n"
                        "Gosub \"sub\", \"Entry\"\n"
                        "ArithConst 0, 1, 100\n"
                        "IfVarConst 0, 5, 20, \"fine\"\n"
                        "SetVar 2, 98\n"
                        "fine:\n"
                        "SetVar 6, 1\n"
                        "WaitClick\n");
    WriteScript("sub", "SetVar 5, 666\n" // before the label: the search passes over it
                       "Return\n"
                       "entry:\n"
                       "ArithConst 2, 1, 5\n" // 4 * 5
                       "CopyVar 5, 1\n"
                       "Return\n");
    // From the boot program, as at start-up.
    std::strcpy(Script.StartScriptName, "main");
    ResetInterpreter(1);
    for (int pass = 0; pass < 10 && Script.WaitState != WaitClick; ++pass) {
        FinishTimers();
        RunUntilWait();
    }
    EXPECT_STREQ(Script.ScriptName, "main");
    EXPECT_EQ(Script.WaitState, WaitClick);
    EXPECT_EQ(VariableTable[1], 120);
    EXPECT_EQ(VariableTable[2], 0);
    EXPECT_EQ(VariableTable[5], 20);
    EXPECT_EQ(VariableTable[6], 1);
    EXPECT_EQ(GosubStack.Depth, 0);
}

TEST_F(ScriptFlowJumps, SixteenNestedCallsWorkAndTheSeventeenthOverflows) {
    // deep calls itself while v1 (its depth) is at most the limit in v9, then
    // every level returns and counts its return in v2.
    WriteScript("deep", "ArithConst 0, 1, 1\n"
                        "IfVarVar 3, 1, 9, \"back\"\n"
                        "Gosub \"deep\", \"\"\n"
                        "ArithConst 0, 2, 1\n"
                        "back:\n"
                        "Return\n");
    WriteScript("main", "Gosub \"deep\", \"\"\nSetVar 3, 1\nWaitClick\n");

    VariableTable[9] = 15; // levels 1-16
    std::string printed = Stderr([&] { Start("main"); });
    EXPECT_EQ(printed.find("Stuck"), std::string::npos) << printed;
    EXPECT_EQ(VariableTable[1], 16);
    EXPECT_EQ(VariableTable[2], 15);
    EXPECT_EQ(VariableTable[3], 1);
    EXPECT_EQ(GosubStack.Depth, 0);

    std::memset(VariableTable, 0, sizeof(VariableTable));
    VariableTable[9] = 16; // one level more
    printed = Stderr([&] { Start("main"); });
    EXPECT_NE(printed.find(OverflowText), std::string::npos) << printed;
    EXPECT_NE(printed.find("[Stuck overflow]"), std::string::npos) << printed;
    EXPECT_EQ(VariableTable[1], 16); // level 16 made the 17th call
    EXPECT_EQ(GosubStack.Depth, 16); // the stack is left as it was
    EXPECT_EQ(VariableTable[3], 0);
    EXPECT_TRUE(Stopped());
}

TEST_F(ScriptFlowJumps, ReturnWithAnEmptyStackUnderflows) {
    std::string printed = Stderr([&] {
        Install("SetVar 1, 1\nReturn\nSetVar 2, 1\nWaitClick\n");
        RunUntilWait();
    });
    EXPECT_NE(printed.find(UnderflowText), std::string::npos) << printed;
    EXPECT_NE(printed.find("[Stuck underflow]"), std::string::npos) << printed;
    EXPECT_EQ(VariableTable[1], 1);
    EXPECT_EQ(VariableTable[2], 0);
    EXPECT_TRUE(Stopped());
    EXPECT_EQ(GosubStack.Depth, 0);
}

TEST_F(ScriptFlowJumps, ReturnIntoACallerThatShrankOrWentAway) {
    // The caller is rewritten (one byte long) or deleted while the callee
    // waits; the return must stop the script cleanly, never read past it.
    for (int removed = 0; removed <= 1; ++removed) {
        WriteScript("main",
                    "SetVar 1, 1\nSetVar 1, 2\nGosub \"sub\", \"\"\nSetVar 2, 1\nWaitClick\n");
        WriteScript("sub", "WaitClick\nReturn\n");
        Start("main");
        ASSERT_STREQ(Script.ScriptName, "sub");
        ASSERT_EQ(GosubStack.Depth, 1);
        if (removed)
            std::remove((folder + "/SCRIPT/main.bin").c_str());
        else
            WriteScriptBytes("main", {0x10});
        std::string printed = Stderr([&] { Resume(); });
        EXPECT_EQ(GosubStack.Depth, 0);
        EXPECT_EQ(VariableTable[2], 0);
        EXPECT_TRUE(Stopped()) << "removed " << removed;
        EXPECT_LE(Script.Position, Script.Length);
        if (removed) {
            EXPECT_NE(printed.find("[No File]"), std::string::npos) << printed;
        }
    }
}

TEST_F(ScriptFlowJumps, GosubIntoAOneByteCallee) {
    // The callee is a lone Return: the caller goes on behind its Gosub.
    WriteScript("main", "Gosub \"tiny\", \"\"\nSetVar 1, 1\nWaitClick\n");
    WriteScriptBytes("tiny", {0x54});
    Start("main");
    EXPECT_EQ(VariableTable[1], 1);
    EXPECT_STREQ(Script.ScriptName, "main");
    EXPECT_EQ(GosubStack.Depth, 0);

    // A callee of one byte that is no Return runs off its end and stops.
    WriteScriptBytes("tiny", {0x41});
    VariableTable[1] = 0;
    Start("main");
    EXPECT_EQ(VariableTable[1], 0);
    EXPECT_TRUE(Stopped());
    EXPECT_LE(Script.Position, Script.Length);
}

TEST_F(ScriptFlowJumps, CallerNamesLongerThanAnEntryKeepsAreRefused) {
    WriteScript("ninechars", "Gosub \"sub\", \"\"\nSetVar 2, 1\nWaitClick\n");
    WriteScript("eightchr", "Gosub \"sub\", \"\"\nSetVar 2, 1\nWaitClick\n");
    WriteScript("sub", "SetVar 1, 1\nReturn\n");
    std::string printed = Stderr([&] { Start("ninechars"); });
    EXPECT_NE(printed.find("ninechars"), std::string::npos) << printed;
    EXPECT_EQ(GosubStack.Depth, 0);
    EXPECT_EQ(VariableTable[1], 0);
    EXPECT_TRUE(Stopped());

    Start("eightchr"); // eight characters fit
    EXPECT_EQ(VariableTable[1], 1);
    EXPECT_EQ(VariableTable[2], 1);
    EXPECT_STREQ(Script.ScriptName, "eightchr");
}

TEST_F(ScriptFlowJumps, GosubReturnAndChoiceJumpPassOverInALabelSearch) {
    Install("Goto \"here\"\n"
            "Gosub \"nowhere\", \"x\"\nReturn\nChoiceJump \"a\\nb\"\nEndReplay\n"
            "SetEventScript 0, \"ev\", \"lab\"\n"
            "here:\nSetVar 1, 1\nWaitClick\n");
    Scene.Choice.Selection = 1;
    RunUntilWait();
    EXPECT_EQ(VariableTable[1], 1);
    EXPECT_EQ(GosubStack.Depth, 0);
    EXPECT_EQ(EventScriptTable[0].Present, 0);
}

TEST_F(ScriptFlowJumps, SetEventScriptFillsAndClearsEntries) {
    Install("SetEventScript 0, \"Menu\", \"OpenIt\"\n"
            "SetEventScript 255, \"other\", \"\"\n"
            "WaitClick\n"
            "SetEventScript 0, \"\", \"ignored\"\n"
            "SetVar 1, 1\n"
            "WaitClick\n");
    RunUntilWait();
    EXPECT_EQ(EventScriptTable[0].Present, 1);
    EXPECT_STREQ(EventScriptTable[0].ScriptName, "Menu");
    EXPECT_STREQ(EventScriptTable[0].Label, "OpenIt"); // kept as written
    EXPECT_EQ(EventScriptTable[255].Present, 1);
    EXPECT_STREQ(EventScriptTable[255].ScriptName, "other");
    Resume();
    EXPECT_EQ(EventScriptTable[0].Present, 0);
    EXPECT_STREQ(EventScriptTable[0].ScriptName, "");
    EXPECT_STREQ(EventScriptTable[0].Label, "");
    EXPECT_EQ(VariableTable[1], 1); // the label operand was passed over
}

TEST_F(ScriptFlowJumps, EventCallReturnsToTheInterruptedWaitAndEndsAtItsOwnReturn) {
    WriteScript("main", "SetVar 1, 1\nWaitClick\nSetVar 2, 1\nWaitClick\n");
    WriteScript("ev", "SetVar 9, 9\nstart:\nGosub \"ev2\", \"\"\nSetVar 3, 1\nReturn\n");
    WriteScript("ev2", "WaitClick\nReturn\n");
    Start("main");
    ASSERT_EQ(Script.WaitState, WaitClick);
    const int waiting = Script.InstructionStart;

    ASSERT_EQ(BeginEventCall(), 1);
    EXPECT_EQ(EventCall.Flag, 1);
    EXPECT_STREQ(EventCall.ScriptName, "main");
    EXPECT_EQ(EventCall.Position, waiting);
    ASSERT_EQ(GosubStack.Depth, 1);
    EXPECT_EQ(GosubStack.Entries[0].ReturnPosition, waiting);
    ASSERT_TRUE(LoadScriptByStub("ev", 2, "start", nullptr, 0));
    Resume(); // into ev, then ev2, which waits
    EXPECT_STREQ(Script.ScriptName, "ev2");
    EXPECT_EQ(VariableTable[9], 0);
    EXPECT_EQ(GosubStack.Depth, 2);
    EXPECT_EQ(EventCall.Flag, 1);

    // ev2 returns into ev: still inside the event; ev returns into main,
    // whose interrupted click wait runs again.
    Resume();
    EXPECT_EQ(VariableTable[3], 1);
    EXPECT_EQ(EventCall.Flag, 0);
    EXPECT_EQ(GosubStack.Depth, 0);
    EXPECT_STREQ(Script.ScriptName, "main");
    EXPECT_EQ(Script.WaitState, WaitClick);
    EXPECT_EQ(Script.InstructionStart, waiting);
    EXPECT_EQ(VariableTable[2], 0);
    Resume();
    EXPECT_EQ(VariableTable[2], 1);
}

TEST_F(ScriptFlowJumps, EventCallOnAFullStackOverflowsAndResetEndsIt) {
    Install("WaitClick\n");
    RunUntilWait();
    GosubStack.Depth = GosubDepthLimit;
    std::string printed = Stderr([&] { EXPECT_EQ(BeginEventCall(), 0); });
    EXPECT_NE(printed.find("[Stuck overflow]"), std::string::npos) << printed;
    EXPECT_EQ(GosubStack.Depth, GosubDepthLimit);
    EXPECT_EQ(EventCall.Flag, 0);

    // A caller name longer than an entry keeps is refused the same way.
    GosubStack.Depth = 0;
    Install("WaitClick\n");
    RunUntilWait();
    std::strcpy(Script.ScriptName, "ninechars");
    printed = Stderr([&] { EXPECT_EQ(BeginEventCall(), 0); });
    EXPECT_NE(printed.find("ninechars"), std::string::npos) << printed;
    EXPECT_EQ(GosubStack.Depth, 0);
    EXPECT_EQ(EventCall.Flag, 0);

    std::strcpy(Script.ScriptName, "main");
    GosubStack.Depth = 3;
    Install("WaitClick\n");
    RunUntilWait();
    ASSERT_EQ(BeginEventCall(), 1);
    ResetGosubStack();
    EXPECT_EQ(GosubStack.Depth, 0);
    EXPECT_EQ(EventCall.Flag, 0);
    EXPECT_STREQ(EventCall.ScriptName, "");
}

TEST_F(ScriptFlowJumps, EndReplayOutsideAReplayDoesNothing) {
    Install("EndReplay\nSetVar 1, 1\nWaitClick\n");
    RunUntilWait();
    EXPECT_EQ(VariableTable[1], 1);
}

TEST_F(ScriptFlowJumps, EndReplayReturnsRestoresTheOptionsAndRescansTheLabels) {
    // main up to the replay's return point (behind its first WaitClick).
    const std::string head = "SetVar 1, 1\n"
                             "early:\n"
                             "ArithConst 0, 2, 1\n"
                             "IfVarConst 0, 3, 1, \"done\"\n"
                             "WaitClick\n";
    const std::string tail = "SetVar 3, 1\n"
                             "Goto \"EARLY\"\n"
                             "done:\n"
                             "WaitClick\n";
    WriteScript("main", head + tail);
    WriteScript("replay", "scene:\nSetVar 8, 8\nEndReplay\nSetVar 7, 7\n");
    const int returnPosition = static_cast<int>(Assemble(head).size());

    struct Case {
        std::uint32_t Options;
    };
    const Case cases[] = {{0x155}, {0x0AA}, {0x1FF}, {0}};
    for (const Case& c : cases) {
        std::memset(VariableTable, 0, sizeof(VariableTable));
        std::memset(&Scene.Display, 0, sizeof(Scene.Display));
        SkipAllowed = !(c.Options & ReplaySkipAllowed);
        SaveAllowed = !(c.Options & ReplaySaveAllowed);
        ScreenStack.Modes[0] = ScreenGame;
        ScreenStack.Modes[1] = ScreenReplay;
        ScreenStack.Modes[2] = ScreenGame;
        ScreenStack.TopIndex = 2;
        ScreenStack.ShownIndex = 2;
        AddBacklogEntry(BacklogText, "seen in the replay", 0);
        ASSERT_NE(BacklogRing.Last, 0);
        BacklogRing.View = BacklogRing.Last;

        ReplayState.Active = 1;
        std::strcpy(ReplayState.ReturnScript, "main");
        ReplayState.ReturnPosition = returnPosition;
        ReplayState.Options = c.Options;
        Start("replay", "scene");

        EXPECT_EQ(ReplayState.Active, 0);
        EXPECT_STREQ(Script.ScriptName, "main");
        EXPECT_EQ(VariableTable[8], 8);
        EXPECT_EQ(VariableTable[7], 0);
        // The rescan ran nothing before the return point, yet the jump back
        // to "early" found its label at once.
        EXPECT_EQ(VariableTable[1], 0);
        EXPECT_EQ(VariableTable[2], 1);
        EXPECT_EQ(VariableTable[3], 1);
        EXPECT_EQ(Script.WaitState, WaitClick);
        EXPECT_STREQ(Scene.LabelName, "done");

        const DisplayFlags& d = Scene.Display;
        const std::uint32_t o = c.Options;
        EXPECT_EQ(d.SpeakerPlateShown, (o & ReplaySpeakerPlate) != 0) << o;
        EXPECT_EQ(SkipAllowed, (o & ReplaySkipAllowed) != 0) << o;
        EXPECT_EQ(SaveAllowed, (o & ReplaySaveAllowed) != 0) << o;
        EXPECT_EQ(ScreenStack.TopIndex, 1); // back to the replay list
        EXPECT_EQ(d.SystemButtons, (o & ReplaySystemButtons) != 0) << o;
        EXPECT_EQ(d.SystemBars, (o & ReplaySystemBars) != 0) << o;
        EXPECT_EQ(d.MessageTextShown, (o & ReplayMessageText) != 0) << o;
        EXPECT_EQ(d.MessageWindowShown, (o & ReplayMessageWindow) != 0) << o;
        EXPECT_EQ(d.ScanBand, (o & ReplayScanBand) != 0) << o;
        EXPECT_EQ(d.Flicker, (o & ReplayFlicker) != 0) << o;
        // The history was emptied: only the page end of main's last click
        // wait is in it.
        EXPECT_EQ(BacklogRing.Last, 1);
        EXPECT_STRNE(BacklogRing.Entry(1).Text, "seen in the replay");
    }
}

TEST_F(ScriptFlowJumps, ReplayStartAndEndRoundTrip) {
    WriteScript("main", "SetVar 1, 1\nWaitClick\nSetVar 2, 2\nWaitClick\n");
    WriteScript("replay", "SetVar 8, 8\nEndReplay\n");
    Start("main");
    ASSERT_EQ(Script.WaitState, WaitClick);
    const int behindWait = Script.Position;

    // Speaker plate, skip, bars, window and flicker on; the others off.
    Scene.Display = DisplayFlags{1, 1, 0, 0, 1, 0, 1};
    SaveAllowed = 0;
    SkipAllowed = 1;
    RecordReplayStart();
    EXPECT_EQ(ReplayState.Active, 1);
    EXPECT_STREQ(ReplayState.ReturnScript, "main");
    EXPECT_EQ(ReplayState.ReturnPosition, behindWait);
    EXPECT_EQ(ReplayState.Options, ReplaySpeakerPlate | ReplaySkipAllowed | ReplaySystemBars |
                                       ReplayMessageWindow | ReplayFlicker);

    // The replayed scene changes everything; its end brings it all back.
    Scene.Display = DisplayFlags{0, 0, 1, 1, 0, 1, 0};
    SaveAllowed = 1;
    SkipAllowed = 0;
    Start("replay");
    EXPECT_EQ(VariableTable[8], 8);
    EXPECT_EQ(VariableTable[2], 2);
    EXPECT_STREQ(Script.ScriptName, "main");
    const DisplayFlags& d = Scene.Display;
    EXPECT_EQ(d.MessageWindowShown, 1);
    EXPECT_EQ(d.SpeakerPlateShown, 1);
    EXPECT_EQ(d.MessageTextShown, 0);
    EXPECT_EQ(d.SystemButtons, 0);
    EXPECT_EQ(d.SystemBars, 1);
    EXPECT_EQ(d.ScanBand, 0);
    EXPECT_EQ(d.Flicker, 1);
    EXPECT_EQ(SaveAllowed, 0);
    EXPECT_EQ(SkipAllowed, 1);
}

// The replayed scene's pictures, effects, text objects and page go at its
// end, and so does a scene snapshot it took: the game's own come back as
// they stood at the replay start.
TEST_F(ScriptFlowJumps, AReplaysEndPutsBackTheScenesOfTheReplayStart) {
    WriteScript("main", "FillLayers 0x1F, 0, 128, 0\nShowMessage \"In the game\"\nWaitClick\n"
                        "SetVar 2, 2\nWaitClick\n");
    WriteScript("replay", "SnapshotScene\nFillLayers 0x1F, 200, 0, 0\nWaveEffect 2, 6, 120, 40, 0\n"
                          "SetScanBand 1\nSetString 5, \"Sign\"\nPlaceTextObject 0, 60, 47, 5\n"
                          "ShowMessage \"In the replay\"\nEndReplay\n");
    Start("main");
    Resume(); // the page's reveal
    ASSERT_EQ(Script.WaitState, WaitClick);
    SceneSnapshot.Held = 0;
    const SceneState before = Scene;
    ASSERT_EQ(RecordReplayStart(), 1);
    Start("replay");
    Resume();
    EXPECT_EQ(VariableTable[2], 2) << "the game went on behind the replay start";
    EXPECT_EQ(std::memcmp(&Scene.Layers, &before.Layers, sizeof before.Layers), 0);
    EXPECT_EQ(std::memcmp(&Scene.Wave, &before.Wave, sizeof before.Wave), 0);
    EXPECT_EQ(std::memcmp(&Scene.Message, &before.Message, sizeof before.Message), 0);
    EXPECT_EQ(Scene.Display.ScanBand, 0);
    for (const TextObject& object : TextObjectTable) EXPECT_EQ(object.StringVariable, -1);
    EXPECT_EQ(SceneSnapshot.Held, 0) << "the replay's snapshot is gone";
}

// A replay left before its end while its scene is inside a subroutine takes
// the subroutine's return point off the stack: the game's next Return finds
// the stack as it was when the replay started.
TEST_F(ScriptFlowJumps, AReplayLeftInsideASubroutineLeavesNoGosubEntry) {
    WriteScript("main", "Gosub \"outer\", \"\"\nSetVar 1, 1\nWaitClick\n");
    WriteScript("outer", "WaitClick\nReturn\n");
    WriteScript("replay", "Gosub \"inner\", \"\"\nEndReplay\n");
    WriteScript("inner", "WaitClick\nReturn\n");
    Start("main");
    ASSERT_STREQ(Script.ScriptName, "outer");
    ASSERT_EQ(GosubStack.Depth, 1);
    ASSERT_EQ(RecordReplayStart(), 1);
    Start("replay");
    ASSERT_STREQ(Script.ScriptName, "inner");
    ASSERT_EQ(GosubStack.Depth, 2);

    LeaveReplay();
    EXPECT_EQ(ReplayState.Active, 0);
    EXPECT_EQ(GosubStack.Depth, 1);
    EXPECT_STREQ(Script.ScriptName, "outer");
    Resume(); // outer's Return goes back into main, not into the replay
    EXPECT_STREQ(Script.ScriptName, "main");
    EXPECT_EQ(VariableTable[1], 1);
    EXPECT_EQ(GosubStack.Depth, 0);
}

// The replay start keeps the option bits above the nine it packs, and a
// script whose name is longer than the 8 characters the return point keeps
// is refused: the box names it (the return would open another script), no
// replay starts, and the running script goes on.
TEST_F(ScriptFlowJumps, ReplayStartKeepsTheHighOptionBitsAndRefusesLongNames) {
    WriteScript("main", "SetVar 1, 1\nWaitClick\nSetVar 2, 2\nWaitClick\n");
    Start("main");
    Scene.Display = DisplayFlags{0, 1, 0, 0, 0, 0, 0}; // the speaker plate alone
    SaveAllowed = 0;
    SkipAllowed = 0;
    ReplayState.Options = 0xFFFFFE00u | ReplayFlicker;
    ASSERT_EQ(RecordReplayStart(), 1);
    EXPECT_EQ(ReplayState.Options, 0xFFFFFE00u | ReplaySpeakerPlate);
    ReplayState.Options = 0x00000A00u;
    ASSERT_EQ(RecordReplayStart(), 1);
    EXPECT_EQ(ReplayState.Options, 0x00000A00u | ReplaySpeakerPlate);

    std::memset(&ReplayState, 0, sizeof(ReplayState));
    WriteScript("ninechars", "SetVar 3, 3\nWaitClick\nSetVar 4, 4\nWaitClick\n");
    Start("ninechars");
    ASSERT_EQ(Script.WaitState, WaitClick);
    std::string printed = Stderr([&] { EXPECT_EQ(RecordReplayStart(), 0); });
    EXPECT_NE(printed.find("ninechars"), std::string::npos) << printed;
    EXPECT_NE(printed.find("[No File]"), std::string::npos) << printed;
    EXPECT_EQ(ReplayState.Active, 0);
    EXPECT_STREQ(ReplayState.ReturnScript, "");
    EXPECT_FALSE(Stopped()) << "nothing was started: the game goes on";
    Resume();
    EXPECT_EQ(VariableTable[4], 4);
}

TEST_F(ScriptFlowJumps, EndReplayIntoAMissingOrCutScriptStops) {
    // The return script is gone, or ends inside an instruction before the
    // return position (a SetVar cut after its variable): the script stops
    // and nothing is set past the stop program.
    struct Case {
        const char* Script;
        std::vector<std::uint8_t> Bytes; // empty: no file
        const char* Printed;
    };
    const Case cases[] = {{"gone", {}, "[No File]"}, {"cut", {0x40, 0x01, 0x00}, "No Label"}};
    WriteScript("replay", "EndReplay\nSetVar 7, 7\n");
    WriteScriptBytes("cut", {0x40, 0x01, 0x00});
    for (const Case& c : cases) {
        ReplayState.Active = 1;
        std::strcpy(ReplayState.ReturnScript, c.Script);
        ReplayState.ReturnPosition = 40;
        std::string printed = Stderr([&] { Start("replay"); });
        EXPECT_NE(printed.find(c.Printed), std::string::npos) << printed;
        EXPECT_TRUE(Stopped()) << c.Script;
        EXPECT_LE(Script.Position, Script.Length) << c.Script;
        EXPECT_EQ(VariableTable[7], 0);
        EXPECT_EQ(ReplayState.Active, 0);
    }
}

} // namespace

// A loop whose body calls a subroutine: after each return the backward jump
// finds its label, which the return's rescan registered again.
TEST_F(ScriptFlowJumps, ALoopThatCallsASubroutineJumpsBackAfterEachReturn) {
    WriteScript("main", "SetVar 9, 9\n"
                        "Loop:\n"
                        "Gosub \"sub\", \"\"\n"
                        "ArithConst 0, 1, 1\n"
                        "IfVarConst 1, 1, 3, \"loop\"\n" // v1 < 3
                        "SetVar 2, 1\n"
                        "WaitClick\n");
    WriteScript("sub", "ArithConst 0, 5, 1\nReturn\n");
    std::string printed = Stderr([&] { Start("main"); });
    EXPECT_EQ(printed.find("No Label"), std::string::npos) << printed;
    EXPECT_FALSE(Stopped());
    EXPECT_EQ(VariableTable[1], 3);
    EXPECT_EQ(VariableTable[5], 3);
    EXPECT_EQ(VariableTable[2], 1);
    EXPECT_EQ(VariableTable[9], 9) << "the rescan ran nothing before the return point";
    EXPECT_EQ(GosubStack.Depth, 0);
}

// A loop with a click wait that the right-click event script interrupts:
// the event's return resumes the wait, and the loop still jumps back.
TEST_F(ScriptFlowJumps, ALoopInterruptedByTheRightClickEventJumpsBack) {
    WriteScript("main", "loop:\n"
                        "ArithConst 0, 1, 1\n"
                        "WaitClick\n"
                        "IfVarConst 1, 1, 3, \"loop\"\n"
                        "SetVar 2, 1\n"
                        "WaitClick\n");
    WriteScript("ev", "ArithConst 0, 7, 1\nRestoreScene\nReturn\n");
    Start("main");
    ASSERT_EQ(Script.WaitState, WaitClick);
    ASSERT_EQ(VariableTable[1], 1);
    std::string printed = Stderr([&] {
        CallRightClickScript("ev", "");
        Resume(); // the event runs and returns into the interrupted wait
        ASSERT_EQ(VariableTable[7], 1);
        ASSERT_STREQ(Script.ScriptName, "main");
        ASSERT_EQ(Script.WaitState, WaitClick);
        Resume();
        EXPECT_EQ(VariableTable[1], 2) << "the loop went round again";
        Resume();
        Resume();
    });
    EXPECT_EQ(printed.find("No Label"), std::string::npos) << printed;
    EXPECT_FALSE(Stopped());
    EXPECT_EQ(VariableTable[1], 3);
    EXPECT_EQ(VariableTable[2], 1);
}

// Every way back to the title ends a replay: the reset of the return-to-title
// opcode and the stop program of a fatal script error. The next game's
// OpEndReplay then does nothing.
TEST_F(ScriptFlowJumps, TheTitleEndsTheReplay) {
    WriteScript("extras", "OpenReplayList\nSetVar 1, 1\nWaitClick\n");
    WriteScript("memory", "scene:\nReturnToTitle\n");
    WriteScript("broken", "scene:\nGoto \"nowhere\"\n");
    WriteScript("Start", "logo:\nSetVar 3, 3\nEndReplay\nSetVar 4, 4\nWaitClick\n");
    std::strcpy(Script.StartScriptName, "Start");
    for (const char* scene : {"memory", "broken"}) {
        SCOPED_TRACE(scene);
        std::memset(VariableTable, 0, sizeof(VariableTable));
        Start("extras");
        ReplayState.Active = 1;
        std::strcpy(ReplayState.ReturnScript, "extras");
        ReplayState.ReturnPosition = 1; // behind OpenReplayList
        std::string printed = Stderr([&] {
            Start(scene, "scene");
            // The stop program waits for its click, then returns to the title.
            if (Script.WaitState == WaitClick) Resume();
        });
        EXPECT_EQ(ReplayState.Active, 0);
        for (int pass = 0; pass < 10 && Script.WaitState != WaitClick; ++pass) {
            FinishTimers();
            RunUntilWait();
        }
        EXPECT_STREQ(Script.ScriptName, "Start");
        EXPECT_EQ(VariableTable[3], 3);
        EXPECT_EQ(VariableTable[4], 4) << "the title's OpEndReplay went on";
        EXPECT_EQ(VariableTable[1], 0) << "nothing jumped back into the extras";
    }
}
