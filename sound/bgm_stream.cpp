/*
 * Streams one music track through a DirectSound buffer that holds only a short stretch of it.
 * FillAll loads the whole buffer before playback; after that OnNotify replaces the parts the play
 * cursor has left, reading on and, at the end of the data, rewinding, switching to the loop part
 * or writing silence. SetLoopPart has to come before FillAll, which picks the loop mode by whether
 * a loop part is there. The main thread and the worker share the readers, offsets and mode, so
 * callers hold BgmStreamLock.
 */
#include "sound/bgm_stream.h"

#include "sound/bgm.h"
#include "sound/wave_reader.h"

#include <cstdlib>
#include <cstring>
#include <new>

CBgmStream::CBgmStream(IDirectSoundBuffer* buffer, DWORD bytes, CWaveReader* from, DWORD part)
    : CSoundBuffer(&buffer, bytes, 1, from), lastPlayPosition(0), bytesPlayed(0), partSize(part),
      nextWriteOffset(0), dataEnded(0), loopPart(nullptr), loopMode(0) {}

CBgmStream::~CBgmStream() {
    ReleaseAll();
}

void CBgmStream::ReleaseAll() {
    // The loop part is the stream's own; the buffers and the intro reader go
    // with the sound buffer's release.
    if (reader) reader->Close();
    if (loopPart) loopPart->Close();
    delete loopPart;
    loopPart = nullptr;
    CSoundBuffer::ReleaseAll();
}

void CBgmStream::Silence(BYTE* dst, DWORD bytes) {
    // 8-bit PCM is unsigned and rests at 0x80; a 0 there would be a full negative swing, heard as
    // a click.
    BYTE value = reader && reader->format && reader->format->wBitsPerSample == 8 ? 0x80 : 0;
    std::memset(dst, value, bytes);
}

// Part B takes over from the intro: the intro's reader goes, and the stream
// loops B from now on.
void CBgmStream::TakeLoopPart() {
    // This is one-way: the intro's reader is deleted, so a later Rewind or Reset starts at part B.
    // Clearing loopPart leaves reader as the only owner and prevents a second delete.
    if (reader) reader->Close();
    delete reader;
    reader = loopPart;
    loopPart = nullptr;
    loopMode = BgmLoop;
}

HRESULT CBgmStream::FillRest(BYTE* dst, DWORD bytes, DWORD done, bool loop) {
    // A wave shorter than the space left goes round several times: with 300 bytes open and a
    // 200-byte wave, the passes add 200 and then 100.
    while (done < bytes) {
        if (!loop || !reader) {
            Silence(dst + done, bytes - done);
            return S_OK;
        }
        if (loopMode == BgmIntroLoop && loopPart) TakeLoopPart();
        HRESULT hr = reader->Rewind();
        if (FAILED(hr)) return hr;
        DWORD got = 0;
        hr = reader->Read(dst + done, bytes - done, &got);
        if (FAILED(hr)) return hr;
        if (got == 0) {
            // An empty file loops as silence rather than spinning.
            Silence(dst + done, bytes - done);
            return S_OK;
        }
        done += got;
    }
    return S_OK;
}

HRESULT CBgmStream::FillAll(IDirectSoundBuffer* buffer, int loop) {
    // Callers pass 0 or 1. Without a loop part, the current reader's wave repeats as a whole.
    if (loop == 1)
        loopMode = loopPart ? BgmIntroLoop : BgmLoop;
    else
        loopMode = BgmOnce;
    if (!buffer) return CO_E_NOTINITIALIZED;
    HRESULT hr = RestoreIfLost(buffer, nullptr);
    if (FAILED(hr)) return hr;
    void* region = nullptr;
    DWORD regionBytes = 0;
    hr = buffer->Lock(0, bufferBytes, &region, &regionBytes, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* dst = static_cast<BYTE*>(region);
    DWORD got = 0;
    hr = reader ? reader->Rewind() : CO_E_NOTINITIALIZED;
    if (SUCCEEDED(hr)) hr = reader->Read(dst, regionBytes, &got);
    if (SUCCEEDED(hr)) {
        if (got == 0)
            Silence(dst, regionBytes);
        else
            hr = FillRest(dst, regionBytes, got, loop != 0);
    }
    buffer->Unlock(region, regionBytes, nullptr, 0);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CBgmStream::OnNotify() {
    IDirectSoundBuffer* buffer = BufferAt(0);
    if (!buffer || !reader || partSize == 0) return CO_E_NOTINITIALIZED;
    DWORD play = 0;
    HRESULT hr = buffer->GetCurrentPosition(&play, nullptr);
    if (FAILED(hr)) return hr;
    int restored = 0;
    hr = RestoreIfLost(buffer, &restored);
    if (FAILED(hr)) return hr;
    if (restored) return FillAll(buffer, loopMode == BgmLoop || loopMode == BgmIntroLoop ? 1 : 0);

    // Refill every whole part the cursor has left since the last refill: one
    // part per notification normally, more when notifications merged, none
    // for a notification left over from before the last reset.
    const DWORD parts = bufferBytes / partSize;
    const DWORD cursorPart = (play % bufferBytes) / partSize;
    // Counts round the ring from the next part to write up to, but not including, the part being
    // played. With 16 parts, the cursor in part 2 and the next write at part 15, (2 + 16 - 15) %
    // 16 = 3, so parts 15, 0 and 1 are refilled.
    DWORD pending = (cursorPart + parts - nextWriteOffset / partSize) % parts;
    for (; pending > 0; --pending) {
        void* region = nullptr;
        void* second = nullptr;
        DWORD regionBytes = 0, secondBytes = 0;
        hr = buffer->Lock(nextWriteOffset, partSize, &region, &regionBytes, &second, &secondBytes,
                          0);
        if (FAILED(hr)) return hr;
        // Offsets are multiples of partSize and the buffer is a whole number of parts, so a lock
        // should not wrap; a second region means that rule is broken.
        if (second) {
            buffer->Unlock(region, regionBytes, second, secondBytes);
            return E_UNEXPECTED;
        }
        BYTE* dst = static_cast<BYTE*>(region);
        if (dataEnded) {
            Silence(dst, regionBytes);
        } else {
            DWORD got = 0;
            hr = reader->Read(dst, regionBytes, &got);
            if (SUCCEEDED(hr) && got < regionBytes) {
                if (loopMode == BgmLoop || loopMode == BgmIntroLoop) {
                    hr = FillRest(dst, regionBytes, got, true);
                } else {
                    Silence(dst + got, regionBytes - got);
                    dataEnded = 1;
                }
            }
        }
        buffer->Unlock(region, regionBytes, nullptr, 0);
        // nextWriteOffset has not moved yet, so the failed part still counts as pending at the
        // next notification.
        if (FAILED(hr)) return hr;
        nextWriteOffset = (nextWriteOffset + partSize) % bufferBytes;
    }

    hr = buffer->GetCurrentPosition(&play, nullptr);
    if (FAILED(hr)) return hr;
    // A cursor behind its last position has wrapped: in a 1000-byte buffer, going from 900 to 100
    // is 1000 - 900 + 100 = 200 bytes. This holds only while calls come less than one buffer
    // length apart.
    bytesPlayed +=
        play >= lastPlayPosition ? play - lastPlayPosition : bufferBytes - lastPlayPosition + play;
    lastPlayPosition = play;
    // A play-once track ends within one part after its last sample.
    if (dataEnded && bytesPlayed >= reader->GetSize()) buffer->Stop();
    return S_OK;
}

HRESULT CBgmStream::Reset() {
    IDirectSoundBuffer* buffer = BufferAt(0);
    if (!buffer || !reader) return CO_E_NOTINITIALIZED;
    lastPlayPosition = 0;
    bytesPlayed = 0;
    nextWriteOffset = 0;
    dataEnded = 0;
    int restored = 0;
    HRESULT hr = RestoreIfLost(buffer, &restored);
    if (FAILED(hr)) return hr;
    if (restored) {
        hr = FillAll(buffer, loopMode == BgmLoop || loopMode == BgmIntroLoop ? 1 : 0);
        if (FAILED(hr)) return hr;
    }
    reader->Rewind();
    if (loopPart) loopPart->Rewind();
    return buffer->SetCurrentPosition(0);
}

HRESULT CBgmStream::SetLoopPart(const char* path) {
    delete loopPart;
    loopPart = nullptr;
    if (!path) return S_OK;
    loopPart = new (std::nothrow) CWaveReader();
    if (!loopPart) return E_OUTOFMEMORY;
    HRESULT hr = loopPart->Open(path);
    // The loop part plays in the buffer's format: one of another format would
    // be heard at the wrong speed or as noise, so it is not taken.
    const WAVEFORMATEX* own = reader ? reader->format : nullptr;
    const WAVEFORMATEX* other = loopPart->format;
    if (SUCCEEDED(hr) && own && other &&
        (own->nChannels != other->nChannels || own->nSamplesPerSec != other->nSamplesPerSec ||
         own->wBitsPerSample != other->wBitsPerSample))
        hr = E_FAIL;
    // With loopPart back at null, FillAll chooses BgmLoop for a looped track, so the current wave
    // repeats by itself.
    if (FAILED(hr)) {
        loopPart->Close();
        delete loopPart;
        loopPart = nullptr;
        return hr;
    }
    return S_OK;
}
