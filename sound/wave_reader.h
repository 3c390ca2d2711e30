// Reading one RIFF wave file (".wav": "WAVE"/"fmt ", ".ryw": "PCMW"/"FMT "),
// from a plain file through the multimedia I/O or, when there is none, from
// a pack archive member.
#pragma once

#include "platform/dsound.h"
#include "platform/mmio.h"
#include "platform/types.h"

class CPackFile;

class CWaveReader {
public:
    CWaveReader();
    ~CWaveReader();
    CWaveReader(const CWaveReader&) = delete;
    CWaveReader& operator=(const CWaveReader&) = delete;

    // Opens the file, reads and checks its format, positions at the first
    // sample byte and sets the data size.
    HRESULT Open(const char* path);
    // Bytes of sample data; 0 until an Open succeeded.
    DWORD GetSize() const { return dataSize; }
    // Back to the first sample byte.
    HRESULT Rewind();
    // Up to n sample bytes, never past the end of the data; *count is the
    // number copied (0 at the end of the data).
    HRESULT Read(BYTE* buffer, DWORD n, DWORD* count);
    // Closes the file; the format record and the data size stay.
    HRESULT Close();

    // The format record (18 bytes plus its extra bytes); NULL until read.
    WAVEFORMATEX* format;

private:
    HRESULT ReadFormat();
    bool IsOpen() const { return mmio != nullptr || packFile != nullptr; }

    HMMIO mmio;         // the open plain file
    MMCKINFO dataChunk; // cksize counts the bytes left to read
    MMCKINFO riffChunk;
    DWORD dataSize;
    CPackFile* packFile; // the pack member being read; NULL for a plain file
};
