// The arithmetic and comparison operators of the script's variables.
#include <climits>
#include <cstdint>

#include <gtest/gtest.h>

#include "script/variables.h"

namespace {

// Checks the script's arithmetic and comparisons on 32-bit signed values against tables of worked
// results. A row here passes Op, Value and Operand to ArithResult and expects an exact value,
// including for inputs that plain C++ arithmetic leaves undefined. Further tests cover the
// in-place form on VariableTable and the comparison operators.
struct ArithCase {
    int Op;
    std::int32_t Value;
    std::int32_t Operand;
    std::int32_t Expected;
};

TEST(ScriptFlowArithmetic, TableOfOperators) {
    // Results keep the low 32 bits: 65536 * 65536 is 2^32, which leaves 0, and INT_MIN * -1 comes
    // back as INT_MIN. INT_MIN divided by -1 needs its own handling, since the true quotient does
    // not fit and the plain division is undefined in C++.
    const ArithCase cases[] = {
        {ArithAdd, 5, 7, 12},
        {ArithAdd, -5, 3, -2},
        {ArithAdd, INT_MAX, 1, INT_MIN}, // wraps around
        {ArithSub, 3, 10, -7},
        {ArithSub, INT_MIN, 1, INT_MAX},
        {ArithMul, -6, 7, -42},
        {ArithMul, 65536, 65536, 0},
        {ArithMul, INT_MIN, -1, INT_MIN},
        {ArithDiv, 7, 2, 3},
        {ArithDiv, -7, 2, -3}, // truncated toward zero
        {ArithDiv, 7, -2, -3},
        {ArithDiv, 42, 0, 42}, // zero divisor: unchanged
        {ArithDiv, INT_MIN, -1, INT_MIN},
        {ArithDiv, INT_MIN, 1, INT_MIN},
        {ArithMod, 7, 2, 1},
        {ArithMod, -7, 2, -1}, // sign of the dividend
        {ArithMod, 7, -2, 1},
        {ArithMod, 42, 0, 42},
        {ArithMod, INT_MIN, -1, 0},
        {ArithMod, -5, -1, 0},
        {ArithShl, 1, 3, 8},
        {ArithShl, 1, 33, 2},       // count & 31 = 1
        {ArithShl, 1, -1, INT_MIN}, // count & 31 = 31
        {ArithShl, 3, 31, INT_MIN},
        {ArithShr, -8, 1, -4}, // arithmetic: the sign bit comes in
        {ArithShr, -1, 31, -1},
        {ArithShr, INT_MIN, -1, -1}, // by 31
        {ArithShr, 16, 33, 8},
        {ArithShr, 0x40000000, 30, 1},
        {ArithAnd, 0x0F0F, 0x00FF, 0x000F},
        {ArithAnd, -1, 0x1234, 0x1234},
        {ArithXor, 0x0F0F, 0x00FF, 0x0FF0},
        {ArithOr, 0x0F00, 0x00F0, 0x0FF0},
        {ArithOr, INT_MIN, 1, INT_MIN + 1},
        {10, 123, 456, 123}, // unknown operators leave the value
        {255, -9, 1, -9},
    };
    for (const ArithCase& c : cases) {
        EXPECT_EQ(ArithResult(c.Op, c.Value, c.Operand), c.Expected)
            << "op " << c.Op << " on " << c.Value << " with " << c.Operand;
    }
}

TEST(ScriptFlowArithmetic, ApplyWorksInPlaceAndIgnoresIndicesOutsideTheTable) {
    // Index 1023 is the last one accepted; -7 modulo 2 gives -1 there.
    VariableTable[1023] = -7;
    ApplyArithmetic(ArithMod, 1023, 2);
    EXPECT_EQ(VariableTable[1023], -1);
    VariableTable[0] = 5;
    // 1024 and -1 lie just outside the table on either side. An index cut to ten bits would turn
    // 1024 into 0 and change the 5 stored there to 6.
    ApplyArithmetic(ArithAdd, 1024, 1);
    ApplyArithmetic(ArithAdd, -1, 1);
    EXPECT_EQ(VariableTable[0], 5);
    EXPECT_EQ(GetVariable(1024), 0);
    EXPECT_EQ(GetVariable(-1), 0);
}

struct CompareCase {
    std::int32_t Left;
    std::int32_t Right;
    int Expected[6]; // Eq Lt Le Gt Ge Ne
};

TEST(ScriptFlowComparison, TableOfOperators) {
    // The INT_MIN and INT_MAX row rules out comparing by subtraction: the difference wraps to 1,
    // which would make the smaller value look greater.
    const CompareCase cases[] = {
        {3, 3, {1, 0, 1, 0, 1, 0}},   {-4, 3, {0, 1, 1, 0, 0, 1}}, // signed: -4 is less
        {3, -4, {0, 0, 0, 1, 1, 1}},  {INT_MIN, INT_MAX, {0, 1, 1, 0, 0, 1}},
        {-1, -1, {1, 0, 1, 0, 1, 0}},
    };
    for (const CompareCase& c : cases) {
        // The operator code is also the column of Expected, so the column order must follow the
        // codes 0 to 5.
        for (int op = 0; op < 6; ++op)
            EXPECT_EQ(CompareValues(op, c.Left, c.Right), c.Expected[op])
                << "op " << op << " on " << c.Left << ", " << c.Right;
        // Codes outside the table never hold.
        EXPECT_EQ(CompareValues(6, c.Left, c.Right), 0);
        EXPECT_EQ(CompareValues(255, c.Left, c.Right), 0);
    }
}

} // namespace
