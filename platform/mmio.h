// The winmm multimedia-I/O subset for reading RIFF files: buffered opening,
// reading and seeking, chunk descent and ascent, and direct access to the I/O
// buffer. Paths are the engine's code page 932 paths with backslashes,
// resolved as the files layer resolves them.
#pragma once

#include "platform/files.h"
#include "platform/types.h"

// FOURCC, MakeFourCC, MMCKINFO, the descent flags and the chunk errors come
// from platform/files.h, which the pack file shares.
typedef UINT MMRESULT;

constexpr FOURCC FOURCC_RIFF = MakeFourCC('R', 'I', 'F', 'F');
constexpr FOURCC FOURCC_LIST = MakeFourCC('L', 'I', 'S', 'T');

// The I/O buffer state handed out by mmioGetInfo: bytes from pchNext up to
// pchEndRead are the file's bytes from lBufOffset + (pchNext - pchBuffer).
struct MMIOINFO {
    DWORD dwFlags;
    LONG cchBuffer;
    char* pchBuffer;
    char* pchNext;
    char* pchEndRead;
    char* pchEndWrite;
    LONG lBufOffset;
    LONG lDiskOffset;
    HMMIO hmmio;
};
typedef MMIOINFO* LPMMIOINFO;

constexpr DWORD MMIO_READ = 0x00000000;
constexpr DWORD MMIO_ALLOCBUF = 0x00010000;

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMIOERR_FILENOTFOUND = 257;
constexpr MMRESULT MMIOERR_OUTOFMEMORY = 258;
constexpr MMRESULT MMIOERR_CANNOTCLOSE = 260;
constexpr MMRESULT MMIOERR_CANNOTREAD = 261;
constexpr MMRESULT MMIOERR_UNBUFFERED = 266;

// Opens a file for buffered reading (only MMIO_READ, with or without
// MMIO_ALLOCBUF; info must be NULL). NULL when it cannot be opened.
HMMIO mmioOpenA(LPSTR path, LPMMIOINFO info, DWORD flags);
MMRESULT mmioClose(HMMIO mmio, UINT flags);
// Bytes read, 0 at the end of the file, -1 on failure.
LONG mmioRead(HMMIO mmio, char* buffer, LONG count);
// origin SEEK_SET, SEEK_CUR or SEEK_END; the new offset, or -1.
LONG mmioSeek(HMMIO mmio, LONG offset, int origin);
// Without flags: reads the chunk header at the current position (and the form
// type of a RIFF or LIST chunk). MMIO_FINDCHUNK, MMIO_FINDRIFF, MMIO_FINDLIST:
// walks the chunks from the current position, within parent when given, to
// the one of that id (and form type). Leaves the position at the chunk's data
// (after the form type of a RIFF or LIST chunk). Chunks of odd size are
// followed by a pad byte.
MMRESULT mmioDescend(HMMIO mmio, LPMMCKINFO chunk, const MMCKINFO* parent, UINT flags);
// Moves past the end of a chunk that mmioDescend entered (and its pad byte).
MMRESULT mmioAscend(HMMIO mmio, LPMMCKINFO chunk, UINT flags);
// Direct access to the I/O buffer: take its state, read from pchNext up to
// pchEndRead, refill with mmioAdvance(MMIO_READ) (at the end of the file
// pchNext equals pchEndRead afterwards), and hand the state back.
MMRESULT mmioGetInfo(HMMIO mmio, LPMMIOINFO info, UINT flags);
MMRESULT mmioSetInfo(HMMIO mmio, const MMIOINFO* info, UINT flags);
MMRESULT mmioAdvance(HMMIO mmio, LPMMIOINFO info, UINT flags);
