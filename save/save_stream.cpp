// The save byte stream.
#include "save/save_stream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "save/save_format.h"

// Turns record bytes into the scrambled form of a save file and back, with the whole file held in
// file_. Each way of opening starts from Reset and sets mode_, which decides whether the write or
// the read routines act. Both sides step the same key, counter and running sum, so bytes must be
// read in the order they were written, though the calls may split them differently. Only Open and
// Commit touch the disk. Close leaves the error flag as it was, so Error() still answers
// afterwards.
CSaveStream::CSaveStream() {
    Reset();
}

CSaveStream::~CSaveStream() {
    Close();
}

void CSaveStream::Reset() {
    key_ = SaveStreamSeed;
    counter_ = 0;
    sum_ = 0;
    error_ = 0;
    position_ = 0;
}

// A return of 0 leaves mode_ at None and file_ empty, so later reads give zeros without raising
// the error flag: the caller has to look at the result.
int CSaveStream::Open(const char* path, int write) {
    Close();
    Reset();
    if (std::strlen(path) >= sizeof path_) {
        errno = ENAMETOOLONG;
        return 0;
    }
    std::snprintf(path_, sizeof path_, "%s", path);
    if (write) {
        file_.reserve(SystemDataFileSize);
        mode_ = Writing;
        return 1;
    }
    FILE* file = FileOpen(path, "rb");
    if (!file) return 0;
    std::uint8_t chunk[16384];
    int ok = 1;
    // A read shorter than the chunk means the end of the file or an error, and ferror tells which.
    // A file of exactly 16384 bytes takes a second read, which returns 0.
    for (;;) {
        std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
        file_.insert(file_.end(), chunk, chunk + got);
        // 64 full chunks make exactly MaxFileSize (1048576 bytes) and pass; a single byte more
        // stops the loop.
        if (file_.size() > MaxFileSize) {
            // No save of ours: what was read says so by its size alone.
            file_.resize(MaxFileSize + 1);
            break;
        }
        if (got < sizeof chunk) {
            if (std::ferror(file)) ok = 0;
            break;
        }
    }
    // fclose may change errno, and the caller needs the value the read left.
    int saved = errno;
    std::fclose(file);
    errno = saved;
    if (!ok) {
        file_.clear();
        return 0;
    }
    mode_ = Reading;
    return 1;
}

void CSaveStream::OpenBytes(const std::uint8_t* bytes, std::size_t size) {
    Close();
    Reset();
    if (size > MaxFileSize) size = MaxFileSize + 1;
    file_.assign(bytes, bytes + size);
    mode_ = Reading;
}

void CSaveStream::OpenMemory() {
    Close();
    Reset();
    mode_ = Writing;
}

int CSaveStream::Commit() {
    // A stream started by OpenMemory has an empty path_ and is turned away here.
    if (mode_ != Writing || !path_[0]) {
        errno = EBADF;
        return 0;
    }
    return ReplaceFileWhole(path_, file_.data(), file_.size());
}

void CSaveStream::Close() {
    mode_ = None;
    file_.clear();
    path_[0] = '\0';
    position_ = 0;
}

void CSaveStream::WriteByte(std::uint8_t byte) {
    if (mode_ != Writing) return;
    file_.push_back(static_cast<std::uint8_t>(byte ^ key_));
    sum_ = static_cast<std::uint8_t>(sum_ + byte);
    key_ = static_cast<std::uint8_t>(key_ + SaveStreamStep);
    counter_ = static_cast<std::uint8_t>(counter_ + 1);
    // The counter is never set back and wraps at 256, so after the first check byte another
    // follows every 256 data bytes. A check byte takes a key step of its own but enters neither
    // the sum nor the counter.
    if (counter_ == SaveStreamFirstCheck) {
        file_.push_back(static_cast<std::uint8_t>(sum_ ^ key_));
        key_ = static_cast<std::uint8_t>(key_ + SaveStreamStep);
    }
}

std::uint8_t CSaveStream::ReadByte() {
    if (mode_ != Reading) return 0;
    std::uint8_t stored = position_ < file_.size() ? file_[position_] : 0xFF;
    ++position_;
    std::uint8_t data = static_cast<std::uint8_t>(stored ^ key_);
    sum_ = static_cast<std::uint8_t>(sum_ + data);
    key_ = static_cast<std::uint8_t>(key_ + SaveStreamStep);
    counter_ = static_cast<std::uint8_t>(counter_ + 1);
    if (counter_ == SaveStreamFirstCheck) {
        std::uint8_t check = position_ < file_.size() ? file_[position_] : 0xFF;
        ++position_;
        if (static_cast<std::uint8_t>(check ^ key_) != sum_) error_ = 1;
        key_ = static_cast<std::uint8_t>(key_ + SaveStreamStep);
    }
    return data;
}

// The block forms run the same steps as WriteByte and ReadByte on local
// copies of the key, counter and sum (a save file goes through here in one
// call, and the scan reads 65 of them on every save).
void CSaveStream::Write(const std::uint8_t* bytes, std::size_t count) {
    if (mode_ != Writing) return;
    std::size_t at = file_.size();
    // Room for the most check bytes count can bring: 300 data bytes cross at most two check
    // points, and 300 / 256 + 1 is 2. The resize after the loop cuts off what was not used.
    file_.resize(at + count + count / 256 + 1);
    std::uint8_t* out = file_.data();
    std::uint8_t key = key_, sum = sum_, counter = counter_;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t byte = bytes[i];
        out[at++] = static_cast<std::uint8_t>(byte ^ key);
        sum = static_cast<std::uint8_t>(sum + byte);
        key = static_cast<std::uint8_t>(key + SaveStreamStep);
        counter = static_cast<std::uint8_t>(counter + 1);
        if (counter == SaveStreamFirstCheck) {
            out[at++] = static_cast<std::uint8_t>(sum ^ key);
            key = static_cast<std::uint8_t>(key + SaveStreamStep);
        }
    }
    file_.resize(at);
    key_ = key;
    sum_ = sum;
    counter_ = counter;
}

void CSaveStream::Read(std::uint8_t* bytes, std::size_t count) {
    if (mode_ != Reading) {
        // The buffer is filled even with nothing open, so a caller never decodes leftover memory.
        std::memset(bytes, 0, count);
        return;
    }
    const std::uint8_t* in = file_.data();
    const std::size_t size = file_.size();
    std::size_t at = position_;
    std::uint8_t key = key_, sum = sum_, counter = counter_;
    int error = error_;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t data = static_cast<std::uint8_t>((at < size ? in[at] : 0xFF) ^ key);
        ++at;
        bytes[i] = data;
        sum = static_cast<std::uint8_t>(sum + data);
        key = static_cast<std::uint8_t>(key + SaveStreamStep);
        counter = static_cast<std::uint8_t>(counter + 1);
        if (counter == SaveStreamFirstCheck) {
            std::uint8_t check = at < size ? in[at] : 0xFF;
            ++at;
            if (static_cast<std::uint8_t>(check ^ key) != sum) error = 1;
            key = static_cast<std::uint8_t>(key + SaveStreamStep);
        }
    }
    position_ = at;
    key_ = key;
    sum_ = sum;
    counter_ = counter;
    error_ = error;
}
