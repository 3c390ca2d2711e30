// Writing a save file behind the game: while the engine runs, the system
// data file's bytes go into a temporary file of their own on the main thread
// (where a full disk, a file-size limit or a missing folder shows at once),
// and a worker thread syncs it and renames it into place, so that the
// write-through of a system value never waits for the disk. Writes of one
// file land in the order they were made; a write that has not begun to land
// when a newer one of the same file comes is dropped for it (the newer holds
// all it held). A crash at any moment leaves the old or a newer whole file.
// A write that fails behind (the sync or the rename) shows the save-write
// box on the main thread at the next ReportSaveWriteFailure (the frame
// driver calls it every pass), FlushSaveWrites or StopSaveWriter.
#pragma once

#include <cstddef>
#include <cstdint>

// Start-up, before the script runs: from now on WriteFileBehind lands its
// writes on the worker. Does nothing while the writer runs.
void StartSaveWriter();

// Shutdown: lands every queued write, joins the worker and shows the box of
// a write that failed. Writes are made whole at once again afterwards.
void StopSaveWriter();

// Replaces the file at path by size bytes, whole or not at all. While the
// writer runs the file lands behind; otherwise (before start-up, in the
// tools) it is in place on return. 1 when written or on its way; 0 with
// errno set when it could not be written (the old file is as it was).
int WriteFileBehind(const char* path, const std::uint8_t* bytes, std::size_t size);

// Waits until every queued write has landed (before a save file is read),
// then shows the box of a write that failed.
void FlushSaveWrites();

// Shows the save-write box once for writes that failed behind since the
// last call; nothing else. Main thread.
void ReportSaveWriteFailure();

// The save-write box, with the system's message for the file error.
void ShowSaveFailedBox(int error);
