// Writing a save file behind the game: while the engine runs, the system
// data file's bytes are handed to a worker thread, which replaces the file
// whole with them (temporary file, sync, put in place, folder sync), so that
// the write-through of a system value never waits for the disk, nor touches
// the SAVE folder while the disk holds it up. Writes of one file land in the
// order they were made; a write not yet taken by the worker when a newer one
// of the same file comes is dropped for it (the newer holds all it held). A
// crash at any moment leaves the old or a newer whole file. A write that
// fails behind (no room, no folder, a failed sync) shows the save-write box
// on the main thread at the next ReportSaveWriteFailure (the frame driver
// calls it every pass), FlushSaveWrites or StopSaveWriter.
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
// writer runs the bytes are copied and land behind (1); otherwise (before
// start-up, in the tools) the file is in place on return: 1, or 0 with errno
// set when it could not be written (the old file is as it was).
int WriteFileBehind(const char* path, const std::uint8_t* bytes, std::size_t size);

// Waits until every queued write has landed (before a save file is read),
// then shows the box of a write that failed.
void FlushSaveWrites();

// Shows the save-write box once for writes that failed behind since the
// last call; nothing else. Main thread.
void ReportSaveWriteFailure();

// The save-write box, with the system's message for the file error.
void ShowSaveFailedBox(int error);
