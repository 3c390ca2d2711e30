// The save byte stream: every data byte of a save file is scrambled with a
// rolling one-byte key, and check bytes carrying a running 8-bit sum of the
// data are interleaved, so that a damaged or altered file is detected. The
// stream knows nothing of the records it carries.
//
// The file is read whole when it is opened and written whole when it is
// committed (through ReplaceFileWhole, so an old file is never left half
// overwritten); the bytes go through the stream in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CSaveStream {
public:
    CSaveStream();
    ~CSaveStream();
    CSaveStream(const CSaveStream&) = delete;
    CSaveStream& operator=(const CSaveStream&) = delete;

    // write 0: reads the file at path whole and returns 1, or 0 when it
    // cannot be opened or read (of a file larger than MaxFileSize only the
    // first MaxFileSize + 1 bytes are kept: enough to tell it is no save). write 1: starts an
    // empty file for path in memory and returns 1; nothing reaches the disk
    // before Commit. Either way the key, counter, sum and error are reset
    // (also when the open fails) and an earlier file is forgotten.
    int Open(const char* path, int write);
    // Reading from bytes in memory (tools, fuzzing); the bytes are copied.
    void OpenBytes(const std::uint8_t* bytes, std::size_t size);
    // Writing into memory only: Bytes() then holds the file.
    void OpenMemory();
    // Writes the file made since Open(path, 1) to its path, whole or not at
    // all. 1 when written; 0 with errno set (the old file untouched).
    int Commit();
    // Forgets the file; an uncommitted write is dropped. Closing twice is
    // harmless.
    void Close();

    // Without an open file WriteByte does nothing and ReadByte returns 0.
    // Reading past the end of the file decodes the end-of-file value's low
    // byte (0xFF) like a data byte, so the callers rely on the error flag and
    // on the file size.
    void WriteByte(std::uint8_t byte);
    std::uint8_t ReadByte();
    void Write(const std::uint8_t* bytes, std::size_t count);
    void Read(std::uint8_t* bytes, std::size_t count);

    // 1 once a check byte did not match.
    int Error() const { return error_; }
    // Reading: the bytes the file holds. Writing: the bytes made so far.
    std::size_t Size() const { return file_.size(); }
    const std::uint8_t* Bytes() const { return file_.data(); }

    static constexpr std::size_t MaxFileSize = 1u << 20;

private:
    void Reset();

    enum { None, Reading, Writing } mode_ = None;
    std::vector<std::uint8_t> file_;
    std::size_t position_ = 0; // reading: next byte of file_
    char path_[260] = {};
    std::uint8_t key_;
    std::uint8_t counter_;
    std::uint8_t sum_;
    int error_;
};
