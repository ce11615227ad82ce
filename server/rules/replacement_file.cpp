/*
 * Holds one temporary descriptor and path at a time: Open replaces any earlier temporary, and
 * after Commit or Discard, Write and Commit fail with EBADF until the next Open.
 */
#include "server/rules/replacement_file.h"

#include <cerrno>

#include <unistd.h>

#include "common/safefile.h"

ReplacementFile::ReplacementFile(const char *path) : path_(path != nullptr ? path : "") {}

ReplacementFile::~ReplacementFile() { Discard(); }

bool ReplacementFile::Open() {
  Discard();
  fd_ = CreateTempFileBeside(path_.c_str(), &tempPath_);
  return fd_ >= 0;
}

bool ReplacementFile::Write(const void *data, size_t length) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  return WriteAllBytes(fd_, data, length);
}

bool ReplacementFile::Commit() {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  // Taken out of the members first, so the destructor never closes or unlinks them again,
  // whichever way the commit ends.
  int fd = fd_;
  fd_ = -1;
  std::string tempPath = tempPath_;
  tempPath_.clear();
  if (CommitTempFile(fd, tempPath.c_str(), path_.c_str()) != 0) return false;
  SyncFolderOf(path_.c_str());
  return true;
}

void ReplacementFile::Discard() {
  // Kept so the close and unlink do not change the errno a failed call reports.
  int err = errno;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!tempPath_.empty()) unlink(tempPath_.c_str());
  tempPath_.clear();
  errno = err;
}
