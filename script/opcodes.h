// The opcode table: for each opcode byte its name, operand layout and
// handler. The dispatcher, the label search, the assembler and the
// disassembler all read it, so they cannot disagree on an operand.
#pragma once

#include <cstdint>

// Operand layout letters, in the order the operands follow the opcode:
//   b  u8        w  u16        i  i16 (u16 sign-extended)        d  i32
//   s  pstr: a u8 length N and N bytes of Shift-JIS text
//   h  hotspot records: 30 bytes times the value of the last b operand
typedef void (*OpcodeHandler)();
// The choice opcodes share one handler that takes the opcode's two switches
// (text choice: time limit, 0; image choice: show, time limit).
typedef void (*OpcodeArgHandler)(int, int);

struct OpcodeEntry {
    int Byte;
    const char* Name;            // handler name without "Op"; unique, used by the assembler
    const char* Operands;        // layout letters, see above
    OpcodeHandler Handler;       // nullptr: not built yet, only passes over its operands
    OpcodeArgHandler ArgHandler; // used instead of Handler when set
    int Arg0;
    int Arg1;
};

// The entry of an opcode byte, or nullptr for an unknown opcode.
const OpcodeEntry* FindOpcode(int byte);
// The entry with this name (exact, case-sensitive), or nullptr.
const OpcodeEntry* FindOpcodeByName(const char* name);
// Every listed opcode, in byte order; count in *count.
const OpcodeEntry* OpcodeList(int* count);

// Length in bytes of the instruction at offset pos of code (length bytes),
// opcode included; -1 when its operands run past the end; 2 for an unknown
// opcode.
int InstructionLength(const std::uint8_t* code, int length, int pos);

// Handlers built in script/.
void OpShowMessage();
void OpLabel();
void OpSetSpeaker();
void OpSetTextSpeed();
void OpPlaceTextObject();
void OpShowSystemBars();
void OpClearMessage();
void OpWaitClick();
void OpWait();
void OpWaitSoundEffect();
void OpWaitVoice();
void OpWaitIfVoice();
void OpResetTicks();
void OpWaitUntil();
void OpLoadScript();
