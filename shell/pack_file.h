// Data files opened as plain files or as members of the ".pfd" pack archives
// beside their folder.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/files.h"
#include "platform/mmio.h"

// A pack archive: a 32-bit little-endian entry count N, then N entries of 32
// bytes (name without extension, 21 bytes NUL-padded, unterminated when 21
// long; extension, 3 bytes NUL-padded; data offset from the archive's start;
// data size), the members' data anywhere after them. An archive whose count
// needs more directory than its file holds is damaged: none of its entries
// is used, and the search goes on with the next archive.
constexpr int PackNameSize = 21;
constexpr int PackExtensionSize = 3;
constexpr int PackEntrySize = 32;
// For folder F the archives are F.pfd, F1.pfd ... F9.pfd, FA.pfd ... FF.pfd.
constexpr int PackArchiveCount = 16;
// A member start of this value makes the member unreadable.
constexpr std::uint32_t PackUnreadable = 0xFFFFFFFFu;

// A window onto one file: a plain file, or a member of a pack archive. Reads,
// seeks and the end test are relative to the member and stop at its end.
class CPackFile {
public:
    CPackFile() = default;
    ~CPackFile();
    CPackFile(const CPackFile&) = delete;
    CPackFile& operator=(const CPackFile&) = delete;

    // Opens path as a plain file or, when there is none, as the member of that
    // name in the folder's archives (the first missing archive ends the
    // search). Each archive's directory is read once and kept while the file
    // stays the same, so a lookup does not read it again. Returns the stream
    // at the member's first byte (size bytes may be read from it directly),
    // or NULL.
    FILE* Open(const char* path);
    // 1 when nothing was open, else fclose's result (0 on success).
    int Close();
    // -1 when nothing is open, the stream hit the end of its file, or the
    // position is at or past the member's end; else 0.
    int AtEnd();
    // origin 0: from the member's start, 2: from its end. The target may lie
    // outside the member (reads there give nothing). 0, or -1 on failure.
    int Seek(long offset, int origin);
    // Reads up to count items of itemSize bytes; an item cut by the member's
    // end is read as far as it goes and counts. Returns the items read.
    int Read(void* buffer, std::uint32_t itemSize, int count);
    // Reads n bytes, or what is left of the member when less. Returns the
    // bytes read.
    int ReadSome(void* buffer, std::uint32_t n);
    // RIFF descent within the member: with MMIO_FINDCHUNK finds chunk->ckid
    // from parent's data offset on (a byte scan) and leaves the member at the
    // chunk's data; otherwise reads the RIFF header at the member's start.
    // 0, MMIOERR_CANNOTOPEN, MMIOERR_CANNOTSEEK or MMIOERR_CHUNKNOTFOUND.
    UINT FindChunk(MMCKINFO* chunk, const MMCKINFO* parent, UINT flags);

    FILE* Stream() const { return stream; }
    std::uint32_t Position() const { return position; }
    std::uint32_t Size() const { return size; }
    std::uint32_t Start() const { return start; }

private:
    FILE* stream = nullptr;
    std::uint32_t position = 0;
    std::uint32_t size = 0;
    std::uint32_t start = 0;

    FILE* OpenMember(const char* path);
};

// Lowers the ASCII capitals A-Z in place in at most n bytes of text, stopping
// at a NUL. No other byte changes.
void LowerAscii(char* text, int n);
