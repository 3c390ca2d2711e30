// Buffered RIFF reading in the manner of winmm's mmio functions, over the
// files layer's stdio access (so paths resolve as every other engine path).
#include "platform/mmio.h"

#include "platform/files.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr LONG kBufferBytes = 8192;

struct MmioFile {
    FILE* file = nullptr;
    std::vector<char> buffer;
    LONG bufferOffset = 0; // file offset of buffer[0]
    LONG filled = 0;       // valid bytes in the buffer
    LONG next = 0;         // index of the next byte to hand out
    LONG fileSize = 0;
};

MmioFile* FromHandle(HMMIO handle) {
    return reinterpret_cast<MmioFile*>(handle);
}

LONG Position(const MmioFile* m) {
    return m->bufferOffset + m->next;
}

// Refills the buffer from the current position.
bool Fill(MmioFile* m) {
    LONG at = Position(m);
    if (std::fseek(m->file, at, SEEK_SET) != 0) return false;
    size_t got = std::fread(m->buffer.data(), 1, m->buffer.size(), m->file);
    if (got < m->buffer.size() && std::ferror(m->file)) return false;
    m->bufferOffset = at;
    m->filled = static_cast<LONG>(got);
    m->next = 0;
    return true;
}

bool SetPosition(MmioFile* m, LONG at) {
    if (at < 0) return false;
    if (at >= m->bufferOffset && at <= m->bufferOffset + m->filled) {
        m->next = at - m->bufferOffset;
        return true;
    }
    m->bufferOffset = at;
    m->filled = 0;
    m->next = 0;
    return true;
}

LONG ReadBytes(MmioFile* m, void* out, LONG count) {
    char* dst = static_cast<char*>(out);
    LONG done = 0;
    while (done < count) {
        if (m->next >= m->filled) {
            if (!Fill(m)) return -1;
            if (m->filled == 0) break;
        }
        LONG take = m->filled - m->next;
        if (take > count - done) take = count - done;
        std::memcpy(dst + done, m->buffer.data() + m->next, static_cast<size_t>(take));
        m->next += take;
        done += take;
    }
    return done;
}

bool ReadDword(MmioFile* m, DWORD* out) {
    BYTE b[4];
    if (ReadBytes(m, b, 4) != 4) return false;
    *out = static_cast<DWORD>(b[0]) | (static_cast<DWORD>(b[1]) << 8) |
           (static_cast<DWORD>(b[2]) << 16) | (static_cast<DWORD>(b[3]) << 24);
    return true;
}

// Reads the chunk header at the current position.
MMRESULT ReadHeader(MmioFile* m, MMCKINFO* chunk) {
    LONG start = Position(m);
    if (!ReadDword(m, &chunk->ckid) || !ReadDword(m, &chunk->cksize)) return MMIOERR_CHUNKNOTFOUND;
    chunk->fccType = 0;
    chunk->dwFlags = 0;
    chunk->dwDataOffset = static_cast<DWORD>(start + 8);
    if (chunk->ckid == FOURCC_RIFF || chunk->ckid == FOURCC_LIST) {
        if (!ReadDword(m, &chunk->fccType)) return MMIOERR_CHUNKNOTFOUND;
    }
    return MMSYSERR_NOERROR;
}

// The offset just past a chunk's data and its pad byte, in 64 bits and cut
// at the end of the file, so that a damaged size can neither wrap nor lead
// past the data there is.
long long ChunkEnd(const MmioFile* m, const MMCKINFO& chunk) {
    long long end = static_cast<long long>(chunk.dwDataOffset) + chunk.cksize;
    end += end & 1;
    return end < m->fileSize ? end : m->fileSize;
}

// Zero bytes hold only chunks of id 0 and size 0, eight bytes each from an
// even offset. How many bytes of such chunks start at at (even): those that
// lie in a hole of the file, told without reading it, else those the buffer
// holds; 0 when the chunk at at is not one of them.
LONG ZeroChunksAt(MmioFile* m, LONG at) {
    long long data = NextFileData(m->file, at);
    if (data - at >= 8) return static_cast<LONG>((data - at) / 8 * 8);
    if (at < m->bufferOffset || at >= m->bufferOffset + m->filled) return 0;
    const char* p = m->buffer.data() + (at - m->bufferOffset);
    const char* end = m->buffer.data() + m->filled;
    const char* q = p;
    while (q < end && *q == 0) ++q;
    return static_cast<LONG>((q - p) / 8 * 8);
}

} // namespace

HMMIO mmioOpenA(LPSTR path, LPMMIOINFO info, DWORD flags) {
    if (!path || info || (flags & ~MMIO_ALLOCBUF) != MMIO_READ) return nullptr;
    FILE* file = FileOpen(path, "rb");
    if (!file) return nullptr;
    MmioFile* m = new (std::nothrow) MmioFile();
    if (!m) {
        std::fclose(file);
        return nullptr;
    }
    m->file = file;
    m->buffer.resize(kBufferBytes);
    // Offsets are 32-bit: a larger file is read as far as they reach.
    if (std::fseek(file, 0, SEEK_END) == 0) {
        long size = std::ftell(file);
        m->fileSize = size < 0 ? 0 : size > 0x7FFFFFFFL ? 0x7FFFFFFF : static_cast<LONG>(size);
    }
    std::fseek(file, 0, SEEK_SET);
    return reinterpret_cast<HMMIO>(m);
}

MMRESULT mmioClose(HMMIO mmio, UINT) {
    MmioFile* m = FromHandle(mmio);
    if (!m) return MMIOERR_CANNOTCLOSE;
    int failed = std::fclose(m->file);
    delete m;
    return failed ? MMIOERR_CANNOTCLOSE : MMSYSERR_NOERROR;
}

LONG mmioRead(HMMIO mmio, char* buffer, LONG count) {
    MmioFile* m = FromHandle(mmio);
    if (!m || !buffer || count < 0) return -1;
    return ReadBytes(m, buffer, count);
}

LONG mmioSeek(HMMIO mmio, LONG offset, int origin) {
    MmioFile* m = FromHandle(mmio);
    if (!m) return -1;
    long long base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? Position(m) : m->fileSize;
    if (origin != SEEK_SET && origin != SEEK_CUR && origin != SEEK_END) return -1;
    long long at = base + offset;
    if (at < 0 || at > 0x7FFFFFFF || !SetPosition(m, static_cast<LONG>(at))) return -1;
    return static_cast<LONG>(at);
}

MMRESULT mmioDescend(HMMIO mmio, LPMMCKINFO chunk, const MMCKINFO* parent, UINT flags) {
    MmioFile* m = FromHandle(mmio);
    if (!m || !chunk) return MMIOERR_CANNOTREAD;
    UINT find = flags & (MMIO_FINDCHUNK | MMIO_FINDRIFF | MMIO_FINDLIST);
    if (!find) return ReadHeader(m, chunk);
    FOURCC wantId = find == MMIO_FINDRIFF   ? FOURCC_RIFF
                    : find == MMIO_FINDLIST ? FOURCC_LIST
                                            : chunk->ckid;
    FOURCC wantType = chunk->fccType;
    long long limit = parent ? ChunkEnd(m, *parent) : m->fileSize;
    for (;;) {
        LONG at = Position(m);
        if (static_cast<long long>(at) + 8 > limit) return MMIOERR_CHUNKNOTFOUND;
        // A stretch of zero chunks, none of them the one looked for, is
        // passed over whole: a large file of zeros costs no walk of eight
        // bytes at a time.
        if (wantId != 0 && (at & 1) == 0) {
            LONG zeros = ZeroChunksAt(m, at);
            if (zeros > 0) {
                if (!SetPosition(m, at + zeros)) return MMIOERR_CHUNKNOTFOUND;
                continue;
            }
        }
        MMCKINFO found{};
        if (ReadHeader(m, &found) != MMSYSERR_NOERROR) return MMIOERR_CHUNKNOTFOUND;
        bool match = found.ckid == wantId && (find == MMIO_FINDCHUNK || found.fccType == wantType);
        if (match) {
            *chunk = found;
            return MMSYSERR_NOERROR;
        }
        long long end = ChunkEnd(m, found);
        if (end <= at || !SetPosition(m, static_cast<LONG>(end))) return MMIOERR_CHUNKNOTFOUND;
    }
}

MMRESULT mmioAscend(HMMIO mmio, LPMMCKINFO chunk, UINT) {
    MmioFile* m = FromHandle(mmio);
    if (!m || !chunk) return MMIOERR_CANNOTSEEK;
    return SetPosition(m, static_cast<LONG>(ChunkEnd(m, *chunk))) ? MMSYSERR_NOERROR
                                                                  : MMIOERR_CANNOTSEEK;
}

MMRESULT mmioGetInfo(HMMIO mmio, LPMMIOINFO info, UINT) {
    MmioFile* m = FromHandle(mmio);
    if (!m || !info) return MMIOERR_CANNOTREAD;
    std::memset(info, 0, sizeof *info);
    info->dwFlags = MMIO_READ | MMIO_ALLOCBUF;
    info->cchBuffer = static_cast<LONG>(m->buffer.size());
    info->pchBuffer = m->buffer.data();
    info->pchNext = m->buffer.data() + m->next;
    info->pchEndRead = m->buffer.data() + m->filled;
    info->pchEndWrite = info->pchBuffer + info->cchBuffer;
    info->lBufOffset = m->bufferOffset;
    info->lDiskOffset = m->bufferOffset + m->filled;
    info->hmmio = mmio;
    return MMSYSERR_NOERROR;
}

MMRESULT mmioSetInfo(HMMIO mmio, const MMIOINFO* info, UINT) {
    MmioFile* m = FromHandle(mmio);
    if (!m || !info || info->pchBuffer != m->buffer.data()) return MMIOERR_CANNOTREAD;
    if (info->pchNext < m->buffer.data() || info->pchNext > m->buffer.data() + m->filled)
        return MMIOERR_CANNOTREAD;
    m->next = static_cast<LONG>(info->pchNext - m->buffer.data());
    return MMSYSERR_NOERROR;
}

MMRESULT mmioAdvance(HMMIO mmio, LPMMIOINFO info, UINT flags) {
    MmioFile* m = FromHandle(mmio);
    if (!m || !info || flags != MMIO_READ) return MMIOERR_CANNOTREAD;
    MMRESULT taken = mmioSetInfo(mmio, info, 0);
    if (taken != MMSYSERR_NOERROR) return taken;
    if (!Fill(m)) return MMIOERR_CANNOTREAD;
    return mmioGetInfo(mmio, info, 0);
}
