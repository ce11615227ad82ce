// Opening files by a name the program chose, and replacing a file through a
// temporary one, so that neither can be turned against the program:
//   - a file that is read or updated in place must be a regular file, and
//     is opened without blocking (a FIFO or device in its place would hang
//     the opening thread);
//   - a temporary file is always a new file of our own, never something
//     that was already there (a symbolic link planted at its name would
//     otherwise redirect the write), and is synced before it is renamed
//     over the target, so that the rename never exposes an unwritten file.
#pragma once

#include <cstdio>

#include <sys/types.h>

// open(path, flags) of a regular file, close-on-exec. Gives the descriptor
// (in blocking mode), or -1 with errno: the open's own, or EINVAL when the
// name is something other than a regular file. flags must not hold O_CREAT.
int OpenRegularFile(const char *path, int flags);

// The same as a read-only stream (for fgets and the like); nullptr on
// failure with errno set.
FILE *OpenRegularFileForReading(const char *path);

// Creates path as a new file for writing, close-on-exec; fails (EEXIST) when
// anything, a symbolic link included, is already there. -1 with errno.
int CreateExclusiveFile(const char *path, mode_t mode);

// As CreateExclusiveFile for a temporary file of a fixed name: whatever an
// earlier run left at that name (a file or a symbolic link, never followed)
// is removed first.
int CreateFreshTempFile(const char *tempPath, mode_t mode);

// Finishes a temporary file: syncs it, closes fd (always) and renames it
// over path. 0, or -1 with errno, in which case the temporary file is gone
// and path is as it was.
int CommitTempFile(int fd, const char *tempPath, const char *path);
