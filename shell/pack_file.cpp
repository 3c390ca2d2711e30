// CPackFile: plain files first, then the members of the folder's archives.
#include "shell/pack_file.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// A directory entry's name and extension as the search compares them: each
// lowered and cut at its first NUL, the rest of its field zero, so that two
// keys match exactly when their bytes are equal.
struct MemberKey {
    char Bytes[PackNameSize + PackExtensionSize];
    bool operator==(const MemberKey& other) const {
        return std::memcmp(Bytes, other.Bytes, sizeof Bytes) == 0;
    }
};

struct MemberKeyHash {
    std::size_t operator()(const MemberKey& key) const {
        return std::hash<std::string_view>()(std::string_view(key.Bytes, sizeof key.Bytes));
    }
};

MemberKey EntryKey(const unsigned char* entry) {
    MemberKey key;
    std::memcpy(key.Bytes, entry, sizeof key.Bytes);
    char* name = key.Bytes;
    char* extension = key.Bytes + PackNameSize;
    LowerAscii(name, PackNameSize);
    LowerAscii(extension, PackExtensionSize);
    std::size_t n = strnlen(name, PackNameSize);
    std::memset(name + n, 0, PackNameSize - n);
    n = strnlen(extension, PackExtensionSize);
    std::memset(extension + n, 0, PackExtensionSize - n);
    return key;
}

struct PackMember {
    std::uint32_t Offset;
    std::uint32_t Size;
};

// The start of an archive as every lookup reads it: the file's size, the
// entry count and the first block of entries (all of a small directory).
struct DirectoryHead {
    long long FileSize = 0;
    std::uint64_t Count = 0;
    std::vector<unsigned char> Entries;
};

// Entries read per block while a directory is read; a directory of at most
// this many entries is searched from its head alone.
constexpr std::size_t EntriesPerBlock = 2048;

// Reads the head of the archive open in file. False for a file too short to
// hold its entry count, and for a damaged archive, whose directory would not
// fit in its file: none of its entries is used. (A count that the file
// cannot hold would otherwise have every lookup read the file to its end,
// which for a large file of zeros is gigabytes each time.)
bool ReadHead(FILE* file, DirectoryHead* head) {
    head->FileSize = StreamSize(file);
    unsigned char count[4];
    if (head->FileSize < 4 || std::fread(count, 1, 4, file) != 4) return false;
    head->Count = ReadU32(count);
    if (4 + head->Count * PackEntrySize > static_cast<std::uint64_t>(head->FileSize)) return false;
    std::size_t first = head->Count < EntriesPerBlock ? head->Count : EntriesPerBlock;
    head->Entries.resize(first * PackEntrySize);
    std::size_t got = std::fread(head->Entries.data(), PackEntrySize, first, file);
    // A directory that cannot be read to its end ends where reading did.
    if (got < first) {
        head->Entries.resize(got * PackEntrySize);
        head->Count = got;
    }
    return true;
}

// The entry's member when its data lies wholly in the archive.
bool MemberInFile(const unsigned char* entry, long long fileSize, PackMember* member) {
    member->Offset = ReadU32(entry + 24);
    member->Size = ReadU32(entry + 28);
    return static_cast<std::uint64_t>(member->Offset) + member->Size <=
           static_cast<std::uint64_t>(fileSize);
}

// Calls take(entries, n) for the entries from first to last (exclusive) of
// the directory of file, a block of up to EntriesPerBlock at a time, until
// take returns how many of its n it used short of n. Entries that lie
// wholly in a hole of the file (a sparse file's zeros, never read) are all
// zero: take sees the first of them alone and the rest are passed over, as
// equal to it. Returns the number of the entry after the last one taken
// (last when all were, or the entry where reading failed).
template <class Take>
std::uint64_t WalkBlocks(FILE* file, std::uint64_t first, std::uint64_t last, Take take) {
    static const unsigned char Zeros[PackEntrySize] = {};
    std::vector<unsigned char> block(PackEntrySize * EntriesPerBlock);
    std::uint64_t k = first;
    while (k < last) {
        const long long at = 4 + static_cast<long long>(k) * PackEntrySize;
        const std::uint64_t hole =
            static_cast<std::uint64_t>(NextFileData(file, at) - at) / PackEntrySize;
        if (hole > 0) {
            if (take(Zeros, 1) < 1) break;
            k += hole < last - k ? hole : last - k;
            continue;
        }
        if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0) break;
        std::uint64_t want = last - k < EntriesPerBlock ? last - k : EntriesPerBlock;
        std::size_t got = std::fread(block.data(), PackEntrySize, want, file);
        std::size_t used = take(block.data(), got);
        k += used;
        if (used < got || got < want) break;
    }
    return k;
}

// The first entry of entries (count of them) that the key names and whose
// data lies in the file.
bool SearchEntries(const unsigned char* entries, std::size_t count, const MemberKey& wanted,
                   long long fileSize, PackMember* found) {
    for (std::size_t k = 0; k < count; ++k) {
        const unsigned char* entry = entries + k * PackEntrySize;
        if (EntryKey(entry) == wanted && MemberInFile(entry, fileSize, found)) return true;
    }
    return false;
}

// A large archive's directory, read once: for every name, the first entry of
// that name whose data lies wholly in the file (a later entry of the same
// name is never found, and one that points outside the file is no match). A
// lookup then reads only the directory's head, however large the archive.
// The index stays good while the file's stamp and head do; an archive that
// changes is read again.
struct ArchiveIndex {
    FileStamp Stamp = {};
    std::vector<unsigned char> Head;
    std::unordered_map<MemberKey, PackMember, MemberKeyHash> Members;
    // Entries Members covers; entries beyond (a directory of more distinct
    // names than an index holds) are searched by reading them.
    std::uint64_t Indexed = 0;
    std::uint64_t Count = 0; // entries of the directory that could be read
};

// At most this many names per archive are indexed: about 20 MB. A directory
// with more (real games have thousands of files) is still searched whole;
// the entries past the index are read at each lookup.
constexpr std::size_t MaxIndexedNames = std::size_t(1) << 18;
// At most this many archives are kept indexed (a game has 8 folders of 16
// archives at most); beyond, the cache starts again.
constexpr std::size_t MaxIndexedArchives = 256;

// The indexes by archive path. Opens run on the main thread and on the
// threads that decode the system images ahead, so under a lock.
std::mutex IndexLock;
std::unordered_map<std::string, std::unique_ptr<ArchiveIndex>> Indexes;

bool SameStamp(const FileStamp& a, const FileStamp& b) {
    return a.Device == b.Device && a.Inode == b.Inode && a.Size == b.Size &&
           a.ModifiedNs == b.ModifiedNs && a.ChangedNs == b.ChangedNs;
}

void BuildIndex(FILE* file, const DirectoryHead& head, ArchiveIndex* index) {
    index->Head = head.Entries;
    index->Count = head.Count;
    // An entry equal to the one before it adds nothing: it is passed over at
    // the cost of a compare, and a block of such entries (a directory of
    // zeros is one) at the cost of one compare of the block.
    unsigned char previous[PackEntrySize];
    bool first = true;
    index->Indexed =
        WalkBlocks(file, 0, head.Count, [&](const unsigned char* entries, std::size_t n) {
            const std::size_t bytes = n * PackEntrySize;
            if (!first && n > 0 && std::memcmp(entries, previous, PackEntrySize) == 0 &&
                std::memcmp(entries, entries + PackEntrySize, bytes - PackEntrySize) == 0)
                return n;
            for (std::size_t i = 0; i < n; ++i) {
                const unsigned char* entry = entries + i * PackEntrySize;
                if (!first && std::memcmp(entry, previous, PackEntrySize) == 0) continue;
                first = false;
                std::memcpy(previous, entry, PackEntrySize);
                PackMember member;
                if (MemberInFile(entry, head.FileSize, &member))
                    index->Members.try_emplace(EntryKey(entry), member);
                if (index->Members.size() >= MaxIndexedNames) return i + 1;
            }
            return n;
        });
    if (index->Indexed < head.Count && index->Members.size() < MaxIndexedNames)
        index->Count = index->Indexed;
}

// The member of the archive open in file (at path) that the search key
// names: a small directory is searched in its head, a large one in its index
// (made, or made again when the archive changed).
bool FindMember(const std::string& path, FILE* file, const MemberKey& wanted, PackMember* found) {
    DirectoryHead head;
    if (!ReadHead(file, &head)) return false;
    if (head.Count <= EntriesPerBlock)
        return SearchEntries(head.Entries.data(), head.Entries.size() / PackEntrySize, wanted,
                             head.FileSize, found);
    FileStamp stamp;
    if (!GetOpenFileStamp(file, &stamp)) return false;
    std::lock_guard<std::mutex> guard(IndexLock);
    auto known = Indexes.find(path);
    if (known == Indexes.end()) {
        if (Indexes.size() >= MaxIndexedArchives) Indexes.clear();
        known = Indexes.emplace(path, nullptr).first;
    }
    std::unique_ptr<ArchiveIndex>& index = known->second;
    if (!index || !SameStamp(index->Stamp, stamp) || index->Head != head.Entries) {
        index = std::make_unique<ArchiveIndex>();
        index->Stamp = stamp;
        BuildIndex(file, head, index.get());
    }
    auto at = index->Members.find(wanted);
    if (at != index->Members.end()) {
        *found = at->second;
        return true;
    }
    bool match = false;
    WalkBlocks(file, index->Indexed, index->Count,
               [&](const unsigned char* entries, std::size_t n) {
                   match = SearchEntries(entries, n, wanted, head.FileSize, found);
                   return match ? 0 : n;
               });
    return match;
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
    MemberKey wanted;
    std::memcpy(wanted.Bytes, key.Name, PackNameSize);
    std::memcpy(wanted.Bytes + PackNameSize, key.Extension, PackExtensionSize);
    static const char Suffixes[] = "123456789ABCDEF";
    for (int archive = 0; archive < PackArchiveCount; ++archive) {
        std::string name = key.Folder;
        if (archive > 0) name += Suffixes[archive - 1];
        name += ".pfd";
        FILE* file = FileOpen(name.c_str(), "rb");
        if (!file) return nullptr; // the first missing archive ends the search
        PackMember member;
        if (FindMember(name, file, wanted, &member) &&
            std::fseek(file, static_cast<long>(member.Offset), SEEK_SET) == 0) {
            stream = file;
            start = member.Offset;
            size = member.Size;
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
        // The id is looked for at every offset, as a byte-by-byte scan
        // would, a block at a time: it counts where it is followed by at
        // least one byte of the member. An id of four non-zero bytes cannot
        // start in a hole of the file, which is passed over unread.
        const bool mayBeZero = !(id & 0xFF) || !(id & 0xFF00) || !(id & 0xFF0000) || !(id >> 24);
        if (size < 5) return MMIOERR_CHUNKNOTFOUND;
        const std::uint64_t lastStart = static_cast<std::uint64_t>(size) - 5;
        std::vector<unsigned char> block(std::size_t(1) << 16);
        for (std::uint64_t o = from; o <= lastStart;) {
            if (!mayBeZero) {
                long long at = static_cast<long long>(start) + static_cast<long long>(o);
                long long data = NextFileData(stream, at);
                if (data > at) {
                    o += static_cast<std::uint64_t>(data - at);
                    continue;
                }
            }
            if (Seek(static_cast<long>(o), SEEK_SET) != 0) return MMIOERR_CANNOTSEEK;
            std::uint64_t want = lastStart + 4 - o;
            if (want > block.size()) want = block.size();
            int got = ReadSome(block.data(), static_cast<std::uint32_t>(want));
            if (got < 4) return MMIOERR_CHUNKNOTFOUND;
            for (int i = 0; i + 4 <= got; ++i) {
                if (ReadU32(block.data() + i) != id) continue;
                o += static_cast<std::uint64_t>(i);
                if (Seek(static_cast<long>(o + 4), SEEK_SET) != 0) return MMIOERR_CANNOTSEEK;
                if (ReadSome(bytes, 4) < 4) return MMIOERR_CHUNKNOTFOUND;
                chunk->cksize = ReadU32(bytes);
                chunk->dwDataOffset = static_cast<DWORD>(o);
                return 0;
            }
            o += static_cast<std::uint64_t>(got) - 3;
        }
        return MMIOERR_CHUNKNOTFOUND;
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
