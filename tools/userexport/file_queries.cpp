/*
 * Two stat-based queries. A NULL path, an empty path or a stat failure counts as no answer: -1 for
 * the length and 0 for the change test.
 */
#include "tools/userexport/file_queries.h"

#include <sys/stat.h>

int64_t GetFileLength(const char *path) {
  struct stat status;
  if (path == nullptr || path[0] == '\0' || stat(path, &status) != 0) return -1;
  return static_cast<int64_t>(status.st_size);
}

int HasFileChanged(const char *path, uint32_t time) {
  struct stat status;
  if (path == nullptr || path[0] == '\0' || stat(path, &status) != 0) return 0;
  // The modification time is cut to 32 bits before it is compared with time.
  return static_cast<uint32_t>(status.st_mtime) != time ? 1 : 0;
}
