// The streaming music buffer: 16 parts of 3/16 s, refilled part by part by
// the music worker as the play cursor leaves each part.
#pragma once

#include "sound/sound_system.h"

class CBgmStream : public CSoundBuffer {
public:
    CBgmStream(IDirectSoundBuffer* buffer, DWORD bufferBytes, CWaveReader* reader, DWORD partSize);
    ~CBgmStream() override;

    HRESULT OnNotify();
    HRESULT Reset();
    // Replaces the loop part (the reader that takes over when the current one
    // ends); NULL: none.
    HRESULT SetLoopPart(const char* path);
    HRESULT FillAll(IDirectSoundBuffer* buffer, int loop);
    void ReleaseAll();

    DWORD PartSize() const { return partSize; }
    int LoopMode() const { return loopMode; }
    // The buffer offset of the next part to refill (read under BgmStreamLock).
    DWORD NextWriteOffset() const { return nextWriteOffset; }

private:
    // Reads into dst until it is full, switching readers or rewinding as the
    // loop mode says; silence after the data. Returns a failure of a read.
    HRESULT FillRest(BYTE* dst, DWORD bytes, DWORD done, bool loop);
    void Silence(BYTE* dst, DWORD bytes);
    void TakeLoopPart();

    DWORD lastPlayPosition;
    DWORD bytesPlayed;
    DWORD partSize;
    DWORD nextWriteOffset;
    int dataEnded;
    CWaveReader* loopPart;
    int loopMode;
};
