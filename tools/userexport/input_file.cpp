/*
 * Opens a path read-only and non-blocking, uses fstat to check that the open descriptor is a
 * regular file, and only then wraps it in a stdio stream.
 */
#include "tools/userexport/input_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FILE *OpenInputFile(const char *path) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat status;
  int reason = 0;
  // The descriptor is tested, not the path, so the type checked is that of the file that was
  // actually opened.
  if (fstat(fd, &status) != 0)
    reason = errno;
  else if (S_ISDIR(status.st_mode))
    reason = EISDIR;
  else if (!S_ISREG(status.st_mode))
    reason = EINVAL;
  if (reason != 0) {
    close(fd);
    errno = reason;
    return nullptr;
  }
  FILE *file = fdopen(fd, "rb");
  if (file == nullptr) {
    // errno is saved across close so that the caller sees the reason fdopen failed.
    int reason = errno;
    close(fd);
    errno = reason;
  }
  return file;
}
