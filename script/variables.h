// The script's integer variables, flags and string variables, and the opcodes
// that set, copy, compute and test them.
//
// Game values (variables 0-511, strings 0-31) travel with a saved game; system
// values (variables 512-1023, every flag, strings 32-63) live in the system
// data file, and a script opcode that changes one rewrites that file at once.
#pragma once

#include <cstdint>

constexpr int VariableCount = 1024;
constexpr int FirstSystemVariable = 512;
constexpr int FlagCount = 1024;
constexpr int StringVariableCount = 64;
constexpr int FirstSystemString = 32;
constexpr int StringVariableSize = 129; // 128 bytes of Shift-JIS text and a terminator
constexpr int StringVariableMaxText = StringVariableSize - 1;

// The operand of OpCopyVar that asks for a pseudo-random number 0-32767.
constexpr int RandomSource = 0xFFFF;

// Main thread only.
extern std::int32_t VariableTable[VariableCount];
extern std::int32_t FlagTable[FlagCount]; // each 0 or 1
extern char StringVariableTable[StringVariableCount][StringVariableSize];

// The operator byte of the arithmetic opcodes.
constexpr int ArithAdd = 0;
constexpr int ArithSub = 1;
constexpr int ArithMul = 2;
constexpr int ArithDiv = 3; // truncated toward zero; a zero divisor changes nothing
constexpr int ArithMod = 4; // sign of the dividend; a zero divisor changes nothing
constexpr int ArithShl = 5; // by the low five bits of the operand
constexpr int ArithShr = 6; // arithmetic, by the low five bits of the operand
constexpr int ArithAnd = 7;
constexpr int ArithXor = 8;
constexpr int ArithOr = 9;

// The comparison byte of the conditional jumps (variable on the left).
constexpr int CmpEq = 0;
constexpr int CmpLt = 1;
constexpr int CmpLe = 2;
constexpr int CmpGt = 3;
constexpr int CmpGe = 4;
constexpr int CmpNe = 5;

// The value op makes of v with operand x; an unknown op gives v. Addition,
// subtraction and multiplication wrap around in 32 bits; INT_MIN / -1 gives
// INT_MIN and INT_MIN mod -1 gives 0.
std::int32_t ArithResult(int op, std::int32_t v, std::int32_t x);
// Applies op with operand to the variable's entry in place (an index outside
// the table changes nothing).
void ApplyArithmetic(int op, int variable, std::int32_t operand);
// 1 when the comparison holds, else 0 (an unknown op never holds).
int CompareValues(int op, std::int32_t left, std::int32_t right);

// Reads a value; an index outside its table reads as 0.
std::int32_t GetVariable(int index);
int GetFlag(int index);

// Stores text into string variable index (0-63), cut to at most 128 bytes on
// a whole Shift-JIS character and terminated. Returns 1, or 0 for an index
// outside the table (nothing changes).
int StoreStringVariable(int index, const char* text, int length);

// Empties the game values (variables 0-511, strings 0-31) for a new game.
void ClearGameValues();

// Rewrites the system data file and rescans the save slots: called when a
// script opcode has changed a system value.
void WriteThroughSystemData();

// Opcode handlers (the operands follow the opcode byte; see the opcode table).
void OpSetVar();
void OpCopyVar();
void OpSetString();
void OpSlotDateString();
void OpSlotTimeString();
void OpArithConst();
void OpArithVar();
void OpSetFlag();
void OpClearFlag();
void OpIfVarConst();
void OpIfVarVar();
