// The script assembler and disassembler: a readable text form of scripts,
// one instruction a line, read and written through the engine's own opcode
// table.
//
// Text form:
//   Name operand operand ...   an instruction; Name is the handler's name
//                              without "Op" (ShowMessage, Goto, ...);
//                              operands are separated by blanks or commas
//   name:                      short for  Label "name" (the same code page 932
//                              bytes as the string would be)
//   .bytes 0x06 0 "ab"         raw bytes (numbers 0-255, strings as bytes)
//   # or ;                     a comment to the end of the line, also right
//                              after a word
// Numbers are decimal (a leading 0 is no octal prefix), 0x hexadecimal or
// negative. Strings are "..." in
// UTF-8, stored as code page 932; escapes \n \r \t \\ \" and \xHH (a raw
// byte). Image-choice hotspot records follow the three image names as
// 15 numbers per record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Assembles source into bytecode. Returns 1, or 0 with a message naming the
// line in *error.
int AssembleScript(const std::string& source, std::vector<std::uint8_t>* code, std::string* error);

// The bytes of a script file for code: plain, or scrambled with check bytes.
// A plain script never starts with "Ry" (the loader would take it as
// scrambled): that is refused with 0 and a message.
int MakeScriptFile(const std::vector<std::uint8_t>& code, int scrambled,
                   std::vector<std::uint8_t>* file, std::string* error);

// Assembles source and writes the script file at path. Returns 1 or 0.
int AssembleScriptFile(const std::string& source, const std::string& path, int scrambled,
                       std::string* error);

// Bytecode back to text (the assembler reads it back to the same bytes).
std::string DisassembleScript(const std::uint8_t* code, int length);

// The bytecode of a script file: descrambled when scrambled. Returns 1, or 0
// when a check byte is wrong (the bytes are still returned).
int ScriptFileCode(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>* code);
