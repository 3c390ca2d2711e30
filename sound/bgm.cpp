#include "sound/bgm.h"

#include "platform/files.h"
#include "platform/shared_int.h"
#include "shell/data_folders.h"
#include "shell/startup.h"
#include "sound/bgm_stream.h"
#include "sound/sound_system.h"
#include "sound/wave_reader.h"

BgmStateRecord BgmState = {0, 0, 0, 0, 0, 0, 255, 0};
CRITICAL_SECTION BgmStreamLock = {};

namespace {

constexpr DWORD kStreamParts = 16;
constexpr int kNameSize = 260;

int LockReady = 0;

struct StreamLockScope {
    StreamLockScope() {
        if (LockReady) EnterCriticalSection(&BgmStreamLock);
    }
    ~StreamLockScope() {
        if (LockReady) LeaveCriticalSection(&BgmStreamLock);
    }
};

// Stops, resets and destroys the stream; the caller holds the lock.
void DestroyStreamLocked() {
    CBgmStream* stream = SoundObjects.bgmStream;
    if (!stream) return;
    stream->Stop();
    stream->Reset();
    delete stream;
    SoundObjects.bgmStream = nullptr;
}

// Opens and closes the file: 1 when it is there and a wave file we can play.
int Probe(const char* path) {
    CWaveReader probe;
    HRESULT hr = probe.Open(path);
    probe.Close();
    return SUCCEEDED(hr);
}

void StartWorker() {
    SharedStore(SoundObjects.bgmThreadRunning, 1);
    SoundObjects.bgmThread = CreateThread(nullptr, 0, BgmThreadProc, nullptr, 0, nullptr);
    if (!SoundObjects.bgmThread) SharedStore(SoundObjects.bgmThreadRunning, 0);
}

// Carries out a changed request; the caller holds the lock.
void ChangeTrackLocked() {
    DestroyStreamLocked();
    BgmState.fadeActive = 0;
    BgmState.fadeLevel = 255;
    BgmState.fadeTotal = 0;
    BgmState.playingTrack = BgmState.requestedTrack;
    int track = BgmState.requestedTrack;
    if (track == 0) return;

    const char* folder = DataFolders[DataFolderBgm];
    const bool intro = BgmState.kind == BgmIntroLoop;
    char name[kNameSize];
    char loopName[kNameSize];
    FormatCp932(name, sizeof name, intro ? "%s\\BGM%02dA.WAV" : "%s\\BGM%02d.WAV", folder, track);
    if (!Probe(name)) {
        FormatCp932(name, sizeof name, intro ? "%s\\BGM%02dA.ryw" : "%s\\BGM%02d.ryw", folder,
                    track);
        if (!Probe(name)) {
            // Nothing to play: the request goes, and the next pass settles the
            // playing track at 0 as well.
            BgmState.requestedTrack = 0;
            return;
        }
    }
    CreateBgmStream(name);
    CBgmStream* stream = SoundObjects.bgmStream;
    if (!stream) {
        BgmState.requestedTrack = 0;
        return;
    }
    if (intro) {
        bool partB = true;
        FormatCp932(loopName, sizeof loopName, "%s\\BGM%02dB.wav", folder, track);
        if (!Probe(loopName)) {
            FormatCp932(loopName, sizeof loopName, "%s\\BGM%02dB.ryw", folder, track);
            if (!Probe(loopName)) {
                partB = false;
                FormatCp932(loopName, sizeof loopName, "%s\\BGM%02dA.wav", folder, track);
                if (!Probe(loopName))
                    FormatCp932(loopName, sizeof loopName, "%s\\BGM%02dA.ryw", folder, track);
            }
        }
        stream->SetLoopPart(loopName);
        if (!partB) BgmState.kind = BgmLoop;
    } else {
        stream->SetLoopPart(nullptr);
    }
    if (FAILED(StartBgmStream(BgmState.kind == BgmOnce ? 0 : 1))) {
        DestroyStreamLocked();
        BgmState.requestedTrack = 0;
    }
}

} // namespace

void InitBgmStreamLock() {
    if (LockReady) return;
    InitializeCriticalSection(&BgmStreamLock);
    LockReady = 1;
}

void DestroyBgmStream() {
    if (!SoundObjects.bgmStream) return;
    StreamLockScope lock;
    DestroyStreamLocked();
}

void UpdateBgm() {
    if (BgmState.requestedTrack != 0 && !SoundObjects.bgmThread) StartWorker();

    if (BgmState.fadeActive) {
        int remaining = SharedLoad(BgmState.fadeRemaining);
        int total = BgmState.fadeTotal;
        int level = total == 0 ? 0 : remaining * 255 / total;
        BgmState.fadeLevel = level < 0 ? 0 : (level > 255 ? 255 : level);
        if (remaining <= 0) {
            BgmState.fadeActive = 0;
            BgmState.fadeLevel = 255;
            BgmState.requestedTrack = 0;
            BgmState.fadeTotal = 0;
            DestroyBgmStream();
        }
    } else {
        BgmState.fadeLevel = 255;
    }

    if (BgmState.requestedTrack != BgmState.playingTrack) {
        StreamLockScope lock;
        ChangeTrackLocked();
    }

    if (SoundObjects.bgmStream)
        SoundObjects.bgmStream->SetVolume(BgmVolume(BgmState.fadeLevel, Settings.BGMVol));
}

void CreateBgmStream(const char* path) {
    CWaveReader scratch;
    if (FAILED(scratch.Open(path)) || scratch.GetSize() == 0 || !scratch.format) {
        scratch.Close();
        return;
    }
    scratch.Close();
    DWORD align = scratch.format->nBlockAlign;
    DWORD part = (scratch.format->nSamplesPerSec * align * 3) >> 4;
    part -= part % align;
    if (part == 0) return;
    StreamLockScope lock;
    DestroyStreamLocked();
    if (!SoundObjects.system) return;
    SoundObjects.system->CreateStream(&SoundObjects.bgmStream, path,
                                      DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLPOSITIONNOTIFY,
                                      GUID_NULL, kStreamParts, part, SoundObjects.notifyEvent);
}

HRESULT StartBgmStream(int loop) {
    CBgmStream* stream = SoundObjects.bgmStream;
    if (!stream) return E_FAIL;
    StreamLockScope lock;
    HRESULT hr = stream->Reset();
    if (FAILED(hr)) return hr;
    hr = stream->FillAll(stream->BufferAt(0), loop);
    if (FAILED(hr)) return hr;
    // A notification still pending from the track before must not refill
    // this one.
    if (SoundObjects.notifyEvent) ResetEvent(SoundObjects.notifyEvent);
    hr = stream->Play(0, DSBPLAY_LOOPING);
    return FAILED(hr) ? hr : S_OK;
}

DWORD WINAPI BgmThreadProc(LPVOID) {
    // The worker has no message queue of its own here: ShutdownSound clears
    // the run flag and signals the event to end it.
    HANDLE event = SoundObjects.notifyEvent;
    while (SharedLoad(SoundObjects.bgmThreadRunning) == 1) {
        DWORD woke = WaitForSingleObject(event, INFINITE);
        if (SharedLoad(SoundObjects.bgmThreadRunning) != 1) break;
        if (woke == WAIT_OBJECT_0) {
            StreamLockScope lock;
            // A failed refill is skipped; the next notification tries again.
            if (SoundObjects.bgmStream) SoundObjects.bgmStream->OnNotify();
        } else {
            Sleep(10);
        }
        Sleep(1);
    }
    return 0;
}
