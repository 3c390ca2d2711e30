// The dispatcher, the operand encodings, the boot program and the opcode
// table as the assembler and the label search see it.
#include <cstring>

#include "script/interpreter.h"
#include "script/message.h"
#include "script/opcodes.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "script/script_state.h"
#include "tests/script/script_fixture.h"
#include "tools/bsasm/assembler.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Returns the boot program as a vector, so that tests can compare length and content in one step.
// BuildBootProgram reports how many bytes it wrote. The longest result the cases below imply is 49
// bytes: 34 of head, 1 + 8 for a full name, 1 + 4 for "Logo" and the closing FF, which fits the 64
// here.
Bytes BootBytes(const char* name, int fromStart) {
    std::uint8_t buffer[64];
    int n = BuildBootProgram(name, fromStart, buffer);
    return Bytes(buffer, buffer + n);
}

// The boot program up to the load's opcode, as the reset writes it.
const Bytes BootHead = {
    0xE0, 0xFF, 0xFF, 0xFF,                                     // SetOptions FFFF FF
    0xA1,                                                       // StopSoundEffect
    0x02, 0x00,                                                 // SetSpeaker ""
    0x00, 0x00,                                                 // ShowMessage ""
    0x91, 0xC8, 0x00,                                           // FadeOutBgm 200
    0x28, 0xFF, 0x00, 0x00, 0x00,                               // FillLayers FF black
    0x2B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC8, 0x00, // WaveEffect 0 0 0 0 200
    0x20, 0x03, 0xC8, 0x00,                                     // Transition 3 200
    0x92,                                                       // StopBgm
    0x1E,                                                       // ResetTicks
    0xF0,                                                       // LoadScript
};

// Takes a by value because the insert changes it; the shared BootHead that callers pass stays as
// it was.
Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The tail after LoadScript is two length-prefixed strings and an FF. The first is the script
// name, cut to eight characters, with "Start" standing in for an empty name. The second is empty
// when fromStart is 1 and "Logo" when it is 0.
TEST(BootProgram, BytesForEachStartScript) {
    struct Case {
        const char* name;
        int fromStart;
        Bytes tail;
    } cases[] = {
        {"Start", 1, {5, 'S', 't', 'a', 'r', 't', 0, 0xFF}},
        {"Start", 0, {5, 'S', 't', 'a', 'r', 't', 4, 'L', 'o', 'g', 'o', 0xFF}},
        {"Env", 1, {3, 'E', 'n', 'v', 0, 0xFF}},
        {"", 1, {5, 'S', 't', 'a', 'r', 't', 0, 0xFF}},
        {"ABCDEFGHIJKL", 1, {8, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 0, 0xFF}},
    };
    for (const Case& c : cases) {
        Bytes expected = Concat(BootHead, c.tail);
        EXPECT_EQ(BootBytes(c.name, c.fromStart), expected) << c.name << " " << c.fromStart;
    }
    // The head is 34 bytes. "Start" adds 6, an empty second string 1 and FF 1, giving 42; "Logo"
    // takes 5 bytes instead of 1, giving 46.
    EXPECT_EQ(BootBytes("Start", 1).size(), 42u);
    EXPECT_EQ(BootBytes("Start", 0).size(), 46u);
}

class InterpreterTest : public ScriptTest {};

// The fields set before the call hold values the reset has to change, so a reset that skips one of
// them fails here instead of passing on a state that was already right.
TEST_F(InterpreterTest, ResetInstallsTheBootProgramAndClearsTheSearch) {
    std::strcpy(Script.StartScriptName, "Start");
    Script.LabelSearch = 1;
    Script.WaitState = WaitClick;
    SkipMode = 1;
    TextObjectTable[0] = TextObject{3, 100, 40};
    TextLayerDirty = 0;
    ResetInterpreter(0);
    // Has to hold before the comparison below, which reads 46 bytes from the script buffer. The 46
    // also shows that an argument of 0 selects the form with "Logo".
    ASSERT_EQ(Script.Length, 46);
    EXPECT_EQ(0, std::memcmp(Script.Buffer, BootBytes("Start", 0).data(), 46));
    EXPECT_EQ(Script.Position, 0);
    EXPECT_EQ(Script.LabelSearch, 0);
    EXPECT_EQ(Script.WaitState, WaitNone);
    EXPECT_EQ(SkipMode, 0);
    EXPECT_EQ(QuitConfirm, 1);
    EXPECT_EQ(SkipAllowed, 1);
    EXPECT_EQ(Scene.Display.SystemButtons, 1);
    EXPECT_EQ(MessageRun.SpeedFactor, 32);
    // An unused text object is marked with -1. Zeroing the table would not do, since 0 is the
    // index of a real string variable.
    for (const TextObject& object : TextObjectTable) EXPECT_EQ(object.StringVariable, -1);
    EXPECT_EQ(TextLayerDirty, 1) << "the emptied text objects leave the text layer";
}

// Filling the block with AB first means that a byte the clear misses, padding included, shows up
// as nonzero. The assertion stops at the first such byte and prints its offset.
TEST(SceneStateBlock, ClearZeroesEveryByte) {
    std::memset(&Scene, 0xAB, sizeof(Scene));
    ClearSceneState();
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&Scene);
    for (size_t i = 0; i < sizeof(Scene); ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

TEST_F(InterpreterTest, UnknownOpcodeCountsAsTwoBytes) {
    // The second byte, 0x10, is itself the opcode of WaitClick. If the unknown 0x06 were passed
    // over as a single byte, the next step would start at offset 1 and run that 0x10 as an
    // instruction; Position 2 and the untouched WaitState rule this out.
    Install(".bytes 0x06 0x10\nWaitClick");
    // Set by hand so that the check for 0 after the step shows that executing even an unknown
    // opcode clears it.
    Script.ClickWait = 1;
    Script.WaitState = WaitNone;
    ExecuteInstruction();
    EXPECT_EQ(Script.Position, 2);
    EXPECT_EQ(Script.InstructionStart, 0);
    EXPECT_EQ(Script.ClickWait, 0);
    EXPECT_EQ(Script.WaitState, WaitNone);
    ExecuteInstruction();
    EXPECT_EQ(Script.WaitState, WaitClick);
}

// Running off the end, or an instruction whose operands are cut by the end,
// stops the script with the stop program (wait for a click, then the title).
TEST_F(InterpreterTest, RunningOffTheEndStopsTheScript) {
    const char* scripts[] = {
        "SetTextSpeed 7",        // ends without a jump
        ".bytes 0x11 0x05",      // Wait with one of its two operand bytes
        ".bytes 0x00 0x09 0x41", // a message text longer than the script
        ".bytes 0x1F 1 2 3",     // WaitUntil cut short
    };
    for (const char* text : scripts) {
        Install(text);
        // Each case ends in WaitClick, so the state is put back to keep one case's wait from
        // counting for the next.
        Script.WaitState = WaitNone;
        RunUntilWait(10);
        // The two bytes of the stop program have replaced the script. This is asserted, not just
        // expected, because the lines below index the buffer.
        ASSERT_EQ(Script.Length, 2) << text;
        EXPECT_EQ(Script.Buffer[0], 0x10) << text;
        EXPECT_EQ(Script.Buffer[1], 0xFF) << text;
        EXPECT_EQ(Script.Position, 1) << text; // the stop program's click wait ran
        EXPECT_EQ(Script.WaitState, WaitClick) << text;
        EXPECT_EQ(Script.LabelSearch, 0) << text;
    }
}

TEST(Fetchers, EncodingsAndBounds) {
    static std::uint8_t code[] = {0xF6, 0xFF, 0x34, 0x12, 0x78, 0x56, 0x34, 0x92, 0x03, 'a', 'b'};
    // Script is a global and this test has no fixture, so Buffer and Length are saved here and
    // restored at the end; otherwise Script would go on pointing at this test's own array.
    std::uint8_t* saved = Script.Buffer;
    int savedLength = Script.Length;
    Script.Buffer = code;
    Script.Length = sizeof(code);
    Script.Position = 0;
    // Operands are little-endian: F6 FF reads as 0xFFF6, which is -10 once sign-extended, and 34
    // 12 reads as 0x1234. The four-byte value has its top bit set, so it must come out negative.
    EXPECT_EQ(SignExtend16(FetchU16()), -10);
    EXPECT_EQ(FetchU16(), 0x1234);
    EXPECT_EQ(FetchI32(), static_cast<int>(0x92345678u));
    char text[8];
    // The pstr claims three bytes but only two are left: bounded, no overrun.
    EXPECT_EQ(FetchString(text, sizeof(text)), 3);
    EXPECT_STREQ(text, "ab");
    EXPECT_EQ(Script.Position, Script.Length);
    // A fetch at the end of the script yields 0 and reads nothing past the buffer.
    EXPECT_EQ(FetchU8(), 0);
    Script.Buffer = saved;
    Script.Length = savedLength;
}

// Every opcode with its largest operands: the table's length, the assembler
// and the disassembler agree on every byte.
TEST(OpcodeTable, AssemblerDisassemblerAndLengthsAgree) {
    int count = 0;
    const OpcodeEntry* list = OpcodeList(&count);
    // Adding or removing an opcode changes this count, and with it the step count in the label
    // search test, which is this number plus one.
    ASSERT_EQ(count, 77);
    std::string big(255, 'x');
    for (int k = 0; k < count; ++k) {
        const OpcodeEntry& entry = list[k];
        // Comparing addresses, not contents, also proves that no two entries share a byte or a
        // name: a look-up can return only one of them, so the other would fail.
        EXPECT_EQ(FindOpcode(entry.Byte), &entry);
        EXPECT_EQ(FindOpcodeByName(entry.Name), &entry);
        std::string line = entry.Name;
        int expected = 1;
        // Holds the value of the latest byte operand, because an 'h' operand has no count of its
        // own and takes it from there.
        int lastByte = 0;
        for (const char* op = entry.Operands; *op; ++op) {
            switch (*op) {
            case 'b':
                line += " 255";
                lastByte = 255;
                expected += 1;
                break;
            case 'w':
                line += " 65535";
                expected += 2;
                break;
            case 'i':
                line += " -32768";
                expected += 2;
                break;
            case 'd':
                line += " -2147483648";
                expected += 4;
                break;
            case 's':
                line += " \"" + big + "\"";
                // One length byte and 255 characters, the most that a length byte can express.
                expected += 256;
                break;
            case 'h':
                // Each record is 15 two-byte numbers, so a count of 255 gives 3825 numbers, or
                // 7650 bytes.
                for (int r = 0; r < lastByte * 15; ++r) line += " -1";
                expected += 30 * lastByte;
                break;
            }
        }
        std::vector<std::uint8_t> code;
        std::string error;
        ASSERT_EQ(AssembleScript(line, &code, &error), 1) << entry.Name << ": " << error;
        ASSERT_EQ(static_cast<int>(code.size()), expected) << entry.Name;
        EXPECT_EQ(code[0], entry.Byte);
        int n = static_cast<int>(code.size());
        EXPECT_EQ(InstructionLength(code.data(), n, 0), expected) << entry.Name;
        // With its last byte missing, an instruction has no valid length. For an opcode without
        // operands this leaves zero bytes, which must give -1 as well.
        EXPECT_EQ(InstructionLength(code.data(), n - 1, 0), -1) << entry.Name;
        std::vector<std::uint8_t> again;
        // Assembling the disassembler's text again must restore the same bytes, so the two tools
        // have to change together when an operand kind does.
        ASSERT_EQ(AssembleScript(DisassembleScript(code.data(), n), &again, &error), 1) << error;
        EXPECT_EQ(again, code) << entry.Name;
    }
}

TEST(Assembler, TextFormAndItsErrors) {
    struct Case {
        const char* text;
        Bytes code; // empty: the assembler refuses the text
    } cases[] = {
        {"start:\nGoto \"start\"",
         {0x01, 5, 's', 't', 'a', 'r', 't', 0x50, 5, 's', 't', 'a', 'r', 't'}},
        {"SetVar 5, -3  # comment", {0x40, 5, 0, 0xFD, 0xFF, 0xFF, 0xFF}},
        {"PlaceTextObject 1 -10 0x20 -1", {0x04, 1, 0xF6, 0xFF, 0x20, 0, 0xFF, 0xFF}},
        {"ShowMessage \"\\x82\\xA0\\n\"", {0x00, 3, 0x82, 0xA0, 0x0A}},
        {"ShowMessage \"\xE3\x81\x82\"", {0x00, 2, 0x82, 0xA0}}, // UTF-8 to code page 932
        {".bytes 0x06 \"ab\"", {0x06, 'a', 'b'}},
        {"SetTextSpeed 256", {}},
        {"SetTextSpeed", {}},
        {"SetTextSpeed 1 2", {}},
        {"Nonsense 1", {}},
        {"ShowMessage \"open", {}},
        {"ImageChoice 1 \"a\" \"b\" \"c\" 1 2 3", {}}, // one record needs 15 numbers
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> code;
        std::string error;
        int ok = AssembleScript(c.text, &code, &error);
        if (c.code.empty()) {
            EXPECT_EQ(ok, 0) << c.text;
            EXPECT_NE(error.find("line 1"), std::string::npos) << error;
        } else {
            EXPECT_EQ(ok, 1) << c.text << ": " << error;
            EXPECT_EQ(code, c.code) << c.text;
        }
    }
}

TEST(Assembler, PlainScriptsNeverStartWithTheMagic) {
    // These first two bytes make the code unfit for a plain file: with 0 as the second argument
    // MakeScriptFile refuses it, with 1 it succeeds and ScriptFileCode gives back the same bytes.
    std::vector<std::uint8_t> code = {'R', 'y', 0x10};
    std::vector<std::uint8_t> file;
    std::string error;
    EXPECT_EQ(MakeScriptFile(code, 0, &file, &error), 0);
    EXPECT_EQ(MakeScriptFile(code, 1, &file, &error), 1);
    std::vector<std::uint8_t> back;
    EXPECT_EQ(ScriptFileCode(file, &back), 1);
    EXPECT_EQ(back, code);
}

} // namespace
