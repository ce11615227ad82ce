#include "server/rules/replacement_file.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "common/safefile.h"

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
  int fd = fd_;
  fd_ = -1;
  std::string tempPath = tempPath_;
  tempPath_.clear();
  if (CommitTempFile(fd, tempPath.c_str(), path_.c_str()) != 0) return false;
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
