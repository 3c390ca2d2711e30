// File access for the paths the engine builds: code page 932 bytes with
// backslashes, resolved on Linux case-insensitively; the code page 932 text
// conversions; bounded formatting that never cuts a double-byte character;
// the check that a name taken from a data file is safe to put into a path.
// (The RIFF reading functions are in platform/mmio.h.) Built on POSIX stdio
// and iconv (see platform/files/README.md).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/types.h"

// ---------------------------------------------------------------------------
// Code page 932 text

// 1 when byte is the lead byte of a double-byte character (0x81-0x9F and
// 0xE0-0xFC), else 0.
int IsCp932LeadByte(unsigned char byte);

// Converts length bytes of code page 932 text to UTF-8 (through iconv's
// "CP932", the Windows table). A bad trail byte or a lone lead byte at the
// end becomes U+FFFD and the conversion goes on. Returns 1 when every byte
// converted, 0 when something was replaced.
int Cp932ToUtf8(const char* text, std::size_t length, std::string* out);

// Converts length bytes of UTF-8 to code page 932. Characters without a code
// page 932 form, and bytes that are not UTF-8, are dropped. Where a character
// has two forms the one Windows produces is taken (the IBM extension rows,
// e.g. U+7E8A becomes FA 5C, not ED 40). Returns 1 when nothing was dropped.
int Utf8ToCp932(const char* text, std::size_t length, std::string* out);

// The length of the longest start of text (length bytes) that fits in room
// bytes without cutting a double-byte character. A lead byte without its
// trail byte at the end of text counts as a character of its own.
std::size_t Cp932FitLength(const char* text, std::size_t length, std::size_t room);

// printf into buffer of size bytes (size > 0). Text that does not fit is cut
// after the last whole character that does, and the buffer is always
// terminated. Returns 1 when the whole text fitted, 0 when it was cut.
int FormatCp932(char* buffer, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// ---------------------------------------------------------------------------
// Paths

// 1 when name, taken from a data file, may become one component of a path:
// it holds no '/' and no '\' (outside a double-byte character), no ':' and is
// not "." or "..", nor contains "..". Else 0: the caller then treats the file
// as not found. An empty name is not safe.
int IsSafeFileName(const char* name);

// Resolves a code page 932 path to the host path (UTF-8) of the file. The
// path is split at '/' and at '\' bytes that are not trail bytes; every
// component is looked up in its folder case-insensitively (ASCII letters
// only). An exact match wins; among entries that differ only in case the
// first in byte order is taken (the clash is reported once on standard
// error). Folder listings are cached, and re-read when a folder changes.
// A missing last component keeps the name given (a file about to be made);
// a missing folder fails. Returns 1, or 0 when the path cannot be resolved.
int ResolvePath(const char* path, std::string* hostPath);

// fopen for a code page 932 path, resolved as ResolvePath does. Like the
// Windows C library, a folder does not open as a file. NULL (errno set) on
// failure.
FILE* FileOpen(const char* path, const char* mode);

// ---------------------------------------------------------------------------
// Writing files whole

// Creates the folder at path (resolved as ResolvePath does; its parent must
// exist). 1 when the folder exists afterwards, else 0 with errno set.
int CreateFolder(const char* path);

// Replaces the file at path by size bytes, whole or not at all. The bytes go
// into a temporary file of this write's own beside it (path with ".tmp" and
// six random characters appended, created exclusively and locked while it is
// written) with fwrite, fflush and fsync, each checked; the temporary file is
// then put in place of path (exchanged with an old regular file, which is
// then unlinked, else renamed over path) and the folder synced, so that a
// crash or a power cut at any moment leaves either the old or the new file,
// and two writers of one file each put a whole file in place. On any failure
// the temporary file is removed, the file at path is left as it was, errno is
// set (to the reason the path did not resolve, when it did not) and the
// result is 0; 1 on success.
int ReplaceFileWhole(const char* path, const void* bytes, std::size_t size);

// What tells one version of a file from another: the file's identity, its
// size, and the times of its last modification and of its last change
// (nanoseconds since 1970, on the system clock). Any write, replacement,
// truncation or change of the times moves the change time on.
struct FileStamp {
    unsigned long long Device;
    unsigned long long Inode;
    long long Size;
    long long ModifiedNs;
    long long ChangedNs;
};
// The stamps of count files of one folder, from one listing of it: the
// folder is resolved as ResolvePath does, and each of the names (code page
// 932, one component each) is matched against the listing as ResolvePath
// matches a last component (an exact match first, else the first entry in
// byte order that differs only in the case of ASCII letters). found[i] is 1
// where that entry is a regular file (stamps[i] then holds its stamp), else
// 0. Returns 1 when the folder was listed, else 0 with errno set (and every
// found[i] 0).
int GetFolderFileStamps(const char* folder, const char* const* names, int count, FileStamp* stamps,
                        int* found);
// The stamp of the file an open stream reads. 1, or 0 with errno set.
int GetOpenFileStamp(FILE* stream, FileStamp* stamp);
// Where the next bytes that may hold data lie in the file an open stream
// reads, at offset or after it: what lies between offset and the result is a
// hole and reads as zeros. offset itself when the system cannot tell (every
// byte may then hold data); the file's size when only a hole follows. The
// stream must be sought before it is read again.
long long NextFileData(FILE* stream, long long offset);

// Removes the temporary files that writes of path left behind when their
// process was killed mid-write (nothing when there are none). A temporary
// file that a live writer still holds is left alone.
void RemoveLeftoverTemporary(const char* path);

// Renames the file at from to the name to, unless a file of that name
// exists. 1 when renamed, else 0 with errno set (EEXIST when to exists).
int RenameFileNoReplace(const char* from, const char* to);

// ---------------------------------------------------------------------------
// RIFF chunk records, shared by the pack file's chunk search and the mmio
// functions of platform/mmio.h.
typedef DWORD FOURCC;
constexpr FOURCC MakeFourCC(char a, char b, char c, char d) {
    return static_cast<FOURCC>(static_cast<unsigned char>(a)) |
           static_cast<FOURCC>(static_cast<unsigned char>(b)) << 8 |
           static_cast<FOURCC>(static_cast<unsigned char>(c)) << 16 |
           static_cast<FOURCC>(static_cast<unsigned char>(d)) << 24;
}
#define mmioFOURCC(a, b, c, d) MakeFourCC((a), (b), (c), (d))

// A chunk: its id, the size of its data, the form type (RIFF and LIST only),
// the offset of its data and flags.
struct MMCKINFO {
    FOURCC ckid;
    DWORD cksize;
    FOURCC fccType;
    DWORD dwDataOffset;
    DWORD dwFlags;
};
typedef MMCKINFO* LPMMCKINFO;

// Descent flags and the chunk errors.
constexpr UINT MMIO_FINDCHUNK = 0x0010;
constexpr UINT MMIO_FINDRIFF = 0x0020;
constexpr UINT MMIO_FINDLIST = 0x0040;
constexpr UINT MMIOERR_CANNOTOPEN = 259;
constexpr UINT MMIOERR_CANNOTSEEK = 263;
constexpr UINT MMIOERR_CHUNKNOTFOUND = 265;
