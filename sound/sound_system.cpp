/*
 * Owns the DirectSound device and the sounds played through it: waves held whole in memory, and
 * the streamed music buffer. InitSound sets up the event, the lock and the device; CreateSound and
 * CreateStream then open a wave file, build buffers in its format and hand both to a CSoundBuffer
 * or CBgmStream, which releases them. The results sit in the SoundObjects slots:
 * DeleteFinishedSounds empties the effect and voice slots once they fall silent, and ShutdownSound
 * clears what remains before it deletes the sound system.
 */
#include "sound/sound_system.h"

#include "platform/shared_int.h"
#include "platform/win32.h"
#include "sound/bgm.h"
#include "sound/bgm_stream.h"
#include "sound/wave_reader.h"

#include <cstdlib>
#include <cstring>
#include <new>

// Starts zeroed: InitSound takes a null event or system as not yet made, and a null sound slot
// means nothing is loaded. The music worker uses bgmStream too, hence its lock.
SoundObjectTable SoundObjects = {};

namespace {

// "DirectSoundの初期化ができません"
const char kInitFailedText[] = "DirectSound\x82\xcc\x8f\x89\x8a\xfa\x89\xbb\x82\xaa\x82\xc5\x82\xab"
                               "\x82\xdc\x82\xb9\x82\xf1";
// "エラー"
const char kErrorCaption[] = "\x83\x47\x83\x89\x81\x5b";

// A buffer stays lost only while another application owns the device; the
// retries stop after a second so neither thread blocks for long.
constexpr int kRestoreAttempts = 100;

BYTE SilenceOf(const WAVEFORMATEX* format) {
    return format && format->wBitsPerSample == 8 ? 0x80 : 0x00;
}

} // namespace

// ---- volumes ----

// Worked in 64 bits and kept to DirectSound's range, so a setting edited out
// of range in the registry can neither overflow nor be refused; for settings
// of 0 to 100 these are exactly the integer formulas.
static LONG ClampVolume(long long v) {
    return static_cast<LONG>(v < DSBVOLUME_MIN ? DSBVOLUME_MIN : (v > 0 ? 0 : v));
}

// Linear in hundredths of a decibel, 50 per step: 100 gives 0 (full volume), 50 gives -2500 and 0
// gives -5000, which is -50 dB and not DirectSound's minimum of -10000.
LONG SoundEffectVolume(int seVol) {
    return ClampVolume(seVol * 1280000LL / 25600 - 5000);
}

// Half the attenuation of an effect at the same setting: 50 gives -1250 and 0 gives -2500.
LONG VoiceVolume(int voiceVol) {
    return ClampVolume((voiceVol * 1280000LL / 25600 - 5000) / 2);
}

// Adding 1 turns level 255 into a full 256, so an unfaded track at setting 100 gives 256 * 100 *
// 5000 / 25600 - 5000 = 0. At that setting, level 127 gives -2500 and level 0 gives -4981.
LONG BgmVolume(int fadeLevel, int bgmVol) {
    return ClampVolume(((fadeLevel + 1LL) * bgmVol * 5000) / 25600 - 5000);
}

// Maps 0..255 to DirectSound's pan range: 0 gives -10000 (left), 128 gives 0 (centre) and 255
// gives 9921, just short of full right.
LONG PanFromByte(int panByte) {
    return panByte * 20000 / 256 - 10000;
}

// ---- CSoundBuffer ----

CSoundBuffer::CSoundBuffer(IDirectSoundBuffer** made, DWORD bytes, DWORD n, CWaveReader* from)
    : buffers(nullptr), bufferBytes(bytes), reader(from), count(0) {
    // The buffers and the reader are taken over, but the pointer array is copied, so CreateSound
    // can free its own and CBgmStream can pass the address of a single pointer.
    buffers = static_cast<IDirectSoundBuffer**>(std::malloc(sizeof(IDirectSoundBuffer*) * n));
    if (buffers) {
        if (n > 0) std::memcpy(buffers, made, sizeof(IDirectSoundBuffer*) * n);
        count = n;
    } else {
        // Without an array the sound cannot be kept: release what was made.
        for (DWORD i = 0; i < n; ++i)
            if (made[i]) made[i]->Release();
    }
    if (count > 0) {
        // Only the first buffer is written: copies made by DuplicateSoundBuffer share its sample
        // memory.
        FillFromWave(buffers[0]);
        for (DWORD i = 0; i < count; ++i)
            if (buffers[i]) buffers[i]->SetCurrentPosition(0);
    }
}

CSoundBuffer::~CSoundBuffer() {
    ReleaseAll();
}

// Clears what it frees, so a second call finds nothing to do. CBgmStream needs this: its own
// ReleaseAll calls here before the base destructor does.
void CSoundBuffer::ReleaseAll() {
    if (buffers) {
        for (DWORD i = 0; i < count; ++i)
            if (buffers[i]) buffers[i]->Release();
        std::free(buffers);
        buffers = nullptr;
    }
    count = 0;
    delete reader;
    reader = nullptr;
}

HRESULT CSoundBuffer::FillFromWave(IDirectSoundBuffer* buffer) {
    if (!buffer) return CO_E_NOTINITIALIZED;
    HRESULT hr = RestoreIfLost(buffer, nullptr);
    if (FAILED(hr)) return hr;
    void* region = nullptr;
    DWORD regionBytes = 0;
    hr = buffer->Lock(0, bufferBytes, &region, &regionBytes, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* dst = static_cast<BYTE*>(region);
    DWORD read = 0;
    if (reader) {
        hr = reader->Rewind();
        if (SUCCEEDED(hr)) hr = reader->Read(dst, regionBytes, &read);
        if (FAILED(hr)) {
            buffer->Unlock(region, regionBytes, nullptr, 0);
            return hr;
        }
    }
    // Silences whatever the wave does not cover, so that leftover memory is not heard. With no
    // reader, read stays 0 and the whole region is silenced.
    if (read < regionBytes)
        std::memset(dst + read, SilenceOf(reader ? reader->format : nullptr), regionBytes - read);
    buffer->Unlock(region, regionBytes, nullptr, 0);
    return S_OK;
}

// Returns S_FALSE when nothing was lost and S_OK after a restore; both pass SUCCEEDED, so callers
// that must tell them apart use restored. Restore brings back the memory but not the samples,
// which the caller has to write again.
HRESULT CSoundBuffer::RestoreIfLost(IDirectSoundBuffer* buffer, int* restored) {
    if (!buffer) return CO_E_NOTINITIALIZED;
    if (restored) *restored = 0;
    DWORD status = 0;
    HRESULT hr = buffer->GetStatus(&status);
    if (FAILED(hr)) return hr;
    if (!(status & DSBSTATUS_BUFFERLOST)) return S_FALSE;
    for (int attempt = 0; attempt < kRestoreAttempts; ++attempt) {
        hr = buffer->Restore();
        if (hr != DSERR_BUFFERLOST) break;
        Sleep(10);
    }
    if (FAILED(hr)) return hr;
    if (restored) *restored = 1;
    return S_OK;
}

IDirectSoundBuffer* CSoundBuffer::PickIdleBuffer() {
    if (!buffers || count == 0) return nullptr;
    for (DWORD i = 0; i < count; ++i) {
        if (!buffers[i]) continue;
        DWORD status = 0;
        if (FAILED(buffers[i]->GetStatus(&status)) || !(status & DSBSTATUS_PLAYING))
            return buffers[i];
    }
    // No idle buffer was found, so one is taken at random. Casting to DWORD before the remainder
    // keeps a negative random number from giving a negative index.
    return buffers[static_cast<DWORD>(EngineRand()) % count];
}

IDirectSoundBuffer* CSoundBuffer::BufferAt(DWORD i) {
    return buffers && i < count ? buffers[i] : nullptr;
}

HRESULT CSoundBuffer::Play(DWORD priority, DWORD flags) {
    if (!buffers) return CO_E_NOTINITIALIZED;
    IDirectSoundBuffer* buffer = PickIdleBuffer();
    if (!buffer) return E_FAIL;
    int restored = 0;
    HRESULT hr = RestoreIfLost(buffer, &restored);
    if (FAILED(hr)) return hr;
    if (restored) {
        hr = FillFromWave(buffer);
        if (FAILED(hr)) return hr;
        Rewind();
    }
    return buffer->Play(0, priority, flags);
}

HRESULT CSoundBuffer::Stop() {
    if (!buffers) return CO_E_NOTINITIALIZED;
    // A failed HRESULT has its top bit set, so ORing keeps FAILED true if any buffer failed. The
    // other bits may mix several codes. Rewind does the same.
    HRESULT result = S_OK;
    for (DWORD i = 0; i < count; ++i)
        if (buffers[i]) result |= buffers[i]->Stop();
    return result;
}

HRESULT CSoundBuffer::Rewind() {
    if (!buffers) return CO_E_NOTINITIALIZED;
    HRESULT result = S_OK;
    for (DWORD i = 0; i < count; ++i)
        if (buffers[i]) result |= buffers[i]->SetCurrentPosition(0);
    return result;
}

int CSoundBuffer::IsPlaying() {
    if (!buffers) return 0;
    for (DWORD i = 0; i < count; ++i) {
        DWORD status = 0;
        if (buffers[i] && SUCCEEDED(buffers[i]->GetStatus(&status)) && (status & DSBSTATUS_PLAYING))
            return 1;
    }
    return 0;
}

// Sets buffers[0] alone; duplicates keep the pan they have. With no buffer it does nothing and
// reports S_OK. SetVolume works alike.
HRESULT CSoundBuffer::SetPan(LONG pan) {
    if (!buffers || count == 0 || !buffers[0]) return S_OK;
    return buffers[0]->SetPan(pan);
}

HRESULT CSoundBuffer::SetVolume(LONG volume) {
    if (!buffers || count == 0 || !buffers[0]) return S_OK;
    return buffers[0]->SetVolume(volume);
}

// ---- CSoundSystem ----

CSoundSystem::CSoundSystem() : sound(nullptr) {}

CSoundSystem::~CSoundSystem() {
    if (sound) sound->Release();
    sound = nullptr;
}

HRESULT CSoundSystem::Init(HWND window, DWORD level, DWORD channels, DWORD rate, DWORD bits) {
    if (sound) {
        sound->Release();
        sound = nullptr;
    }
    HRESULT hr = DirectSoundCreate8(nullptr, &sound, nullptr);
    if (FAILED(hr)) return hr;
    // DirectSound lets the primary format be changed only at DSSCL_PRIORITY or above, so the level
    // has to be set before SetPrimaryFormat runs.
    hr = sound->SetCooperativeLevel(window, level);
    if (FAILED(hr)) return hr;
    // A format the device refuses leaves its own; that is no failure.
    SetPrimaryFormat(channels, rate, bits);
    return S_OK;
}

HRESULT CSoundSystem::SetPrimaryFormat(DWORD channels, DWORD rate, DWORD bits) {
    if (!sound) return CO_E_NOTINITIALIZED;
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* primary = nullptr;
    HRESULT hr = sound->CreateSoundBuffer(&desc, &primary, nullptr);
    if (FAILED(hr)) return hr;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(channels);
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = static_cast<WORD>(bits);
    // For 16-bit stereo this is 16 / 8 * 2 = 4 bytes a frame, and at 44100 Hz the next line gives
    // 176400 bytes a second.
    format.nBlockAlign = static_cast<WORD>(bits / 8 * channels);
    format.nAvgBytesPerSec = format.nBlockAlign * rate;
    format.cbSize = 0;
    hr = primary->SetFormat(&format);
    primary->Release();
    return hr;
}

// Builds n buffers on one wave: the first is created from the file and the others duplicate it, so
// the sound can overlap itself. The old sound in *out is deleted only once all buffers exist, so
// earlier failures leave the slot as it was; on entry it must be null or a live sound.
HRESULT CSoundSystem::CreateSound(CSoundBuffer** out, const char* path, DWORD extraFlags,
                                  const GUID& algorithm3d, DWORD n) {
    if (!sound) return CO_E_NOTINITIALIZED;
    if (!path || !out || n < 1) return E_INVALIDARG;
    IDirectSoundBuffer** made =
        static_cast<IDirectSoundBuffer**>(std::calloc(n, sizeof(IDirectSoundBuffer*)));
    CWaveReader* reader = new (std::nothrow) CWaveReader();
    if (!made || !reader) {
        std::free(made);
        delete reader;
        return E_OUTOFMEMORY;
    }
    reader->Open(path);
    if (reader->GetSize() == 0) {
        delete reader;
        std::free(made);
        return E_FAIL;
    }
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = extraFlags | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS |
                   DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_LOCSOFTWARE;
    desc.dwBufferBytes = reader->GetSize();
    desc.lpwfxFormat = reader->format;
    desc.guid3DAlgorithm = algorithm3d;
    HRESULT hr = sound->CreateSoundBuffer(&desc, &made[0], nullptr);
    if (FAILED(hr)) {
        delete reader;
        std::free(made);
        return hr;
    }
    // DS_NO_VIRTUALIZATION is a success code, meaning the buffer was made without the 3D algorithm
    // asked for. It is saved here because the loop below reuses hr.
    HRESULT result = hr == DS_NO_VIRTUALIZATION ? DS_NO_VIRTUALIZATION : S_OK;
    for (DWORD i = 1; i < n; ++i) {
        hr = sound->DuplicateSoundBuffer(made[0], &made[i]);
        if (FAILED(hr)) {
            for (DWORD j = 0; j < i; ++j) made[j]->Release();
            delete reader;
            std::free(made);
            return hr;
        }
    }
    delete *out;
    *out = nullptr;
    CSoundBuffer* made_sound = new (std::nothrow) CSoundBuffer(made, reader->GetSize(), n, reader);
    std::free(made);
    if (!made_sound) {
        delete reader;
        return E_OUTOFMEMORY;
    }
    *out = made_sound;
    return result;
}

// Unlike CreateSound, the buffer holds partCount parts and not the whole wave, and the event is
// signalled as parts end. Until CBgmStream takes them over, the buffer and reader belong to this
// method, so its failure paths release them.
HRESULT CSoundSystem::CreateStream(CBgmStream** out, const char* path, DWORD extraFlags,
                                   const GUID& algorithm3d, DWORD partCount, DWORD partSize,
                                   HANDLE event) {
    if (!sound) return CO_E_NOTINITIALIZED;
    if (!path || !out || !event) return E_INVALIDARG;
    if (partCount == 0 || partSize == 0) return E_INVALIDARG;
    CWaveReader* reader = new (std::nothrow) CWaveReader();
    if (!reader) return E_OUTOFMEMORY;
    HRESULT hr = reader->Open(path);
    if (FAILED(hr) || !reader->format) {
        delete reader;
        return FAILED(hr) ? hr : E_FAIL;
    }
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = extraFlags | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPOSITIONNOTIFY |
                   DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;
    desc.dwBufferBytes = partCount * partSize;
    desc.lpwfxFormat = reader->format;
    desc.guid3DAlgorithm = algorithm3d;
    IDirectSoundBuffer* buffer = nullptr;
    hr = sound->CreateSoundBuffer(&desc, &buffer, nullptr);
    if (FAILED(hr)) {
        delete reader;
        return hr;
    }
    IDirectSoundNotify* notify = nullptr;
    // This interface is available because the buffer was made with DSBCAPS_CTRLPOSITIONNOTIFY. It
    // carries a reference of its own, released apart from the buffer's.
    hr = buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify));
    if (FAILED(hr)) {
        buffer->Release();
        delete reader;
        return hr;
    }
    DSBPOSITIONNOTIFY* positions =
        static_cast<DSBPOSITIONNOTIFY*>(std::malloc(sizeof(DSBPOSITIONNOTIFY) * partCount));
    if (!positions) {
        notify->Release();
        buffer->Release();
        delete reader;
        return E_OUTOFMEMORY;
    }
    for (DWORD i = 0; i < partCount; ++i) {
        // Marks the last byte of each part: with parts of 33072 bytes, the first two offsets are
        // 33071 and 66143. If the cursor is still inside that part when OnNotify looks, nothing is
        // pending yet and a later notification refills it.
        positions[i].dwOffset = (i + 1) * partSize - 1;
        positions[i].hEventNotify = event;
    }
    hr = notify->SetNotificationPositions(partCount, positions);
    std::free(positions);
    notify->Release();
    if (FAILED(hr)) {
        buffer->Release();
        delete reader;
        return hr;
    }
    delete *out;
    *out = nullptr;
    CBgmStream* stream =
        new (std::nothrow) CBgmStream(buffer, partCount * partSize, reader, partSize);
    if (!stream) {
        buffer->Release();
        delete reader;
        return E_OUTOFMEMORY;
    }
    *out = stream;
    return S_OK;
}

// ---- start-up, shutdown, clean-up ----

int InitSound(HWND window) {
    if (!SoundObjects.notifyEvent) {
        // The event is auto-reset: one wait uses up the signal, and signals that arrive before the
        // worker waits merge into one. OnNotify therefore counts parts by the cursor and not by
        // wake-ups.
        SoundObjects.notifyEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        InitBgmStreamLock();
    }
    if (!SoundObjects.system) SoundObjects.system = new (std::nothrow) CSoundSystem();
    HRESULT hr = SoundObjects.system && SoundObjects.notifyEvent
                     ? SoundObjects.system->Init(window, DSSCL_PRIORITY, 2, 44100, 16)
                     : E_OUTOFMEMORY;
    if (FAILED(hr)) {
        MessageBoxA(window, kInitFailedText, kErrorCaption, MB_ICONERROR);
        return 1;
    }
    return 0;
}

void ShutdownSound() {
    // The worker is woken and joined before anything it could touch goes.
    if (SoundObjects.bgmThread) {
        SharedStore(SoundObjects.bgmThreadRunning, 0);
        SetEvent(SoundObjects.notifyEvent);
        CloseHandle(SoundObjects.bgmThread);
        SoundObjects.bgmThread = nullptr;
    }
    if (SoundObjects.notifyEvent) DestroyBgmStream();
    // The voice and the effect go too: their buffers would keep the output
    // device (and its thread) alive past the sound system.
    DestroySound(&SoundObjects.voice);
    DestroySound(&SoundObjects.soundEffect);
    delete SoundObjects.system;
    SoundObjects.system = nullptr;
}

void DestroySound(CSoundBuffer** slot) {
    if (!slot || !*slot) return;
    (*slot)->Stop();
    (*slot)->Rewind();
    delete *slot;
    *slot = nullptr;
}

void DeleteFinishedSounds() {
    // A looped effect keeps playing and stays. A one-shot that has ended, was stopped or was never
    // started reads as not playing, so it is deleted and its slot becomes null.
    if (SoundObjects.soundEffect && !SoundObjects.soundEffect->IsPlaying()) {
        delete SoundObjects.soundEffect;
        SoundObjects.soundEffect = nullptr;
    }
    if (SoundObjects.voice && !SoundObjects.voice->IsPlaying()) {
        delete SoundObjects.voice;
        SoundObjects.voice = nullptr;
    }
}
