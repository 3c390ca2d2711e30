// The bytecode interpreter: one instruction per call.
#pragma once

#include <cstdint>

// Runs one instruction at the script position (the frame driver calls it at
// most once per idle pass, only while the WaitState is WaitNone).
void ExecuteInstruction();

// Empties the per-game state and installs the boot program, which loads the
// start script: from its beginning (fromStart 1) or at label "Logo" (0).
void ResetInterpreter(int fromStart);

// Operand fetchers: read at the script position and advance past what they
// read. Every fetch is bounds-checked: a read past the end of the script
// yields 0 and leaves the position at the script length.
int FetchU8();
int FetchU16();
int FetchI32();
int SignExtend16(int value);
// Reads a pstr: copies at most size - 1 of its bytes into buffer and
// terminates them there (size > 0); the position moves past the whole text.
// Returns the text's length byte N.
int FetchString(char* buffer, int size);
// Passes over a pstr; returns its length byte.
int SkipString();

// Replaces the script buffer by a fresh malloc'd copy of length bytes, at
// position 0 (the stop program, stubs). Returns 1, or 0 when the buffer
// cannot be allocated (the old script is then gone and the length is 0).
int InstallScriptBuffer(const std::uint8_t* bytes, int length);

// Writes bytecode at offset 0 of the script buffer (a script stub that the
// caller runs through OpLoadScript at position 0). The stub always goes into
// a fresh buffer large enough for it. Returns 1, or 0 when out of memory.
int WriteScriptStub(const std::uint8_t* bytes, int length);

// Stops the running script with the "No Label" box for the searched label
// (the box's reset argument installs the stop program).
void StopWithNoLabel();

// Lower-cases a label name in place: every byte 'A'-'Z' becomes 'a'-'z',
// over the whole terminated name.
void LowerLabelName(char* name);

// The boot program's bytes for a start script name and fromStart (into
// buffer of at least 64 bytes); returns its length.
int BuildBootProgram(const char* startScriptName, int fromStart, std::uint8_t* buffer);
