// Temporary files for whole-file replacement, shared by the save files and
// the registry file. The temporary files of a host path are named "<name>.tmp"
// and six random characters, beside it; each writer has one of its own and
// holds a lock on it until it is renamed into place, so a cleaner can tell a
// file being written from one a killed writer left behind.
#pragma once

#include <string>

#include <sys/types.h>

// Creates a temporary file of host that no other writer uses, with O_EXCL
// and the given mode (less the umask), and locks it; a file that a cleaner
// removed before the lock was taken is given up for one of another name.
// Its path goes into temporary. The descriptor (write only, close-on-exec),
// or -1 with errno set.
int CreateLockedTemporary(const std::string& host, mode_t mode, std::string* temporary);

// Removes the temporary files of host (also "<name>.tmp", the form earlier
// writers used) that no writer holds. errno is kept.
void RemoveUnheldTemporaries(const std::string& host);
