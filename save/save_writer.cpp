// Writing a save file behind the game: the main thread queues the bytes, the
// worker replaces the file whole with them.
#include "save/save_writer.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "shell/error_boxes.h"

namespace {

// "データが保存できません:開発者へ問い合わせてください"
const char SaveFailedCaption[] =
    "\x83\x66\x81\x5B\x83\x5E\x82\xAA\x95\xDB\x91\xB6\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1"
    "\x3A\x8A\x4A\x94\xAD\x8E\xD2\x82\xD6\x96\xE2\x82\xA2\x8D\x87\x82\xED\x82\xB9\x82\xC4\x82"
    "\xAD\x82\xBE\x82\xB3\x82\xA2";
// "データファイルの書き出しに失敗しました"
const char SaveFailedText[] = "\x83\x66\x81\x5B\x83\x5E\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xCC"
                              "\x8F\x91\x82\xAB\x8F\x6F\x82\xB5\x82\xC9\x8E\xB8\x94\x73\x82\xB5"
                              "\x82\xDC\x82\xB5\x82\xBD";

// One write not yet taken by the worker: the file's path and its bytes.
struct QueuedWrite {
    std::string Path;
    std::vector<std::uint8_t> Bytes;
};

// The writer. Running and Worker belong to the main thread (set by Start
// and Stop); the rest is shared with the worker under Lock, which neither
// thread holds while it touches a file.
struct SaveWriterState {
    std::mutex Lock;
    std::condition_variable Changed; // a write queued or landed, or the stop
    std::thread Worker;
    int Running = 0;
    int Stopping = 0;
    std::vector<QueuedWrite> Queue; // oldest first, at most one for each path
    int Landing = 0;                // 1 while the worker lands one it took
    int FailedError = 0;            // errno of the first write that failed behind, 0 for none

    // A program that ends without its shutdown still lands its writes and
    // joins the worker (the box can no longer be shown then).
    ~SaveWriterState() {
        if (Running) {
            StopWorker();
            if (FailedError)
                std::fprintf(stderr, "brivalte: a save file could not be written: %s\n",
                             std::strerror(FailedError));
        }
    }

    void StopWorker() {
        {
            std::lock_guard<std::mutex> guard(Lock);
            Stopping = 1;
        }
        Changed.notify_all();
        Worker.join();
        Running = 0;
        Stopping = 0;
    }
};

SaveWriterState Writer;

// The worker: lands the queued writes one at a time, in order, until the
// stop finds the queue empty.
void LandQueuedWrites() {
    std::unique_lock<std::mutex> lock(Writer.Lock);
    for (;;) {
        Writer.Changed.wait(lock, [] { return !Writer.Queue.empty() || Writer.Stopping; });
        if (Writer.Queue.empty()) return;
        QueuedWrite next = std::move(Writer.Queue.front());
        Writer.Queue.erase(Writer.Queue.begin());
        Writer.Landing = 1;
        lock.unlock();
        int landed = ReplaceFileWhole(next.Path.c_str(), next.Bytes.data(), next.Bytes.size());
        int error = errno;
        lock.lock();
        Writer.Landing = 0;
        if (!landed && !Writer.FailedError) Writer.FailedError = error ? error : EIO;
        Writer.Changed.notify_all();
    }
}

} // namespace

void ShowSaveFailedBox(int error) {
    char reason[ErrorBoxTextSize];
    FormatCp932(reason, sizeof reason, "(%s)", std::strerror(error));
    WarningBox(SaveFailedCaption, SaveFailedText, reason);
}

void StartSaveWriter() {
    if (Writer.Running) return;
    Writer.Running = 1;
    Writer.Worker = std::thread(LandQueuedWrites);
}

void StopSaveWriter() {
    if (!Writer.Running) return;
    Writer.StopWorker();
    ReportSaveWriteFailure();
}

int WriteFileBehind(const char* path, const std::uint8_t* bytes, std::size_t size) {
    if (!Writer.Running) return ReplaceFileWhole(path, bytes, size);
    QueuedWrite write{path, std::vector<std::uint8_t>(bytes, bytes + size)};
    {
        std::lock_guard<std::mutex> guard(Writer.Lock);
        QueuedWrite* same = nullptr;
        for (QueuedWrite& queued : Writer.Queue)
            if (queued.Path == write.Path) same = &queued;
        if (same) {
            // Not yet taken: the newer bytes take the older ones' place (the
            // older go when write does, outside the lock).
            std::swap(same->Bytes, write.Bytes);
        } else {
            Writer.Queue.push_back(std::move(write));
        }
    }
    Writer.Changed.notify_all();
    return 1;
}

void FlushSaveWrites() {
    if (!Writer.Running) return;
    {
        std::unique_lock<std::mutex> lock(Writer.Lock);
        Writer.Changed.wait(lock, [] { return Writer.Queue.empty() && !Writer.Landing; });
    }
    ReportSaveWriteFailure();
}

void ReportSaveWriteFailure() {
    int error;
    {
        std::lock_guard<std::mutex> guard(Writer.Lock);
        error = Writer.FailedError;
        Writer.FailedError = 0;
    }
    if (error) ShowSaveFailedBox(error);
}
