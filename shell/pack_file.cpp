// CPackFile: plain files first, then the members of the folder's archives.
#include "shell/pack_file.h"

#include <cstring>
#include <string>

namespace {

std::uint32_t ReadU32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The size of an open stream's file, leaving it at its start; -1 on failure.
long long StreamSize(FILE* stream) {
    if (std::fseek(stream, 0, SEEK_END) != 0) return -1;
    long end = std::ftell(stream);
    if (end < 0 || std::fseek(stream, 0, SEEK_SET) != 0) return -1;
    return end;
}

// The search key of a request: its folder, and the lowered name (first 21
// bytes, NUL-padded) and extension (first 3 bytes after the last dot).
struct PackKey {
    std::string Folder;
    char Name[PackNameSize];
    char Extension[PackExtensionSize];
};

bool BuildKey(const char* path, PackKey* key) {
    std::size_t length = std::strlen(path);
    std::size_t nameStart = 0;
    bool hasFolder = false;
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        if (IsCp932LeadByte(c) && i + 1 < length) {
            ++i;
            continue;
        }
        if (c == '\\' || c == '/') {
            nameStart = i + 1;
            hasFolder = true;
        }
    }
    // A path without a folder has no archives beside it.
    if (!hasFolder || nameStart < 2) return false;
    key->Folder.assign(path, nameStart - 1);
    const char* name = path + nameStart;
    std::size_t nameLength = length - nameStart;
    std::size_t dot = nameLength;
    for (std::size_t i = 0; i < nameLength; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (IsCp932LeadByte(c) && i + 1 < nameLength) {
            ++i;
            continue;
        }
        if (c == '.') dot = i;
    }
    std::memset(key->Name, 0, sizeof key->Name);
    std::memset(key->Extension, 0, sizeof key->Extension);
    std::memcpy(key->Name, name, dot < sizeof key->Name ? dot : sizeof key->Name);
    if (dot < nameLength) {
        std::size_t extLength = nameLength - dot - 1;
        std::memcpy(key->Extension, name + dot + 1,
                    extLength < sizeof key->Extension ? extLength : sizeof key->Extension);
    }
    LowerAscii(key->Name, PackNameSize);
    LowerAscii(key->Extension, PackExtensionSize);
    return true;
}

} // namespace

void LowerAscii(char* text, int n) {
    for (int i = 0; i < n && text[i]; ++i)
        if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] + ('a' - 'A'));
}

CPackFile::~CPackFile() {
    Close();
    position = 0;
    size = 0;
    start = 0;
}

int CPackFile::Close() {
    if (!stream) return 1;
    int result = std::fclose(stream);
    stream = nullptr;
    return result;
}

FILE* CPackFile::Open(const char* path) {
    Close();
    position = 0;
    start = 0;
    size = 0;
    if (!path) return nullptr;

    FILE* plain = FileOpen(path, "rb");
    if (plain) {
        long long length = StreamSize(plain);
        if (length < 0 || length > static_cast<long long>(UINT32_MAX)) {
            std::fclose(plain);
            return nullptr;
        }
        stream = plain;
        size = static_cast<std::uint32_t>(length);
        return stream;
    }
    return OpenMember(path);
}

FILE* CPackFile::OpenMember(const char* path) {
    PackKey key;
    if (!BuildKey(path, &key)) return nullptr;
    static const char Suffixes[] = "123456789ABCDEF";
    for (int archive = 0; archive < PackArchiveCount; ++archive) {
        std::string name = key.Folder;
        if (archive > 0) name += Suffixes[archive - 1];
        name += ".pfd";
        FILE* file = FileOpen(name.c_str(), "rb");
        if (!file) return nullptr; // the first missing archive ends the search
        long long fileSize = StreamSize(file);
        unsigned char head[4];
        if (fileSize < 4 || std::fread(head, 1, 4, file) != 4) {
            std::fclose(file);
            continue;
        }
        // Entries that cannot be in the file are not read: a count beyond it
        // ends the archive at its last whole entry.
        std::uint64_t count = ReadU32(head);
        std::uint64_t room = static_cast<std::uint64_t>(fileSize - 4) / PackEntrySize;
        if (count > room) count = room;
        for (std::uint64_t k = 0; k < count; ++k) {
            unsigned char entry[PackEntrySize];
            if (std::fread(entry, 1, PackEntrySize, file) != PackEntrySize) break;
            char extension[PackExtensionSize];
            std::memcpy(extension, entry + PackNameSize, PackExtensionSize);
            LowerAscii(extension, PackExtensionSize);
            if (std::strncmp(extension, key.Extension, PackExtensionSize) != 0) continue;
            char name21[PackNameSize];
            std::memcpy(name21, entry, PackNameSize);
            LowerAscii(name21, PackNameSize);
            if (std::strncmp(name21, key.Name, PackNameSize) != 0) continue;
            std::uint32_t offset = ReadU32(entry + 24);
            std::uint32_t length = ReadU32(entry + 28);
            // A member that does not lie wholly in the archive is no match.
            if (static_cast<std::uint64_t>(offset) + length > static_cast<std::uint64_t>(fileSize))
                continue;
            if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) break;
            stream = file;
            start = offset;
            size = length;
            return stream;
        }
        std::fclose(file);
    }
    return nullptr;
}

int CPackFile::AtEnd() {
    if (!stream || std::feof(stream) || position >= size) return -1;
    return 0;
}

int CPackFile::Seek(long offset, int origin) {
    if (!stream) return -1;
    long long base;
    if (origin == SEEK_SET) {
        base = start;
    } else if (origin == SEEK_END) {
        base = static_cast<long long>(start) + size;
    } else {
        return -1;
    }
    long long place = base + offset;
    if (place < 0 || std::fseek(stream, static_cast<long>(place), SEEK_SET) != 0) return -1;
    long long relative = place - start;
    // A place outside the member reads as its end; the 32-bit position could
    // not otherwise tell it from a place inside.
    position = relative >= 0 && relative <= static_cast<long long>(UINT32_MAX)
                   ? static_cast<std::uint32_t>(relative)
                   : PackUnreadable;
    return 0;
}

int CPackFile::Read(void* buffer, std::uint32_t itemSize, int count) {
    if (!stream || start == PackUnreadable || count <= 0 || itemSize == 0) return 0;
    if (position >= size) return 0;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    std::uint32_t left = size - position;
    // Whole items first, in one stdio read.
    std::uint64_t whole = left / itemSize;
    if (whole > static_cast<std::uint64_t>(count)) whole = static_cast<std::uint64_t>(count);
    int items = 0;
    if (whole > 0) {
        std::size_t want = static_cast<std::size_t>(whole * itemSize);
        std::size_t got = std::fread(out, 1, want, stream);
        position += static_cast<std::uint32_t>(got);
        items = static_cast<int>(got / itemSize);
        if (got < want) return items;
    }
    if (items == count) return items;
    // The member ends inside this item: read what is left of it.
    left = size - position;
    if (left == 0) return items;
    std::size_t got = std::fread(out + static_cast<std::size_t>(items) * itemSize, 1, left, stream);
    position += static_cast<std::uint32_t>(got);
    return got == left ? items + 1 : items;
}

int CPackFile::ReadSome(void* buffer, std::uint32_t n) {
    if (!stream || start == PackUnreadable) return 0;
    if (position >= size) return 0;
    std::uint32_t left = size - position;
    std::uint32_t count = n < left ? n : left;
    if (count > static_cast<std::uint32_t>(INT32_MAX)) count = INT32_MAX;
    return Read(buffer, 1, static_cast<int>(count));
}

UINT CPackFile::FindChunk(MMCKINFO* chunk, const MMCKINFO* parent, UINT flags) {
    if (!stream || start == PackUnreadable) return MMIOERR_CANNOTOPEN;
    unsigned char bytes[8];
    if (flags == MMIO_FINDCHUNK) {
        FOURCC id = chunk->ckid;
        std::uint32_t from = parent ? parent->dwDataOffset : 0;
        chunk->cksize = 0;
        chunk->fccType = 0;
        chunk->dwDataOffset = 0;
        chunk->dwFlags = 0;
        for (std::uint64_t o = from;; ++o) {
            if (o > static_cast<std::uint64_t>(size)) return MMIOERR_CHUNKNOTFOUND;
            if (Seek(static_cast<long>(o), SEEK_SET) != 0) return MMIOERR_CANNOTSEEK;
            int got = ReadSome(bytes, 4);
            if (AtEnd() || got < 4) return MMIOERR_CHUNKNOTFOUND;
            if (ReadU32(bytes) != id) continue;
            if (Seek(static_cast<long>(o + 4), SEEK_SET) != 0) return MMIOERR_CANNOTSEEK;
            if (ReadSome(bytes, 4) < 4) return MMIOERR_CHUNKNOTFOUND;
            chunk->cksize = ReadU32(bytes);
            chunk->dwDataOffset = static_cast<DWORD>(o);
            return 0;
        }
    }
    std::memset(chunk, 0, sizeof *chunk);
    if (Seek(0, SEEK_SET) != 0) return MMIOERR_CANNOTSEEK;
    if (ReadSome(bytes, 4) < 4) return MMIOERR_CHUNKNOTFOUND;
    chunk->ckid = ReadU32(bytes);
    if (ReadSome(bytes, 8) < 8) return MMIOERR_CHUNKNOTFOUND;
    chunk->cksize = ReadU32(bytes);
    chunk->fccType = ReadU32(bytes + 4);
    return 0;
}
