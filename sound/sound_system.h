// The sound system: DirectSound started once at start-up, static sounds (sound
// effects and voices read whole from a wave file), the globals through which
// the engine reaches them, and the volume and pan formulas of the settings.
#pragma once

#include "platform/dsound.h"
#include "platform/types.h"

class CWaveReader;
class CBgmStream;

// A static sound: n DirectSound buffers (buffer 0 and its duplicates, which
// share its samples) filled once from the reader, which stays open so a lost
// buffer can be refilled.
class CSoundBuffer {
public:
    CSoundBuffer(IDirectSoundBuffer** buffers, DWORD bufferBytes, DWORD count, CWaveReader* reader);
    virtual ~CSoundBuffer();
    CSoundBuffer(const CSoundBuffer&) = delete;
    CSoundBuffer& operator=(const CSoundBuffer&) = delete;

    HRESULT FillFromWave(IDirectSoundBuffer* buffer);
    // S_OK when the buffer was lost and is restored, S_FALSE when not lost.
    HRESULT RestoreIfLost(IDirectSoundBuffer* buffer, int* restored);
    IDirectSoundBuffer* PickIdleBuffer();
    IDirectSoundBuffer* BufferAt(DWORD i);
    HRESULT Play(DWORD priority, DWORD flags);
    HRESULT Stop();
    HRESULT Rewind();
    int IsPlaying();
    HRESULT SetPan(LONG pan);
    HRESULT SetVolume(LONG volume);
    void ReleaseAll();

protected:
    IDirectSoundBuffer** buffers; // malloc'd array of count pointers
    DWORD bufferBytes;
    CWaveReader* reader;
    DWORD count;
};

class CSoundSystem {
public:
    CSoundSystem();
    ~CSoundSystem();
    CSoundSystem(const CSoundSystem&) = delete;
    CSoundSystem& operator=(const CSoundSystem&) = delete;

    HRESULT Init(HWND window, DWORD cooperativeLevel, DWORD channels, DWORD samplesPerSecond,
                 DWORD bits);
    HRESULT SetPrimaryFormat(DWORD channels, DWORD samplesPerSecond, DWORD bits);
    HRESULT CreateSound(CSoundBuffer** out, const char* path, DWORD extraFlags,
                        const GUID& algorithm3d, DWORD n);
    HRESULT CreateStream(CBgmStream** out, const char* path, DWORD extraFlags,
                         const GUID& algorithm3d, DWORD partCount, DWORD partSize, HANDLE event);

    IDirectSound8* sound;
};

// The globals of the sound subsystem.
struct SoundObjectTable {
    CSoundSystem* system;
    CBgmStream* bgmStream;     // guarded by BgmStreamLock
    CSoundBuffer* voice;       // main thread only
    CSoundBuffer* soundEffect; // main thread only
    HANDLE notifyEvent;        // auto-reset; signalled by the stream's notifications
    HANDLE bgmThread;          // the music worker, NULL while none runs
    int bgmThreadRunning;      // the worker runs while 1 (shared with the worker)
};
extern SoundObjectTable SoundObjects;

// Starts DirectSound at 44100 Hz, 16-bit stereo. 0 on success; on failure
// shows "DirectSoundの初期化ができません" and returns 1.
int InitSound(HWND window);
// Stops and joins the music worker, then destroys the music stream, the voice,
// the sound effect and the sound system, in that order.
void ShutdownSound();
// The frame driver's clean-up: a sound effect or voice that no longer plays
// is destroyed and its slot emptied.
void DeleteFinishedSounds();
// Stops, rewinds and destroys a sound, emptying its slot.
void DestroySound(CSoundBuffer** slot);

// The settings (0..100) and a script's pan byte as DirectSound values.
LONG SoundEffectVolume(int seVol);
LONG VoiceVolume(int voiceVol);
LONG BgmVolume(int fadeLevel, int bgmVol);
LONG PanFromByte(int panByte);
