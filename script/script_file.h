// Reading a script file whole, for the loader, the glossary pages and the
// check of a saved game's resume point.
#pragma once

#include <cstdint>

// The longest bytecode a script may hold: script positions are signed 32-bit
// (the interpreter's registers and the saved resume points), with room left
// for the position arithmetic of an instruction at the very end.
constexpr std::uint64_t MaxScriptLength = 0x7FFFFFF0u;

// What reading a script file found.
enum ScriptReadResult {
    ScriptReadOk,      // Code holds Length bytes of bytecode
    ScriptReadMissing, // neither a plain file nor a pack member, or not readable whole
    ScriptReadTooLong, // more bytecode than a script can hold, or no memory for it
    ScriptReadDamaged, // a check byte of the scrambled form differs from the running sum
};

struct ScriptFile {
    ScriptReadResult Result = ScriptReadMissing;
    std::uint8_t* Code = nullptr; // malloc'd, the caller's; NULL unless Ok and kept
    int Length = 0;               // bytes of bytecode
    int BadCheck = 0;             // Damaged: the last mismatching check byte
    int BadSum = 0;               // and the running sum it was checked against
};

// Reads the script file at path (a plain file or a pack member): the plain
// form as it stands, the scrambled form descrambled a block at a time as it
// is read and checked to its end. keep = 0 only checks the file and counts
// its bytecode (Code stays NULL). The file is refused before anything is
// allocated when it holds more bytecode than MaxScriptLength, and nothing of
// a scrambled file is kept past its first damaged check byte: the memory
// taken is the bytecode a script can run, never a copy of the file (and
// blocks of zeros of a plain file are left to the zeroed buffer).
ScriptFile ReadScriptFile(const char* path, int keep);
