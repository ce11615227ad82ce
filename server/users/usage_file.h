// Replacing a usage file whole: written to a new temporary file beside it,
// synced, and renamed over it, so the old file stays until the new one is
// complete.
#pragma once

#include <cstddef>

enum UsageFileWrite {
  kUsageFileWritten,
  kUsageFileNotCreated,  // the temporary file could not be made
  kUsageFileNotWritten,  // writing, syncing or renaming it failed (it is gone)
};

UsageFileWrite ReplaceUsageFile(const char *path, const unsigned char *data, size_t size);
