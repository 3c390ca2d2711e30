// The interpreter's registers and the small shared switches of the script.
#pragma once

#include <cstdint>

// The interpreter's wait states, stepped by the frame driver.
constexpr int WaitNone = 0;        // the script runs
constexpr int WaitClick = 1;       // page end, choice or text input: waits for the player
constexpr int WaitTimer = 2;       // transition, reveal or plain wait countdown
constexpr int WaitSoundEffect = 3; // until the sound effect stops
constexpr int WaitVoice = 4;       // until the voice stops
constexpr int WaitTick = 5;        // until TickCount reaches WaitTarget
constexpr int WaitMovie = 6;       // until the movie ends
constexpr int WaitAutoVoice = 7;   // auto mode: until the voice stops
constexpr int WaitAutoDelay = 8;   // auto mode: until TickCount reaches WaitTarget
constexpr int WaitImageMap = 9;    // an image-map choice is being set up

// Room of the script names kept in the registers.
constexpr int ScriptNameSize = 22;      // current script name, 21 bytes and a terminator
constexpr int StartScriptNameSize = 24; // the script the boot program loads
constexpr int KeptScriptNameLength = 8; // names kept across loads (stubs, Gosub entries)

// The interpreter's registers. Main thread only.
struct ScriptState {
    std::uint8_t* Buffer;                      // the bytecode being run (malloc'd, owned here)
    int Length;                                // bytes of bytecode in Buffer
    int Position;                              // offset of the next byte to fetch
    int InstructionStart;                      // offset of the opcode of the instruction being run
    int LabelSearch;                           // 1 while a label search runs
    char ScriptName[ScriptNameSize];           // loaded script, no folder or extension
    char StartScriptName[StartScriptNameSize]; // "Env" at start-up, "Start" afterwards
    int ClickSkip;  // 1 from a click that cut a reveal until the page ends
    int ClickWait;  // 1 while the script waits for the player at a page end or choice
    int WaitState;  // one of the Wait* values
    int WaitTarget; // the TickCount that WaitTick and WaitAutoDelay wait for
};

extern ScriptState Script;

// Auto and skip modes: non-zero = on. Main thread only.
extern int AutoMode;
extern int SkipMode;

// The option switched by the script's skip option (LoadAllowed and SaveAllowed
// belong to the frame driver and are set through its setters).
extern int SkipAllowed;

// 1 while a close request must first ask the quit question.
extern int QuitConfirm;
