// Whole-file transfer over a client connection.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/safefile.h"
#include "common/strings.h"
#include "server/connection/connection.h"

namespace {

// Reads the whole open file into a zero-filled buffer of its size + 1.
// Gives false when the file is too large for a reply or cannot be read.
bool ReadWholeFile(int fd, unsigned char **buffer, uint32_t *size) {
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size < 0 || static_cast<uint64_t>(st.st_size) > 0xFFFFFFFEull)
    return false;
  size_t n = static_cast<size_t>(st.st_size);
  unsigned char *data = static_cast<unsigned char *>(calloc(n + 1, 1));
  if (data == nullptr) return false;
  size_t done = 0;
  while (done < n) {
    ssize_t r = read(fd, data + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<size_t>(r);
  }
  if (done != n) {
    free(data);
    return false;
  }
  *buffer = data;
  *size = static_cast<uint32_t>(n);
  return true;
}

}  // namespace

int SendFile(OrvixConnection *conn, const char *path, int deleteAfter, int closeAfter) {
  int fd = OpenRegularFile(path, O_RDONLY);
  if (fd < 0) {
    SendMsgHeader(conn, ReplyAccepted, 0);
    if (closeAfter) CloseConnection(conn);
    return 0;
  }
  unsigned char *data = nullptr;
  uint32_t size = 0;
  bool ok = ReadWholeFile(fd, &data, &size);
  close(fd);
  if (!ok) {
    SendReplyAndClose(conn, ReplyRejected);
    return -1;
  }
  int result = SendMsgHeader(conn, ReplyAccepted, size);
  if (result == 0) result = SendBytes(conn, data, size);
  free(data);
  // Only a file that reached the client is deleted.
  if (result == 0 && deleteAfter) unlink(path);
  if (closeAfter) CloseConnection(conn);
  return result;
}

int ReceiveFile(OrvixConnection *conn, const char *path, uint32_t n, int closeAfter) {
  if (n == 0) return 0;
  unsigned char *data = nullptr;
  if (n <= kMaxClientDataLength) data = static_cast<unsigned char *>(malloc(n));
  if (data == nullptr) {
    ReportOrvixError("Cannot allocate %d byte for file '%s': WinErr %d", static_cast<int>(n), path,
                     errno);
    CloseConnection(conn);
    return -1;
  }
  if (ReceiveBytes(conn, data, n) != 0) {
    ReportOrvixError("Cannot read file '%s' from server", path);
    free(data);
    CloseConnection(conn);
    return -1;
  }
  // Written beside the target, synced and renamed over it, so a failed
  // write does not leave the old file truncated.
  std::string tempPath = std::string(path) + ".part";
  int fd = CreateFreshTempFile(tempPath.c_str(), 0644);
  if (fd < 0) {
    ReportOrvixError("Cannot open '%s' to store file: WinErr %d", path, errno);
    free(data);
    CloseConnection(conn);
    return -1;
  }
  bool ok = WriteAllBytes(fd, data, n);
  int err = errno;
  free(data);
  if (!ok) {
    close(fd);
    unlink(tempPath.c_str());
  } else if (CommitTempFile(fd, tempPath.c_str(), path) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ReportOrvixError("Cannot write %d bytes of file to '%s': WinErr %d", static_cast<int>(n), path,
                     err);
    CloseConnection(conn);
    return -1;
  }
  if (closeAfter) CloseConnection(conn);
  return static_cast<int>(n);
}
