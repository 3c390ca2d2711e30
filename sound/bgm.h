// The music manager: the request record that the script, the music room and
// save loading write, and UpdateBgm, which carries it out on every idle pass;
// the music worker that refills the stream.
#pragma once

#include "platform/types.h"
#include "platform/win32.h"

// How a track plays; also the stream's loop mode, where 0 means not yet
// filled (and behaves as BgmOnce).
enum BgmKind : int { BgmOnce = 1, BgmLoop = 2, BgmIntroLoop = 3 };

struct BgmStateRecord {
    BYTE requestedTrack; // 0: none
    BYTE playingTrack;   // the request UpdateBgm last acted on
    int kind;            // BgmKind of the requested track
    int fadeActive;
    int fadeTotal;     // ticks
    int fadeRemaining; // ticks; the tick timer counts it down (SharedDecrementIfPositive)
    int fadeLevel;     // 0..255, 255 without a fade
    int beatPeriod;    // the music room's beat, in ticks
};
extern BgmStateRecord BgmState;

// Guards SoundObjects.bgmStream between the main thread and the worker.
// Recursive. Set up by InitSound.
extern CRITICAL_SECTION BgmStreamLock;
void InitBgmStreamLock();

void UpdateBgm();
void CreateBgmStream(const char* path);
HRESULT StartBgmStream(int loop);
DWORD WINAPI BgmThreadProc(LPVOID);
// Stops, resets and destroys the music stream, if any, under BgmStreamLock.
void DestroyBgmStream();
