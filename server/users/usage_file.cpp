/*
 * Opens and replaces usage files. OpenUsageFile checks the version word, measures the file, and
 * leaves the reader just past the version, with body set to the number of bytes after it; the
 * reader's destructor closes the file. ReplaceUsageFile writes every byte to a temporary file for
 * this process, then commits it over the path.
 */
#include "server/users/usage_file.h"

#include <cerrno>
#include <cstddef>
#include <string>

#include <sys/types.h>
#include <unistd.h>

#include "common/byteorder.h"
#include "common/safefile.h"
#include "server/users/usage_counts.h"

UsageFileReader::~UsageFileReader() {
  if (file != nullptr) fclose(file);
}

UsageFileOpen OpenUsageFile(const char *path, UsageFileReader *reader) {
  reader->file = OpenRegularFileForReading(path);
  // EINVAL from the open is reported as not a regular file.
  if (reader->file == nullptr) return errno == EINVAL ? kUsageFileNotRegular : kUsageFileNotOpened;
  unsigned char word[4];
  if (fread(word, 1, 4, reader->file) != 4 || GetLE32(word) != kUsageFileVersion)
    return kUsageFileBadVersion;
  if (fseek(reader->file, 0, SEEK_END) != 0) return kUsageFileNoEnd;
  long size = ftell(reader->file);
  // The reader is left at offset 4, so the next read starts at the day start.
  if (size < 4 || fseek(reader->file, 4, SEEK_SET) != 0) return kUsageFileNoStart;
  reader->body = size - 4;
  return kUsageFileOpened;
}

UsageFileWrite ReplaceUsageFile(const char *path, const unsigned char *data, size_t size) {
  // One name per process: another server on the same home never shares it.
  std::string temp = std::string(path) + ".tmp" + std::to_string(static_cast<long>(getpid()));
  int fd = CreateFreshTempFile(temp.c_str(), 0666);
  if (fd < 0) return kUsageFileNotCreated;
  if (!WriteAllBytes(fd, data, size)) {
    // errno is kept across close and unlink so the caller still sees the write error.
    int err = errno;
    close(fd);
    unlink(temp.c_str());
    errno = err;
    return kUsageFileNotWritten;
  }
  // A failed commit is also reported as not written.
  return CommitTempFile(fd, temp.c_str(), path) == 0 ? kUsageFileWritten : kUsageFileNotWritten;
}
