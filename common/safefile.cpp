/*
 * Wraps open, write, fsync and rename. Named files are checked to be regular, temporary files are
 * always newly created, and a replacement goes create-beside, write-all, commit, then folder sync.
 * Failures return -1 or false with errno set, and that errno is restored after any cleanup close
 * or unlink.
 */
#include "common/safefile.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int OpenCheckedRegular(const char *path, int flags, mode_t mode) {
  // O_NONBLOCK only for the open itself: a FIFO without a writer would
  // otherwise hold the open for ever.
  int fd;
  do {
    // O_NOCTTY stops a terminal from becoming the controlling tty. An open interrupted by a signal
    // is retried.
    fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  bool regular = false;
  // EINVAL is reported when fstat works but the file is not regular; fstat's own errno is reported
  // when fstat fails.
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
  // Blocking mode is restored unless the caller's flags asked for O_NONBLOCK.
  if (current >= 0 && (flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, current & ~O_NONBLOCK);
  return fd;
}

}  // namespace

int OpenRegularFile(const char *path, int flags) {
  // O_CREAT is refused here because this path passes mode 0.
  if (path == nullptr || (flags & O_CREAT) != 0) {
    errno = EINVAL;
    return -1;
  }
  return OpenCheckedRegular(path, flags, 0);
}

int OpenOrCreateRegularFile(const char *path, int flags, mode_t mode) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return OpenCheckedRegular(path, flags | O_CREAT, mode);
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
    // O_EXCL with O_NOFOLLOW makes the create fail with EEXIST on any existing name, a symbolic
    // link included.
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
    // Any unlink failure other than ENOENT, such as a directory at that name, stops before the
    // create.
    if (errno != ENOENT) return -1;
    errno = savedErrno;  // nothing was there: success leaves errno alone
  }
  return CreateExclusiveFile(tempPath, mode);
}

int CreateTempFileBeside(const char *path, std::string *tempPath) {
  tempPath->clear();
  if (path == nullptr || path[0] == '\0') {
    errno = path == nullptr ? EINVAL : ENOENT;
    return -1;
  }
  static unsigned counter = 0;
  constexpr int kNameAttempts = 100;
  int fd = -1;
  std::string candidate;
  for (int attempt = 0; attempt < kNameAttempts && fd < 0; attempt++) {
    // Gives names like "data.tmp4321.0" and then "data.tmp4321.1". The counter is static, so later
    // calls in the same process go on with new numbers.
    candidate = std::string(path) + ".tmp" + std::to_string(static_cast<long>(getpid())) + "." +
                std::to_string(counter++);
    fd = CreateExclusiveFile(candidate.c_str(), 0666);
    // Only EEXIST moves on to the next name. After 100 taken names, the call returns -1 with errno
    // EEXIST.
    if (fd < 0 && errno != EEXIST) return -1;
  }
  if (fd < 0) return -1;
  struct stat old;
  // The create mode 0666 (less umask) stays when path is missing or not a regular file.
  if (stat(path, &old) == 0 && S_ISREG(old.st_mode)) fchmod(fd, old.st_mode & 07777);
  *tempPath = candidate;
  return fd;
}

bool WriteAllBytes(int fd, const void *data, size_t length) {
  const unsigned char *p = static_cast<const unsigned char *>(data);
  while (length > 0) {
    ssize_t n = write(fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing would loop for ever.
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

int CommitTempFile(int fd, const char *tempPath, const char *path) {
  int result = 0;
  int err = 0;
  // Syncing before the rename keeps the new name from pointing at unwritten data. The first error
  // is the one kept in err.
  if (fsync(fd) != 0) {
    result = -1;
    err = errno;
  }
  if (close(fd) != 0 && result == 0) {
    result = -1;
    err = errno;
  }
  // The rename runs only when both the sync and the close succeeded.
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

void SyncFolderOf(const char *path) {
  std::string folder = path != nullptr ? path : "";
  size_t slash = folder.rfind('/');
  // "a/b" gives "a", "/x" gives "/", and "x" gives ".".
  if (slash == std::string::npos)
    folder = ".";
  else
    folder.resize(slash == 0 ? 1 : slash);
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}
