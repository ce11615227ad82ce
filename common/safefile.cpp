#include "common/safefile.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int OpenRegularFile(const char *path, int flags) {
  if (path == nullptr || (flags & O_CREAT) != 0) {
    errno = EINVAL;
    return -1;
  }
  // O_NONBLOCK only for the open itself: a FIFO without a writer would
  // otherwise hold the open for ever.
  int fd;
  do {
    fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  bool regular = false;
  int err = EINVAL;
  if (fstat(fd, &st) == 0)
    regular = S_ISREG(st.st_mode);
  else
    err = errno;
  if (!regular) {
    close(fd);
    errno = err;
    return -1;
  }
  int current = fcntl(fd, F_GETFL);
  if (current >= 0 && (flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, current & ~O_NONBLOCK);
  return fd;
}

FILE *OpenRegularFileForReading(const char *path) {
  int fd = OpenRegularFile(path, O_RDONLY);
  if (fd < 0) return nullptr;
  FILE *file = fdopen(fd, "r");
  if (file == nullptr) {
    int err = errno;
    close(fd);
    errno = err;
  }
  return file;
}

int CreateExclusiveFile(const char *path, mode_t mode) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  int fd;
  do {
    fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int CreateFreshTempFile(const char *tempPath, mode_t mode) {
  if (tempPath == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // unlink removes a symbolic link itself, never what it points to; one
  // planted again before the create below makes the create fail.
  int savedErrno = errno;
  if (unlink(tempPath) != 0) {
    if (errno != ENOENT) return -1;
    errno = savedErrno;  // nothing was there: success leaves errno alone
  }
  return CreateExclusiveFile(tempPath, mode);
}

int CommitTempFile(int fd, const char *tempPath, const char *path) {
  int result = 0;
  int err = 0;
  if (fsync(fd) != 0) {
    result = -1;
    err = errno;
  }
  if (close(fd) != 0 && result == 0) {
    result = -1;
    err = errno;
  }
  if (result == 0 && rename(tempPath, path) != 0) {
    result = -1;
    err = errno;
  }
  if (result != 0) {
    unlink(tempPath);
    errno = err;
  }
  return result;
}
