// Moving between places in the scripts: the jump to a label, the jump chosen
// by the player's selection, Gosub and return across script files, the end of
// a scene replay, and the event scripts (entry 0 runs on a right click during
// a click wait).
#pragma once

#include <cstdint>

// The Gosub stack: the caller's script name (8 bytes, no terminator when the
// name has 8) and the position behind the call, for up to 16 nested calls.
// Saved with a game as it stands.
constexpr int GosubDepthLimit = 16;
constexpr int GosubNameSize = 8;

struct GosubEntry {
    char ScriptName[GosubNameSize];
    std::int32_t ReturnPosition;
};

struct GosubStackState {
    std::int32_t Depth; // 0-16; entry k is valid for k < Depth
    GosubEntry Entries[GosubDepthLimit];
};

extern GosubStackState GosubStack;

// The event scripts. Only entry 0 is used: when present, a right click during
// a click wait calls it instead of hiding the message window. Not saved with a
// game, not cleared by a new game.
constexpr int EventScriptCount = 256;
constexpr int EventScriptNameSize = 256;
constexpr int EventLabelSize = 260;

struct EventScript {
    std::int32_t Present;
    char ScriptName[EventScriptNameSize];
    char Label[EventLabelSize];
};

extern EventScript EventScriptTable[EventScriptCount];

// A scene replay in progress: where the replay was started from, and the
// display options to restore when it ends.
constexpr std::uint32_t ReplaySpeakerPlate = 1u << 0;
constexpr std::uint32_t ReplaySaveAllowed = 1u << 1;
constexpr std::uint32_t ReplaySkipAllowed = 1u << 2;
constexpr std::uint32_t ReplaySystemButtons = 1u << 3;
constexpr std::uint32_t ReplaySystemBars = 1u << 4;
constexpr std::uint32_t ReplayMessageText = 1u << 5;
constexpr std::uint32_t ReplayMessageWindow = 1u << 6;
constexpr std::uint32_t ReplayScanBand = 1u << 7;
constexpr std::uint32_t ReplayFlicker = 1u << 8;
constexpr int ReplayNameSize = 9; // 8 characters and a terminator

struct ReplayStateRecord {
    std::int32_t Active; // 1 while a replay runs
    char ReturnScript[ReplayNameSize];
    std::int32_t ReturnPosition;
    std::uint32_t Options;    // the Replay* bits above
    std::int32_t GosubDepth;  // the Gosub depth at the replay start
    std::int32_t LoadAllowed; // LoadAllowed at the replay start, restored at its end
};

extern ReplayStateRecord ReplayState;

constexpr std::uint32_t ReplayOptionBits = 0x1FF; // bits 0-8; the others are kept as they were

// The replay start's half of the record: packs the display options,
// SaveAllowed and SkipAllowed into the option bits (bits 9 and up keep their
// value) and keeps LoadAllowed beside them, marks the replay active and keeps
// the current script name with the current position (behind the last
// executed instruction) as the point that OpEndReplay returns to, and keeps
// the game as it stands for the replay's end to put back: its scene (the
// scene block, the held scene snapshot and the text objects), its event
// scripts and its sounds. A current script name longer than the 8 characters
// the record keeps would return into another file: the replay is refused
// with the script error box naming that script (the running script goes on)
// and 0 is returned; else 1.
int RecordReplayStart();

// Ends the replay that runs: the game's scene and event scripts kept at the
// replay start come back (nothing of the replayed scene stays on the list or
// on the page the game shows next, and a right click there does what it did
// before the replay), the screen above the replay list goes, the script the
// replay was started from is loaded and resumed at the return point with its
// earlier labels known, the display options and LoadAllowed come back and
// the history is emptied. What OpEndReplay does at the end of the scene.
void EndReplay();
// The player leaves the replay before its end: what the replayed scene waits
// for (a click, a choice, a typed name, a timer) is dropped, the Gosub
// entries the scene pushed (and a right-click event call it made) go, the
// sound effect and the voice it started stop and the music of the replay
// start is asked for again; then the replay ends as at its OpEndReplay.
// Nothing while no replay runs.
void LeaveReplay();

// The return point of a right-click event call: while Flag is 1 a game save
// records this point instead of the current script and instruction. Depth is
// the Gosub depth the call pushed its entry at; the return that pops that
// entry ends the call.
constexpr int EventCallNameSize = 22;

struct EventCallPoint {
    int Flag;
    char ScriptName[EventCallNameSize];
    std::int32_t Position;
    int Depth;
};

extern EventCallPoint EventCall;

// Empties the Gosub stack and ends any event call (a new game, a fatal
// script error's return to the title).
void ResetGosubStack();
// Ends the event call: the flag and the return point are cleared (also when
// a game is loaded).
void ClearEventCall();
// Makes every event script absent with empty names (start-up).
void ClearEventScripts();

// Pushes {current script name, position} on the Gosub stack. A full stack is
// the "Stuck overflow" script error, and a current script name longer than
// the 8 bytes an entry keeps is a script error too (returning would open a
// different file); both stop the script, push nothing and return 0.
int PushGosubEntry(std::int32_t position);

// The right-click event call's bookkeeping: pushes {current script, start of
// the interrupted instruction} as PushGosubEntry does and records the
// event-call return point. Returns 0 (after the script error) when nothing
// could be pushed. The caller then writes the event script's stub and loads it.
int BeginEventCall();

// Resumes the loaded script at position with every label before it known,
// as if the script had run there from its start: the labels are rescanned
// (a label search from position 0 in which every instruction only passes
// over its operands) and the position and the instruction start become
// position. Returns 1, or 0 when an instruction cut by the end of the script
// stopped it during the rescan (the stop program then runs). Used by the
// Gosub return, the end of a replay and the loading of a saved game.
int ResumeAt(std::int32_t position);

// Copies label into the label-name buffer, lower-cased, and jumps to it: a
// label already registered sets the position at once, any other starts a
// label search from the current position.
void JumpToLabel(const char* label, int length);

// Line splitting shared by the text choice and OpChoiceJump: a CR or an LF
// ends a line; CR LF and LF CR are one line break each. Finds line number
// `line` (1-based) of text[0, length): returns its length and sets *start,
// or returns -1 when the text has no such line.
int ChoiceLineAt(const std::uint8_t* text, int length, int line, int* start);

// Splits a text choice's text into ChoiceLines by the same rule: the three
// lines are emptied, then each gets its line of the text, cut to at most 128
// bytes on a whole Shift-JIS character; lines after the third are dropped.
// Returns the number of lines the text holds.
int SplitChoiceText(const std::uint8_t* text, int length);

// Loads the script named by the first nameLength bytes of name through a
// script stub {name, label, followUp bytes} in a fresh buffer. Returns 1 when
// the script was loaded, 0 when the load failed (the stop program then runs).
int LoadScriptByStub(const char* name, int nameLength, const char* label,
                     const std::uint8_t* followUp, int followUpLength);

// Opcode handlers.
void OpGoto();
void OpChoiceJump();
void OpGosub();
void OpReturn();
void OpEndReplay();
void OpSetEventScript();
