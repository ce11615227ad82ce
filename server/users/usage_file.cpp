#include "server/users/usage_file.h"

#include <cerrno>
#include <string>

#include <sys/types.h>
#include <unistd.h>

#include "common/safefile.h"

UsageFileWrite ReplaceUsageFile(const char *path, const unsigned char *data, size_t size) {
  // One name per process: another server on the same home never shares it.
  std::string temp = std::string(path) + ".tmp" + std::to_string(static_cast<long>(getpid()));
  int fd = CreateFreshTempFile(temp.c_str(), 0666);
  if (fd < 0) return kUsageFileNotCreated;
  if (!WriteAllBytes(fd, data, size)) {
    int err = errno;
    close(fd);
    unlink(temp.c_str());
    errno = err;
    return kUsageFileNotWritten;
  }
  return CommitTempFile(fd, temp.c_str(), path) == 0 ? kUsageFileWritten : kUsageFileNotWritten;
}
