// Labels and the label search.
#include <cstring>
#include <string>

#include "script/interpreter.h"
#include "script/labels.h"
#include "script/opcodes.h"
#include "script/scene_state.h"
#include "script/script_state.h"
#include "tests/script/script_fixture.h"

namespace {

// Adds the two halves of a label search to the fixture: StartSearch sets the name and the flag,
// RunSearch steps the interpreter until the flag drops. The script has to be installed before the
// search is stepped.
class LabelTest : public ScriptTest {
protected:
    // Starts a search for name from the script's first byte, as a load does.
    void StartSearch(const char* name) {
        // The strcpy below writes only as far as its terminator, so the rest of a longer earlier
        // name is wiped first. The name must fit LabelName together with its terminator.
        std::memset(Scene.LabelName, 0, sizeof(Scene.LabelName));
        std::strcpy(Scene.LabelName, name);
        Script.LabelSearch = 1;
        Script.Position = 0;
    }
    std::string RunSearch(int maxSteps = 100000) {
        testing::internal::CaptureStderr();
        // The flag drops both when the label is found and when the search gives up, so callers
        // tell the two apart by the position or the returned stderr text. The step limit keeps a
        // search that never ends from hanging the test.
        for (int i = 0; i < maxSteps && Script.LabelSearch; ++i) ExecuteInstruction();
        return testing::internal::GetCapturedStderr();
    }
};

// Every opcode with its largest operands, in table order.
std::string EveryOpcodeText() {
    int count = 0;
    const OpcodeEntry* list = OpcodeList(&count);
    std::string big(255, 'x');
    std::string text;
    for (int k = 0; k < count; ++k) {
        text += list[k].Name;
        // Starts at 0 for each opcode; an 'h' operand multiplies the byte operand before it by 15
        // to get its count of numbers.
        int lastByte = 0;
        for (const char* op = list[k].Operands; *op; ++op) {
            switch (*op) {
            case 'b':
                text += " 255";
                lastByte = 255;
                break;
            case 'w':
                text += " 65535";
                break;
            case 'i':
                text += " -1";
                break;
            case 'd':
                text += " -1";
                break;
            case 's':
                text += " \"" + big + "\"";
                break;
            case 'h':
                for (int r = 0; r < lastByte * 15; ++r) text += " -1";
                break;
            }
        }
        text += "\n";
    }
    return text;
}

TEST_F(LabelTest, SearchPassesOverEveryOpcodeAndLandsOnItsLabel) {
    std::string body = EveryOpcodeText();
    // The body is assembled on its own to learn where the target's label instruction will begin.
    int bodyLength = static_cast<int>(Assemble(body).size());
    Install(body + "target:\nSetTextSpeed 5\n");
    StartSearch("target");
    // Taken after StartSearch, so that the setup of the search itself does not count as a change.
    std::vector<std::uint8_t> before = CaptureInterpreterState();
    int steps = 0;
    testing::internal::CaptureStderr();
    while (Script.LabelSearch && steps < 1000) {
        ExecuteInstruction();
        ++steps;
        ASSERT_EQ(Script.WaitState, WaitNone) << "after step " << steps;
    }
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "");
    EXPECT_EQ(steps, 78); // 77 opcodes and the label
    // The search ends behind the label instruction, whose length is 1 opcode byte, 1 length byte
    // and 6 characters.
    EXPECT_EQ(Script.Position, bodyLength + 8);
    EXPECT_EQ(Script.InstructionStart, bodyLength);
    EXPECT_TRUE(CaptureInterpreterState() == before) << "a handler acted during the search";
    EXPECT_NE(LookupLabel(std::string(255, 'x').c_str(), 0), 0); // passed labels are known
    EXPECT_EQ(LookupLabel("target", 0), bodyLength + 8);
}

TEST_F(LabelTest, NamesIgnoreAsciiCaseAndTheFirstRegistrationWins) {
    Install("SetTextSpeed 1\nFoo:\nSetTextSpeed 2\nfoo:\nSetTextSpeed 3\nWaitClick");
    RunUntilWait();
    // SetTextSpeed takes 2 bytes and the label "Foo" 5, so execution would go on at 7. The second
    // label would give 14.
    EXPECT_EQ(LookupLabel("foo", 0), 2 + 5);
    EXPECT_EQ(LabelTable[1].Name[0], 0);  // one entry for both spellings
    EXPECT_STREQ(Scene.LabelName, "foo"); // outside a search: the last label passed

    // A search ends at the first label of that name it passes.
    StartSearch("foo");
    RunSearch();
    EXPECT_EQ(Script.Position, 2 + 5);
}

TEST_F(LabelTest, MissingLabelStopsWithTheNoLabelBox) {
    struct Case {
        const char* text;
    } cases[] = {
        {"a:\nSetTextSpeed 1"},
        {".bytes 0x01 0x20 0x61 0x62"}, // the last text's length runs past the end
        {".bytes 0x01"},
        {"SetTextSpeed 1\n.bytes 0x52 0 1"}, // cut operands
    };
    for (const Case& c : cases) {
        Install(c.text);
        StartSearch("nowhere");
        std::string printed = RunSearch();
        EXPECT_NE(printed.find("No Label"), std::string::npos) << c.text << printed;
        EXPECT_NE(printed.find("nowhere"), std::string::npos) << c.text << printed;
        ASSERT_EQ(Script.Length, 2) << c.text;
        EXPECT_EQ(Script.Buffer[0], 0x10);
        // RunSearch takes no further step once the flag is 0, so the click wait has to run within
        // the same step that gives up the search.
        EXPECT_EQ(Script.WaitState, WaitClick) << c.text; // the stop program ran on
        EXPECT_EQ(Script.LabelSearch, 0);
    }
}

TEST_F(LabelTest, AFullTableTakesNoMoreNames) {
    std::string text;
    for (int i = 0; i < 300; ++i) {
        text += 'L';
        text += std::to_string(i);
        text += ":\n";
    }
    Install(text + "WaitClick");
    StartSearch("l299");
    RunSearch();
    EXPECT_EQ(Script.LabelSearch, 0);
    // The table fills from index 0 in script order, so L255 takes the last of 256 places. Names
    // are stored in lower case.
    EXPECT_STREQ(LabelTable[LabelTableSize - 1].Name, "l255");
    EXPECT_NE(LookupLabel("l255", 0), 0);
    // A look-up returns 0 for an unknown name, which no label can have as its position, since that
    // lies behind the label's own instruction. The search still found l299, so it does not depend
    // on the name getting a place in the table.
    EXPECT_EQ(LookupLabel("l256", 0), 0);
    ExecuteInstruction();
    EXPECT_EQ(Script.WaitState, WaitClick);
}

} // namespace
