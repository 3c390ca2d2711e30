// The variable, flag and string opcodes run from assembled scripts: what
// they store, which of them rewrite the system data file, and the
// conditional jumps.
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "save/save_slots.h"
#include "script/interpreter.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "tests/script/script_fixture.h"

namespace {

class ScriptFlowVariables : public ScriptTest {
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
        std::memset(FlagTable, 0, sizeof(FlagTable));
        std::memset(StringVariableTable, 0, sizeof(StringVariableTable));
        std::memset(SaveSlotTable, 0, sizeof(SaveSlotTable));
        SaveCalls = SaveCallCounts{};
    }

    // Runs the text up to its closing WaitClick.
    void Run(const std::string& text) {
        Install(text + "\nWaitClick\n");
        RunUntilWait();
        ASSERT_EQ(Script.WaitState, WaitClick);
    }
};

TEST_F(ScriptFlowVariables, ArithmeticOpcodesFollowTheOperatorTable) {
    struct Case {
        int Op;
        std::int32_t Value;
        std::int32_t Operand;
        std::int32_t Expected;
    };
    const Case cases[] = {
        {ArithAdd, -5, 3, -2},
        {ArithSub, INT_MIN, 1, INT_MAX},
        {ArithMul, -6, 7, -42},
        {ArithDiv, -7, 2, -3},
        {ArithDiv, 9, 0, 9},
        {ArithDiv, INT_MIN, -1, INT_MIN},
        {ArithMod, -7, 2, -1},
        {ArithMod, 9, 0, 9},
        {ArithMod, INT_MIN, -1, 0},
        {ArithShl, 1, 33, 2},
        {ArithShl, 1, -1, INT_MIN},
        {ArithShr, -8, 1, -4},
        {ArithAnd, 0x0F0F, 0x00FF, 15},
        {ArithXor, 0x0F0F, 0xFF, 0x0FF0},
        {ArithOr, 0x0F00, 0xF0, 0x0FF0},
        {10, 77, 5, 77},
    };
    for (const Case& c : cases) {
        // The constant form, and the variable form with the operand in v20.
        VariableTable[10] = c.Value;
        VariableTable[11] = c.Value;
        VariableTable[20] = c.Operand;
        Run("ArithConst " + std::to_string(c.Op) + ", 10, " + std::to_string(c.Operand) +
            "\nArithVar " + std::to_string(c.Op) + ", 11, 20");
        EXPECT_EQ(VariableTable[10], c.Expected) << "const op " << c.Op << " on " << c.Value;
        EXPECT_EQ(VariableTable[11], c.Expected) << "var op " << c.Op << " on " << c.Value;
        EXPECT_EQ(VariableTable[20], c.Operand);
    }
}

TEST_F(ScriptFlowVariables, ArithVarTakesTheOperandBeforeTheChangeAndNeedsBothIndices) {
    VariableTable[5] = 1234;
    VariableTable[6] = 10;
    Run("ArithVar 1, 5, 5\n"      // v - v
        "ArithVar 0, 6, 1024\n"   // operand outside the table: nothing
        "ArithConst 0, 1024, 1\n" // target outside the table: nothing
        "SetVar 7, 1");           // and execution goes on behind them
    EXPECT_EQ(VariableTable[5], 0);
    EXPECT_EQ(VariableTable[6], 10);
    EXPECT_EQ(VariableTable[7], 1);
    EXPECT_EQ(SaveCalls.WriteSaveFile, 0);
}

// Which opcodes rewrite the system data file: each case is run alone and
// counts the WriteSaveFile(0) calls and the rescans that end them.
TEST_F(ScriptFlowVariables, SystemValuesAreWrittenThrough) {
    struct Case {
        const char* Text;
        int Writes;
    };
    const Case cases[] = {
        {"SetVar 511, 5", 0},
        {"SetVar 512, 5", 1},
        {"SetVar 1023, 5", 1},
        {"SetVar 1024, 5", 0},
        {"CopyVar 511, 2000", 0},
        {"CopyVar 512, 2000", 1}, // addressed: written through though unchanged
        {"CopyVar 512, 3", 1},
        {"CopyVar 3, 600", 0},
        {"ArithConst 3, 700, 0", 1}, // division by zero still addresses 700
        {"ArithConst 0, 100, 1", 0},
        {"ArithVar 0, 700, 3", 1},
        {"SetString 31, \"abc\"", 0},
        {"SetString 32, \"abc\"", 1},
        {"SetString 63, \"\"", 1},
        {"SetString 64, \"abc\"", 0},
        {"SetFlag 7", 1},
        {"SetFlag 8", 1}, // already set: still rewritten
        {"ClearFlag 9", 1},
        {"SetFlag 1024", 0},
        {"ClearFlag 65535", 0},
        {"SlotDateString 40, 1", 1},
        {"SlotTimeString 31, 1", 0},
        {"SlotDateString 40, 11", 0},
    };
    FlagTable[8] = 1;
    for (const Case& c : cases) {
        SaveCalls = SaveCallCounts{};
        Run(c.Text);
        EXPECT_EQ(SaveCalls.WriteSaveFile, c.Writes) << c.Text;
        EXPECT_EQ(SaveCalls.ScanSaveSlots, c.Writes) << c.Text;
        if (c.Writes) {
            EXPECT_EQ(SaveCalls.LastSlot, 0) << c.Text;
        }
    }
    EXPECT_EQ(FlagTable[7], 1);
    EXPECT_EQ(FlagTable[8], 1);
    EXPECT_EQ(GetFlag(1024), 0);
}

TEST_F(ScriptFlowVariables, SetAndCopyStoreTheirValues) {
    VariableTable[3] = -99;
    VariableTable[900] = 41;
    Run("SetVar 1, -2147483648\n"
        "SetVar 513, 12345\n"
        "CopyVar 2, 3\n"
        "CopyVar 4, 900\n"
        "CopyVar 900, 2000\n" // a source outside the table leaves 900 as it was
        "CopyVar 5, 65535\n"  // a pseudo-random number
        "SetFlag 0\nSetFlag 1023\nClearFlag 1023");
    EXPECT_EQ(VariableTable[1], INT_MIN);
    EXPECT_EQ(VariableTable[513], 12345);
    EXPECT_EQ(VariableTable[2], -99);
    EXPECT_EQ(VariableTable[4], 41);
    EXPECT_EQ(VariableTable[900], 41);
    EXPECT_GE(VariableTable[5], 0);
    EXPECT_LE(VariableTable[5], 32767);
    EXPECT_EQ(FlagTable[0], 1);
    EXPECT_EQ(FlagTable[1023], 0);
}

TEST_F(ScriptFlowVariables, SetStringKeepsWholeCharactersOfAtMost128Bytes) {
    const std::string a127(127, 'a');
    const std::string a128(128, 'a');
    struct Case {
        std::string Text; // assembler text of the operand
        std::string Expected;
    };
    const Case cases[] = {
        {"abc", "abc"},
        {"", ""},
        {a128, a128},
        {std::string(200, 'b'), std::string(128, 'b')},
        // A two-byte character that would end at byte 129 is left out whole.
        {a127 + "\\x82\\xA0", a127},
        {std::string(126, 'a') + "\\x82\\xA0zz", std::string(126, 'a') + "\x82\xA0"},
        // A lone lead byte at the very end of the text is kept as it is.
        {"ab\\x82", "ab\x82"},
    };
    for (const Case& c : cases) {
        std::memset(StringVariableTable[5], 'x', StringVariableSize);
        Run("SetString 5, \"" + c.Text + "\"");
        EXPECT_EQ(std::string(StringVariableTable[5]), c.Expected) << c.Text;
        EXPECT_EQ(StringVariableTable[5][StringVariableSize - 1], 0);
    }
    // Index 64 is outside the table: nothing changes, execution goes on
    // behind the text.
    Run("SetString 64, \"zzz\"\nSetVar 9, 1");
    EXPECT_EQ(VariableTable[9], 1);
    for (int i = 0; i < StringVariableCount; ++i)
        EXPECT_EQ(std::strchr(StringVariableTable[i], 'z'), nullptr) << i;
}

TEST_F(ScriptFlowVariables, SlotDateAndTimeStrings) {
    SaveSlotInfo& saved = SaveSlotTable[3];
    saved.Exists = 1;
    saved.Month = 7;
    saved.Day = 3;
    saved.Hour = 9;
    saved.Minute = 5;
    SaveSlotTable[10] = SaveSlotInfo{1, 26, 12, 31, 23, 59, 0, {}};
    struct Case {
        const char* Text;
        int Variable;
        const char* Expected;
    };
    const Case cases[] = {
        {"SlotDateString 1, 3", 1, " 7/ 3"},  {"SlotTimeString 2, 3", 2, " 9:05"},
        {"SlotDateString 3, 10", 3, "12/31"}, {"SlotTimeString 4, 10", 4, "23:59"},
        {"SlotDateString 5, 4", 5, ""},    // no game in the slot: emptied
        {"SlotDateString 6, 0", 6, "old"}, // slots outside 1-10 keep the old value
        {"SlotTimeString 7, 11", 7, "old"},
    };
    for (const Case& c : cases) {
        std::strcpy(StringVariableTable[c.Variable], "old");
        TextLayerDirty = 0;
        Run(c.Text);
        EXPECT_STREQ(StringVariableTable[c.Variable], c.Expected) << c.Text;
        EXPECT_EQ(TextLayerDirty, 1) << c.Text;
    }
    TextLayerDirty = 0;
    Run("SlotDateString 64, 3\nSetVar 1, 1");
    EXPECT_EQ(TextLayerDirty, 1);
    EXPECT_EQ(VariableTable[1], 1);
}

TEST_F(ScriptFlowVariables, ConditionalJumpsFollowTheComparison) {
    // v5 = 3 against the constant 3, and v6 = -4 against v7 = 3, for every
    // comparison code and two codes outside the table.
    struct Case {
        int Op;
        int JumpsEqual; // 3 against 3
        int JumpsLess;  // -4 against 3
    };
    const Case cases[] = {{CmpEq, 1, 0}, {CmpLt, 0, 1}, {CmpLe, 1, 1}, {CmpGt, 0, 0},
                          {CmpGe, 1, 0}, {CmpNe, 0, 1}, {6, 0, 0},     {255, 0, 0}};
    for (const Case& c : cases) {
        std::memset(VariableTable, 0, sizeof(VariableTable));
        VariableTable[5] = 3;
        VariableTable[6] = -4;
        VariableTable[7] = 3;
        const std::string op = std::to_string(c.Op);
        Run("IfVarConst " + op +
            ", 5, 3, \"Yes1\"\n"
            "SetVar 1, 1\n"
            "yes1:\n"
            "IfVarVar " +
            op +
            ", 6, 7, \"YES2\"\n"
            "SetVar 2, 1\n"
            "yes2:\n"
            "SetVar 3, 1");
        EXPECT_EQ(VariableTable[1], c.JumpsEqual ? 0 : 1) << "op " << c.Op;
        EXPECT_EQ(VariableTable[2], c.JumpsLess ? 0 : 1) << "op " << c.Op;
        EXPECT_EQ(VariableTable[3], 1) << "op " << c.Op;
    }
}

TEST_F(ScriptFlowVariables, ConditionalJumpBackToAPassedLabelAndIndicesOutsideTheTable) {
    // A loop: count v1 up to 5 through a backward jump to a known label.
    Run("top:\n"
        "ArithConst 0, 1, 1\n"
        "IfVarConst 1, 1, 5, \"top\"\n"
        "IfVarConst 0, 1024, 0, \"never\"\n" // outside the table: no jump
        "IfVarVar 0, 1, 4096, \"never\"\n"
        "SetVar 2, 7");
    EXPECT_EQ(VariableTable[1], 5);
    EXPECT_EQ(VariableTable[2], 7);
}

TEST_F(ScriptFlowVariables, NothingChangesDuringALabelSearch) {
    // The search for "target" passes over every opcode of this module.
    FlagTable[3] = 1;
    Run("Goto \"target\"\n"
        "SetVar 1, 5\nSetVar 600, 5\nCopyVar 2, 65535\nCopyVar 700, 3\n"
        "SetString 1, \"x\"\nSetString 40, \"x\"\nSlotDateString 2, 1\n"
        "ArithConst 0, 1, 5\nArithVar 0, 600, 600\nSetFlag 1\nClearFlag 3\n"
        "IfVarConst 0, 0, 0, \"elsewhere\"\nIfVarVar 0, 0, 0, \"elsewhere\"\n"
        "target:\n"
        "SetVar 9, 1");
    EXPECT_EQ(VariableTable[1], 0);
    EXPECT_EQ(VariableTable[2], 0);
    EXPECT_EQ(VariableTable[600], 0);
    EXPECT_EQ(VariableTable[700], 0);
    EXPECT_EQ(StringVariableTable[1][0], 0);
    EXPECT_EQ(StringVariableTable[40][0], 0);
    EXPECT_EQ(FlagTable[1], 0);
    EXPECT_EQ(FlagTable[3], 1);
    EXPECT_EQ(VariableTable[9], 1);
    EXPECT_EQ(SaveCalls.WriteSaveFile, 0);
}

} // namespace
