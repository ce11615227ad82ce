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

#include <cstddef>
#include <cstdio>
#include <string>

#include <sys/types.h>

// open(path, flags) of a regular file, close-on-exec. Gives the descriptor
// (in blocking mode), or -1 with errno: the open's own, or EINVAL when the
// name is something other than a regular file. flags must not hold O_CREAT.
int OpenRegularFile(const char *path, int flags);

// As OpenRegularFile, creating the file with mode when it is not there.
int OpenOrCreateRegularFile(const char *path, int flags, mode_t mode);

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

// Creates a new temporary file beside path for replacing it, named
// "<path>.tmp<pid>.<n>": a name already taken (a stale file, or a link
// planted there) moves on to the next. It takes the mode of the regular
// file at path when there is one. The descriptor, with the name in
// *tempPath, or -1 with errno (*tempPath empty).
int CreateTempFileBeside(const char *path, std::string *tempPath);

// Writes all length bytes, retrying short writes and interruptions; false
// with errno when it cannot.
bool WriteAllBytes(int fd, const void *data, size_t length);

// Finishes a temporary file: syncs it, closes fd (always) and renames it
// over path. 0, or -1 with errno, in which case the temporary file is gone
// and path is as it was.
int CommitTempFile(int fd, const char *tempPath, const char *path);

// Syncs the folder that holds path ("." for a bare name), so that a rename
// into it outlasts a crash. Best effort: a folder that cannot be opened is
// left as it is.
void SyncFolderOf(const char *path);
