// The usage files on disk. Both begin with a u32 version word (1).
// Reading: the file is opened, its version checked and the size of the
// rest measured in one step. Replacing: the file is written whole to a new
// temporary file beside it, synced, and renamed over it, so the old file
// stays until the new one is complete.
#pragma once

#include <cstddef>
#include <cstdio>

// An open usage file, positioned after its version word; closed when the
// reader goes.
struct UsageFileReader {
  FILE *file = nullptr;
  long body = 0;  // the bytes after the version word
  UsageFileReader() = default;
  UsageFileReader(const UsageFileReader &) = delete;
  UsageFileReader &operator=(const UsageFileReader &) = delete;
  ~UsageFileReader();
};

enum UsageFileOpen {
  kUsageFileOpened,
  kUsageFileNotOpened,   // missing, or not to be opened (errno tells)
  kUsageFileNotRegular,  // the name is taken by something other than a regular file
  kUsageFileBadVersion,  // no version word, or not version 1
  kUsageFileNoEnd,       // its size could not be had
  kUsageFileNoStart,     // the body could not be reached again
};

UsageFileOpen OpenUsageFile(const char *path, UsageFileReader *reader);

enum UsageFileWrite {
  kUsageFileWritten,
  kUsageFileNotCreated,  // the temporary file could not be made
  kUsageFileNotWritten,  // writing, syncing or renaming it failed (it is gone)
};

UsageFileWrite ReplaceUsageFile(const char *path, const unsigned char *data, size_t size);
