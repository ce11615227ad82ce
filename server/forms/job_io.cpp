/*
 * Opens job files at descriptor level through the safe-file helpers, then wraps each descriptor in
 * a stdio stream. On any failure the descriptor is closed, and errno keeps the value from the step
 * that failed.
 */
#include "server/forms/job_io.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/safefile.h"

namespace {

FILE *OpenRegular(const std::string &path, int flags, const char *mode, bool truncate) {
  // With O_CREAT the helper may create the file with mode 0666, before the umask is applied.
  // Without it the file must already exist.
  int fd = (flags & O_CREAT) != 0 ? OpenOrCreateRegularFile(path.c_str(), flags, 0666)
                                  : OpenRegularFile(path.c_str(), flags);
  if (fd < 0) return nullptr;
  // errno is saved across close so the caller sees why the truncation failed.
  if (truncate && ftruncate(fd, 0) != 0) {
    int err = errno;
    close(fd);
    errno = err;
    return nullptr;
  }
  FILE *file = fdopen(fd, mode);
  if (file == nullptr) {
    int err = errno;
    close(fd);
    errno = err;
  }
  return file;
}

}  // namespace

FILE *CreateJobFile(const std::string &path) {
  return OpenRegular(path, O_WRONLY | O_CREAT | O_NOFOLLOW, "wb", true);
}

FILE *OpenJobFileForReading(const std::string &path) {
  return OpenRegular(path, O_RDONLY | O_NOFOLLOW, "rb", false);
}

FILE *OpenJobFileForAppend(const std::string &path) {
  return OpenRegular(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, "ab", false);
}

bool JobFileExists(const std::string &path) {
  struct stat st;
  // lstat does not follow links, so a symbolic link counts as existing even when its target is
  // gone.
  return lstat(path.c_str(), &st) == 0;
}

bool RemoveJobFile(const std::string &path, int *error) {
  int err = 0;
  // A file that is already missing is not an error. The result still reports whether the name is
  // gone afterwards.
  if (unlink(path.c_str()) != 0 && errno != ENOENT) err = errno;
  if (error != nullptr) *error = err;
  return !JobFileExists(path);
}

bool ReadJobStream(FILE *file, std::string *bytes) {
  bytes->clear();
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, file)) > 0) bytes->append(chunk, n);
  return ferror(file) == 0;
}
