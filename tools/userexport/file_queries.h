// File queries of the export tool's library.
#pragma once

#include <cstdint>

// The file's size in bytes; -1 for a NULL or empty path or when its status
// cannot be read.
int64_t GetFileLength(const char *path);

// 1 when the file's status can be read and its modification time differs
// from time (seconds since 1970); 0 otherwise, also for a NULL or empty path.
int HasFileChanged(const char *path, uint32_t time);
