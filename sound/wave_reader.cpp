/*
 * Reads the format and the sample bytes of a RIFF wave from a multimedia I/O handle or, when that
 * cannot be opened, from a pack member. Open runs ReadFormat first and Rewind second, because
 * Rewind searches from the RIFF chunk that ReadFormat found. Read then takes bytes from the
 * current file position while the data chunk's size counts down to 0, and Rewind restores both
 * position and count for another pass. Closing leaves the format and the data size, so both can
 * still be queried afterwards.
 */
#include "sound/wave_reader.h"

#include "shell/pack_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr FOURCC kWave = MakeFourCC('W', 'A', 'V', 'E');
constexpr FOURCC kPcmw = MakeFourCC('P', 'C', 'M', 'W');
constexpr FOURCC kFmtWave = MakeFourCC('f', 'm', 't', ' ');
constexpr FOURCC kFmtPcmw = MakeFourCC('F', 'M', 'T', ' ');
constexpr FOURCC kData = MakeFourCC('d', 'a', 't', 'a');

// The formats the mixer plays: PCM, mono or stereo, 8 or 16 bits, whole
// frames, a rate a sound can have. Anything else is treated as no sound, so
// nothing downstream divides by a zero block align or sizes a buffer from a
// nonsense format.
bool Playable(const WAVEFORMATEX& f) {
    // The block align must match the other fields: 16-bit stereo needs 2 * 16 / 8 = 4, 8-bit mono
    // needs 1.
    return f.wFormatTag == WAVE_FORMAT_PCM && (f.nChannels == 1 || f.nChannels == 2) &&
           (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) &&
           f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8 && f.nSamplesPerSec >= 1000 &&
           f.nSamplesPerSec <= 192000;
}

} // namespace

CWaveReader::CWaveReader()
    : format(nullptr), mmio(nullptr), dataChunk{}, riffChunk{}, dataSize(0), packFile(nullptr) {}

CWaveReader::~CWaveReader() {
    Close();
    std::free(format);
    format = nullptr;
    delete packFile;
    packFile = nullptr;
}

HRESULT CWaveReader::Open(const char* path) {
    std::free(format);
    format = nullptr;
    Close();
    if (!path) return E_FAIL;
    mmio = mmioOpenA(const_cast<char*>(path), nullptr, MMIO_ALLOCBUF | MMIO_READ);
    if (!mmio) {
        packFile = new (std::nothrow) CPackFile();
        if (!packFile) return E_FAIL;
        // A member that is not there makes the format read fail.
        packFile->Open(path);
    }
    HRESULT hr = ReadFormat();
    if (FAILED(hr)) {
        // ReadFormat leaves format NULL on each of its failures, so only the file has to go here.
        Close();
        return hr;
    }
    hr = Rewind();
    if (FAILED(hr)) {
        // No "data" chunk: nothing of this file is kept.
        Close();
        std::free(format);
        format = nullptr;
        return hr;
    }
    // Kept apart from the chunk, whose cksize shrinks with each Read.
    dataSize = dataChunk.cksize;
    return hr;
}

HRESULT CWaveReader::ReadFormat() {
    std::free(format);
    format = nullptr;
    riffChunk = {};
    if (mmio) {
        if (mmioDescend(mmio, &riffChunk, nullptr, 0) != 0) return E_FAIL;
    } else {
        if (packFile->FindChunk(&riffChunk, nullptr, 0) != 0) return E_FAIL;
    }
    if (riffChunk.ckid != FOURCC_RIFF || (riffChunk.fccType != kWave && riffChunk.fccType != kPcmw))
        return E_FAIL;

    MMCKINFO formatChunk{};
    // The form type decides the spelling of the format chunk's id; the data chunk's id is the same
    // for both.
    formatChunk.ckid = riffChunk.fccType == kWave ? kFmtWave : kFmtPcmw;
    UINT found = mmio ? mmioDescend(mmio, &formatChunk, &riffChunk, MMIO_FINDCHUNK)
                      : packFile->FindChunk(&formatChunk, &riffChunk, MMIO_FINDCHUNK);
    if (found != 0 || formatChunk.cksize < 16) return E_FAIL;

    // All or nothing: a short read counts as a failure.
    auto readBytes = [&](void* out, DWORD n) -> bool {
        if (mmio) return mmioRead(mmio, static_cast<char*>(out), static_cast<LONG>(n)) == LONG(n);
        return packFile->ReadSome(out, n) == static_cast<int>(n);
    };

    BYTE head[16];
    if (!readBytes(head, 16)) return E_FAIL;
    // The fields are little-endian, so the bytes 01 00 give tag 1, which is PCM. Only other tags
    // are followed by a count of extra bytes.
    WORD tag = static_cast<WORD>(head[0] | (head[1] << 8));
    WORD extra = 0;
    if (tag != WAVE_FORMAT_PCM) {
        BYTE size[2];
        if (!readBytes(size, 2)) return E_FAIL;
        extra = static_cast<WORD>(size[0] | (size[1] << 8));
    }
    WAVEFORMATEX* record = static_cast<WAVEFORMATEX*>(std::malloc(sizeof(WAVEFORMATEX) + extra));
    if (!record) return E_FAIL;
    std::memcpy(record, head, 16);
    record->cbSize = extra;
    if (extra && !readBytes(reinterpret_cast<BYTE*>(record) + sizeof(WAVEFORMATEX), extra)) {
        std::free(record);
        return E_FAIL;
    }
    if (mmio && mmioAscend(mmio, &formatChunk, 0) != 0) {
        std::free(record);
        return E_FAIL;
    }
    if (!Playable(*record)) {
        std::free(record);
        return E_FAIL;
    }
    // Published only after every check, so a failure leaves no half-read record behind.
    format = record;
    return S_OK;
}

HRESULT CWaveReader::Rewind() {
    if (!IsOpen()) return CO_E_NOTINITIALIZED;
    dataChunk = {};
    dataChunk.ckid = kData;
    DWORD available;
    if (mmio) {
        // The RIFF chunk's data begins with the four-byte form type, and the first inner chunk
        // follows it. With RIFF at the start of the file the offset is 8, so the search starts at
        // 12.
        if (mmioSeek(mmio, static_cast<LONG>(riffChunk.dwDataOffset + 4), SEEK_SET) < 0)
            return E_FAIL;
        if (mmioDescend(mmio, &dataChunk, &riffChunk, MMIO_FINDCHUNK) != 0) return E_FAIL;
        // The trip to the end only measures the file; the second seek returns to the first sample
        // byte, where Read continues.
        LONG end = mmioSeek(mmio, 0, SEEK_END);
        if (end < 0 || mmioSeek(mmio, static_cast<LONG>(dataChunk.dwDataOffset), SEEK_SET) < 0)
            return E_FAIL;
        available = static_cast<DWORD>(end) > dataChunk.dwDataOffset
                        ? static_cast<DWORD>(end) - dataChunk.dwDataOffset
                        : 0;
    } else {
        if (packFile->Seek(static_cast<long>(riffChunk.dwDataOffset + 4), 0) != 0) return E_FAIL;
        if (packFile->FindChunk(&dataChunk, &riffChunk, MMIO_FINDCHUNK) != 0) return E_FAIL;
        available =
            packFile->Size() > packFile->Position() ? packFile->Size() - packFile->Position() : 0;
    }
    // A file cut short ends its data where the file ends.
    if (dataChunk.cksize > available) dataChunk.cksize = available;
    return S_OK;
}

HRESULT CWaveReader::Read(BYTE* buffer, DWORD n, DWORD* count) {
    if (!IsOpen()) return CO_E_NOTINITIALIZED;
    if (!buffer || !count) return E_INVALIDARG;
    *count = 0;
    // With 100 bytes left and n = 4096, n becomes 100 and the count 0; the next call succeeds with
    // 0 bytes.
    if (n > dataChunk.cksize) n = dataChunk.cksize;
    dataChunk.cksize -= n;
    DWORD copied = 0;
    if (mmio) {
        MMIOINFO info;
        if (mmioGetInfo(mmio, &info, 0) != 0) return E_FAIL;
        while (copied < n) {
            if (info.pchNext >= info.pchEndRead) {
                if (mmioAdvance(mmio, &info, MMIO_READ) != 0) return E_FAIL;
                if (info.pchNext >= info.pchEndRead) {
                    // The file ended early: so does the data.
                    dataChunk.cksize = 0;
                    break;
                }
            }
            // Copies straight out of the I/O buffer. For n = 5000 with 3000 bytes buffered, the
            // first pass takes 3000 and, after a refill that holds enough, the second takes 2000.
            DWORD take = static_cast<DWORD>(info.pchEndRead - info.pchNext);
            if (take > n - copied) take = n - copied;
            std::memcpy(buffer + copied, info.pchNext, take);
            info.pchNext += take;
            copied += take;
        }
        // Hands the advanced pchNext back to the handle; without it the next Read would repeat
        // these bytes.
        if (mmioSetInfo(mmio, &info, 0) != 0) return E_FAIL;
    } else {
        int got = packFile->ReadSome(buffer, n);
        copied = got > 0 ? static_cast<DWORD>(got) : 0;
        // A short or failed read ends the data, so later calls return 0 bytes until Rewind.
        if (copied < n) dataChunk.cksize = 0;
    }
    *count = copied;
    return S_OK;
}

HRESULT CWaveReader::Close() {
    if (mmio) {
        mmioClose(mmio, 0);
        mmio = nullptr;
    }
    if (packFile) {
        packFile->Close();
        delete packFile;
        packFile = nullptr;
    }
    return S_OK;
}
