#include "server/rules/replacement_file.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder of a path, for syncing the rename ("." for a bare name).
std::string FolderOf(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void SyncFolder(const std::string &path) {
  int fd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

ReplacementFile::ReplacementFile(const char *path) : path_(path != nullptr ? path : "") {}

ReplacementFile::~ReplacementFile() { Discard(); }

bool ReplacementFile::Open() {
  Discard();
  if (path_.empty()) {
    errno = ENOENT;
    return false;
  }
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".tmp%ld.%u", static_cast<long>(getpid()), counter++);
    std::string candidate = path_ + suffix;
    fd_ = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      tempPath_ = candidate;
      struct stat old;
      if (stat(path_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) fchmod(fd_, old.st_mode & 07777);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool ReplacementFile::Write(const void *data, size_t length) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  const unsigned char *p = static_cast<const unsigned char *>(data);
  while (length > 0) {
    ssize_t n = write(fd_, p, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool ReplacementFile::Commit() {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  bool ok = fsync(fd_) == 0;
  int err = errno;
  if (close(fd_) != 0 && ok) {
    ok = false;
    err = errno;
  }
  fd_ = -1;
  if (ok && rename(tempPath_.c_str(), path_.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlink(tempPath_.c_str());
    tempPath_.clear();
    errno = err;
    return false;
  }
  tempPath_.clear();
  SyncFolder(path_);
  return true;
}

void ReplacementFile::Discard() {
  int err = errno;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!tempPath_.empty()) unlink(tempPath_.c_str());
  tempPath_.clear();
  errno = err;
}
