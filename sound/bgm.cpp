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

// Names part suffix of track in name (the BGM folder, "BGM", two digits,
// suffix): 1 when the whole name fitted and it is a wave file we can play. A
// name cut to fit names some other file, so it counts as none.
int FindPart(char* name, int track, const char* suffix) {
    if (!FormatCp932(name, kNameSize, "%s\\BGM%02d%s", DataFolders[DataFolderBgm], track, suffix))
        return 0;
    return Probe(name);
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

    const bool intro = BgmState.kind == BgmIntroLoop;
    char name[kNameSize];
    char loopName[kNameSize];
    if (!FindPart(name, track, intro ? "A.WAV" : ".WAV") &&
        !FindPart(name, track, intro ? "A.ryw" : ".ryw")) {
        // Nothing to play: the request goes, and the next pass settles the
        // playing track at 0 as well.
        BgmState.requestedTrack = 0;
        return;
    }
    CreateBgmStream(name);
    CBgmStream* stream = SoundObjects.bgmStream;
    if (!stream) {
        BgmState.requestedTrack = 0;
        return;
    }
    if (intro) {
        bool partB = true;
        if (!FindPart(loopName, track, "B.wav") && !FindPart(loopName, track, "B.ryw")) {
            partB = false;
            if (!FindPart(loopName, track, "A.wav")) FindPart(loopName, track, "A.ryw");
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
