// The choice and text-input opcodes: what each sets up, how the choice ends
// (timer, click, nothing to click), and the input's limits.
#include "tests/script/script_fixture.h"

#include "input/click.h"
#include "input/mouse_state.h"
#include "input/text_input.h"
#include "platform/shared_int.h"
#include "screens/choice_plates.h"
#include "screens/screen_stack.h"
#include "script/choice_opcodes.h"
#include "script/choice_state.h"
#include "script/interpreter.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "shell/frame_driver.h"

#include <cstring>
#include <string>

namespace {

// Fixture for tests that run choice and input instructions one at a time and then look at the
// global state they leave. Where a test goes on, it drives that state by hand with OnTimerTick,
// StepWaitState, ProcessClick or OnCharInput.
class ChoiceTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // A running countdown holds a choice's time limit, so one left over from elsewhere would
        // upset the tick counts below.
        AnimationTimers = AnimationCountdowns{};
        // Starts at 1 so that the 0 expected after a text choice can only come from the
        // instruction.
        ButtonsShown = 1;
        SkipMode = 0;
        Script.ClickSkip = 0;
    }
    // Runs the one instruction at position 0 of text.
    void RunOne(const std::string& text) {
        // The case before may have left WaitClick here; clearing it makes the state seen
        // afterwards the one this instruction set.
        Script.WaitState = WaitNone;
        Install(text);
        ExecuteInstruction();
    }
};

std::string Repeat(const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

// A hotspot record as the assembler takes it: flag, area, placement, parts.
std::string Record(int flag, int left, int top, int right, int bottom) {
    // The text begins with a comma so that records can be appended straight to the image names.
    // The placement 100, 200, 140, 230 is 40 wide and 30 high, and the last six numbers are the
    // left and top of three parts: 0, 0, then -1, 5, then 8, 0.
    return ", " + std::to_string(flag) + ", " + std::to_string(left) + ", " + std::to_string(top) +
           ", " + std::to_string(right) + ", " + std::to_string(bottom) +
           ", 100, 200, 140, 230, 0, 0, -1, 5, 8, 0";
}

TEST_F(ChoiceTest, TextChoicesKeepOneToThreeItemsAndWholeCharactersOfLines) {
    // The doubled backslashes leave the escapes for the assembler to turn into bytes.
    const std::string hundred = Repeat("\\x82\\xA0", 70); // 140 bytes of "あ"
    // The count is held to 1 to 3 whatever the text contains: 0 gives one item, 4 and 255 give
    // three. A text with fewer breaks than items leaves the remaining lines empty.
    struct Case {
        int count;
        std::string text;
        int items;
        const char* lines[3];
    } cases[] = {
        {2, "yes\\nno", 2, {"yes", "no", ""}},
        {2, "yes\\r\\nno", 2, {"yes", "no", ""}},
        {2, "yes\\n\\rno", 2, {"yes", "no", ""}},
        {3, "a\\n\\nc", 3, {"a", "", "c"}}, // LF LF is two breaks
        {0, "one", 1, {"one", "", ""}},
        {1, "one", 1, {"one", "", ""}},
        {4, "a\\nb\\nc\\nd", 3, {"a", "b", "c"}},
        {255, "a\\nb", 3, {"a", "b", ""}},
    };
    for (const Case& c : cases) {
        RunOne("TextChoice " + std::to_string(c.count) + ", \"" + c.text + "\"\nWaitClick\n");
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Scene.Choice.ItemCount, c.items);
        // The three lines are compared even for a single item, because a shorter choice must clear
        // what the one before it wrote: "one" follows "a", "", "c", and the old "c" must be gone.
        for (int i = 0; i < 3; ++i) EXPECT_STREQ(ChoiceLines[i], c.lines[i]) << i;
        EXPECT_EQ(SharedLoad(Scene.Choice.TextChoiceShown), 1);
        EXPECT_EQ(Scene.Choice.Selection, 0);
        // An untimed choice carries -1, not 0, as its limit.
        EXPECT_EQ(SharedLoad(Scene.Choice.TimeLimit), -1);
        EXPECT_EQ(Script.WaitState, WaitClick);
        EXPECT_EQ(Script.ClickWait, 1);
        EXPECT_EQ(ButtonsShown, 0);
        EXPECT_EQ(TextLayerDirty, 1);
        EXPECT_EQ(Script.Buffer[Script.Position], 0x10); // behind the text
    }

    // A line of 140 bytes keeps 128, cut after a whole character; an odd
    // start puts a double-byte character across the limit, which goes whole.
    RunOne("TextChoice 1, \"" + hundred + "\"\n");
    EXPECT_EQ(std::strlen(ChoiceLines[0]), 128u);
    RunOne("TextChoice 1, \"x" + hundred + "\"\n");
    // One byte and 63 pairs make 127; the 64th pair would take bytes 128 and 129, so it is
    // dropped.
    EXPECT_EQ(std::strlen(ChoiceLines[0]), 127u);
    EXPECT_EQ(ChoiceLines[0][0], 'x');
}

TEST_F(ChoiceTest, TimedChoiceRunsOutOnlyWhileNothingElseAnimatesAndLeavesNothingChosen) {
    // The argument 50 becomes a limit of 500 ticks. The SetVar behind the jump is reached only if
    // the jump takes neither label, so 7 marks that path.
    Install("TextChoiceTimed 50, 2, \"a\\nb\"\nChoiceJump \"one\\ntwo\"\nSetVar 1, 7\n"
            "WaitClick\none:\nSetVar 1, 1\nWaitClick\ntwo:\nSetVar 1, 2\nWaitClick\n");
    ExecuteInstruction();
    ASSERT_EQ(SharedLoad(Scene.Choice.TimeLimit), 500);
    // The plates' opening holds the limit.
    SharedStore(AnimationTimers.Overlay, 50);
    // These 50 ticks use up the overlay countdown, and even the last of them takes nothing from
    // the limit.
    for (int i = 0; i < 50; ++i) OnTimerTick();
    EXPECT_EQ(SharedLoad(Scene.Choice.TimeLimit), 500);
    // 499 of the 500 ticks leave one, so the step after them must keep waiting; the single tick
    // further down ends the choice.
    for (int i = 0; i < 499; ++i) OnTimerTick();
    StepWaitState();
    EXPECT_EQ(Script.WaitState, WaitClick);
    OnTimerTick();
    StepWaitState();
    EXPECT_EQ(Script.WaitState, WaitNone);
    EXPECT_EQ(Scene.Choice.Selection, 0);
    EXPECT_EQ(SharedLoad(Scene.Choice.TextChoiceShown), 0);
    RunUntilWait();
    EXPECT_EQ(VariableTable[1], 7); // the jump fell through
}

TEST_F(ChoiceTest, HiddenHotspotsKeepTheNumbersOfTheirRecordsForTheClick) {
    // The clear flag drops the second record, while the records with -1 need no flag.
    FlagTable[7] = 0;
    Install("ImageChoice 3, \"mapA\", \"\", \"mapC\"" + Record(-1, 0, 0, 99, 99) +
            Record(7, 100, 0, 199, 99) + Record(-1, 200, 0, 299, 99) +
            "\nChoiceJump \"first\\nsecond\\nthird\"\nWaitClick\nfirst:\nSetVar 2, 1\nWaitClick\n"
            "second:\nSetVar 2, 2\nWaitClick\nthird:\nSetVar 2, 3\nWaitClick\n");
    std::strcpy(Scene.Layers.Names[LayerStagedCharacter + 1], "kept");
    // The mouse rests on the third record's area when the choice comes up.
    MouseState.X = 250;
    MouseState.Y = 50;
    MouseState.LeftDown = 0;
    ExecuteInstruction();
    EXPECT_EQ(Script.WaitState, WaitClick);
    // Until the click, Selection is the place among the kept hotspots, counted from 1, and not the
    // record number: the third record is second here.
    EXPECT_EQ(Scene.Choice.Selection, 2) << "hovered at once: the second kept hotspot";
    EXPECT_EQ(SharedLoad(Scene.Choice.ImageChoiceShown), 1);
    EXPECT_EQ(Scene.Choice.ImageChoicePrepared, 0);
    ASSERT_EQ(Scene.Choice.ItemCount, 2);
    EXPECT_EQ(Scene.HotspotTable[0].Number, 1);
    EXPECT_EQ(Scene.HotspotTable[1].Number, 3);
    const Hotspot& h = Scene.HotspotTable[1];
    EXPECT_EQ(h.Area.Left, 200);
    EXPECT_EQ(h.Area.Right, 299);
    // Parts are placement-sized where both coordinates are 0 or more.
    EXPECT_EQ(h.Normal.Right, 40);
    EXPECT_EQ(h.Normal.Bottom, 30);
    // One negative coordinate is enough to mean no part: the top given is 5, yet the right edge
    // stays -1 and is not widened to 39.
    EXPECT_EQ(h.Second.Left, -1);
    EXPECT_EQ(h.Second.Right, -1); // no second part
    // Left 8 plus the placement's width of 40 gives the right edge, 48.
    EXPECT_EQ(h.Pressed.Left, 8);
    EXPECT_EQ(h.Pressed.Right, 48);
    EXPECT_STREQ(Scene.Layers.Names[LayerStagedCharacter + 0], "mapA");
    EXPECT_STREQ(Scene.Layers.Names[LayerStagedCharacter + 1], "kept"); // empty name: unchanged
    EXPECT_STREQ(Scene.Layers.Names[LayerStagedCharacter + 2], "mapC");
    EXPECT_EQ(Script.Buffer[Script.Position], 0x51);

    // The click selects the hovered hotspot's record number.
    ProcessClick(1);
    EXPECT_EQ(Scene.Choice.Selection, 3);
    EXPECT_EQ(Script.WaitState, WaitNone);
    RunUntilWait();
    // The jump goes by the record number 3; the place 2 would have led to the second label and
    // stored 2.
    EXPECT_EQ(VariableTable[2], 3);
}

TEST_F(ChoiceTest, AnImageChoiceWithNothingToClickEndsAtOnce) {
    FlagTable[7] = 0;
    for (const char* op : {"ImageChoice 2", "ImageChoiceTimed 30, 2"}) {
        SCOPED_TRACE(op);
        Script.WaitState = WaitNone;
        // Neither record is kept: flag 7 is clear, and a record naming flag 5000 is dropped as
        // well.
        Install(std::string(op) + ", \"a\", \"b\", \"c\"" + Record(7, 0, 0, 9, 9) +
                Record(5000, 0, 0, 9, 9) + "\nSetVar 3, 1\nWaitClick\n");
        ExecuteInstruction();
        EXPECT_EQ(Script.WaitState, WaitNone);
        EXPECT_EQ(Scene.Choice.ItemCount, 0);
        EXPECT_EQ(Scene.Choice.Selection, 0);
        EXPECT_EQ(SharedLoad(Scene.Choice.ImageChoiceShown), 0);
        RunUntilWait();
        EXPECT_EQ(VariableTable[3], 1);
    }
    Script.WaitState = WaitNone;
    // With no records at all the script also runs on; storing 2 tells this run from the loop's 1.
    Install("ImageChoice 0, \"a\", \"b\", \"c\"\nSetVar 3, 2\nWaitClick\n");
    RunUntilWait();
    EXPECT_EQ(VariableTable[3], 2);
}

TEST_F(ChoiceTest, APreparedChoiceWaitsForItsShowInstruction) {
    Install("ShowImageChoice\nImageChoicePreparedTimed 20, 1, \"a\", \"b\", \"c\"" +
            Record(-1, 0, 0, 9, 9) + "\nSetVar 4, 1\nShowImageChoice\nSetVar 4, 2\n");
    ExecuteInstruction(); // nothing prepared: nothing happens
    EXPECT_EQ(Script.WaitState, WaitNone);
    EXPECT_EQ(SharedLoad(Scene.Choice.ImageChoiceShown), 0);
    // Preparing fills in the choice and its limit, 20 * 10 = 200, but neither shows it nor makes
    // the script wait.
    ExecuteInstruction();
    EXPECT_EQ(Script.WaitState, WaitNone);
    EXPECT_EQ(Scene.Choice.ImageChoicePrepared, 1);
    EXPECT_EQ(SharedLoad(Scene.Choice.ImageChoiceShown), 0);
    EXPECT_EQ(SharedLoad(Scene.Choice.TimeLimit), 200);
    RunUntilWait();
    // The value 1 shows that the script stopped at the second ShowImageChoice, before the SetVar
    // that stores 2.
    EXPECT_EQ(VariableTable[4], 1);
    EXPECT_EQ(Script.WaitState, WaitClick);
    EXPECT_EQ(Scene.Choice.ImageChoicePrepared, 0);
    EXPECT_EQ(SharedLoad(Scene.Choice.ImageChoiceShown), 1);
    EXPECT_EQ(Script.ClickWait, 1);
}

TEST_F(ChoiceTest, LongImageNamesAreCutToTheLayerNameOnAWholeCharacter) {
    // 20 bytes and a double-byte character that would end at byte 22.
    Install("ImageChoice 1, \"" + Repeat("a", 20) + "\\x82\\xA0\", \"\", \"\"" +
            Record(-1, 0, 0, 9, 9) + "\n");
    ExecuteInstruction();
    EXPECT_EQ(std::string(Scene.Layers.Names[LayerStagedCharacter]), Repeat("a", 20));
}

TEST_F(ChoiceTest, InputStartsFromTheVariableWithinItsLimit) {
    ImeEnabled = 0;
    std::strcpy(StringVariableTable[5], "abcdefghijklmnopqrst"); // 20 bytes
    RunOne("InputString 5, 8, \"prompt\"\nWaitClick\n");
    EXPECT_EQ(StringInput.Active, 1);
    EXPECT_EQ(StringInput.Target, 5);
    EXPECT_STREQ(StringInput.Buffer, "abcdefgh");
    EXPECT_EQ(ImeEnabled, 1);
    EXPECT_EQ(Script.WaitState, WaitClick);
    EXPECT_EQ(Scene.Display.MessageWindowShown, 1);
    EXPECT_EQ(Scene.Display.MessageTextShown, 1);
    EXPECT_EQ(Script.Buffer[Script.Position], 0x10);

    // The limit never passes what a variable holds; the start text is cut
    // on a whole character.
    std::strcpy(StringVariableTable[6], "a\x82\xA0");
    // The variable holds three bytes, and a limit of 2 would split the pair, so only the "a" is
    // taken.
    RunOne("InputString 6, 2, \"\"\n");
    EXPECT_STREQ(StringInput.Buffer, "a");
    RunOne("InputString 6, 200, \"\"\n");
    EXPECT_EQ(StringInput.ByteLimit, InputByteLimitMax);
    // The buffer starts with the variable's three bytes, so 125 of these characters fit and the
    // rest are ignored.
    for (int i = 0; i < 300; ++i) OnCharInput('z');
    EXPECT_EQ(std::strlen(StringInput.Buffer), 128u);

    // Variable 70 does not exist: nothing starts, the script goes on.
    StringInput.Active = 0;
    RunOne("InputString 70, 8, \"name\"\nSetVar 1, 9\n");
    EXPECT_EQ(StringInput.Active, 0);
    EXPECT_EQ(Script.WaitState, WaitNone);
    // Running the SetVar shows that the refused instruction was still passed over whole, its text
    // included.
    ExecuteInstruction();
    EXPECT_EQ(VariableTable[1], 9);
}

TEST_F(ChoiceTest, TypedTextKeepsWholeCharactersAndTheClickStoresIt) {
    StringInput = StringInputState{};
    RunOne("InputString 8, 10, \"\"\n");
    // Nine of the ten bytes are filled, leaving room for a single-byte character but not for a
    // pair.
    for (const char* typed = "123456789"; *typed; ++typed) OnCharInput(*typed);
    // A double-byte character arrives as two calls, first byte then second. After the refusal
    // nothing of it may stay pending, or the '0' that follows would not be taken as a character of
    // its own.
    OnCharInput(0x82);
    OnCharInput(0xA0);
    EXPECT_STREQ(StringInput.Buffer, "123456789"); // a double-byte character does not fit
    OnCharInput('0');
    EXPECT_STREQ(StringInput.Buffer, "1234567890");
    OnCharInput(12); // Ctrl+L
    EXPECT_STREQ(StringInput.Buffer, "");
    // The first two bytes form one character, 0x61 is a plain "a", and 8 is a backspace that
    // removes just that "a".
    for (int b : {0x82, 0xE1, 0x61, 8}) OnCharInput(b);
    EXPECT_STREQ(StringInput.Buffer, "\x82\xE1");

    // A click confirms only with text and as a real click.
    ProcessClick(0);
    EXPECT_EQ(StringInput.Active, 1);
    ProcessClick(1);
    EXPECT_EQ(StringInput.Active, 0);
    EXPECT_STREQ(StringVariableTable[8], "\x82\xE1");
    // The click that stores the text also turns off the input method that InputString turned on.
    EXPECT_EQ(ImeEnabled, 0);
    EXPECT_EQ(Script.WaitState, WaitNone);
}

} // namespace
