/*
 * Handles the ring log download, reading and writing files under the home directory, a user's
 * configuration text and logos. Each handler reads its items from the request's connection, checks
 * the caller with IsAdministrator where the request is restricted, and most paths end in one reply
 * that also closes the connection; a failed read from the client returns -1 without a reply.
 * Client-named files pass ConfineClientFileName and are joined to the home directory from
 * GetHandlerOptions. Buffers from ReadFileIntoMemory are released through FreeFileBuffer.
 */
#include "server/handlers/files.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/checksum.h"
#include "common/logline.h"
#include "common/safefile.h"
#include "common/strings.h"
#include "platform/directory.h"
#include "server/connection/connection.h"
#include "server/forms/config_text.h"
#include "server/handlers/client_file_name.h"
#include "server/handlers/handler_options.h"
#include "server/handlers/request_items.h"
#include "server/log/ringlog.h"
#include "server/users/auth_user.h"
#include "server/users/users.h"

namespace {

bool CallerIsAdministrator(const RequestContext &request) {
  return IsAdministrator(request.uid) != 0;
}

// Frees what ReadFileIntoMemory gave, the empty-file marker aside.
void FreeFileBuffer(void *data) {
  // Null is skipped too, so any return of ReadFileIntoMemory may be passed.
  if (data != nullptr && data != EMPTY_FILE_MARKER) free(data);
}

// format takes exactly one %s; a result longer than 1023 characters is cut.
std::string Format(const char *format, const char *text) {
  char line[1024];
  snprintf(line, sizeof line, format, text);
  return line;
}

// The logo's bytes into *data, or the failure text to send.
bool ReadLogo(const std::string &path, const char *name, std::vector<unsigned char> *data,
              std::string *failure) {
  int fd = OpenRegularFile(path.c_str(), O_RDONLY);
  if (fd < 0) {
    *failure = Format("Unable to open logo file %s", name);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    *failure = Format("Unable to seek to end of logo file %s", name);
    return false;
  }
  // Sizes that are negative or reach INT_MAX are refused before any buffer is made, so the cast to
  // int in IPGetLogo cannot overflow.
  if (st.st_size < 0 || st.st_size >= INT_MAX) {
    close(fd);
    char line[128];
    snprintf(line, sizeof line, "Unable to allocate %lld bytes for logo buffer",
             static_cast<long long>(st.st_size));
    *failure = line;
    return false;
  }
  data->resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  // Reads until the buffer is full: EINTR retries, while end of file or another error stops early
  // and leaves done short, as for a file that shrinks after fstat.
  while (done < data->size()) {
    ssize_t r = read(fd, data->data() + done, data->size() - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<size_t>(r);
  }
  close(fd);
  if (done != data->size()) {
    *failure = Format("Error reading logo file %s", name);
    return false;
  }
  return true;
}

}  // namespace

// Administrator only. Reads the whole log at GetLogPath, scrambles it in place with
// kSeedRingLogDownload when it is not empty, and sends it in one accepted reply; a log that cannot
// be read gets ReplyFailed with -2.
int IPGetErrorLog(const RequestContext &request) {
  OrvixConnection *conn = request.conn;
  if (!CallerIsAdministrator(request)) {
    WriteLogMessage(0, "A user without administrator priviledge try to get the error log");
    return ReplyAndClose(conn, ReplyNotPermitted, 0);
  }
  unsigned length = 0;
  void *data = ReadFileIntoMemory(GetLogPath(), &length);
  if (data == nullptr) {
    WriteLogMessage(0, "Unable to read file into buffer");
    return ReplyAndClose(conn, ReplyFailed, -2);
  }
  if (length > 0)
    ScrambleData(static_cast<unsigned char *>(data), static_cast<int>(length),
                 kSeedRingLogDownload);
  int result = SendBufferReplyAndClose(conn, ReplyAccepted, data, length);
  FreeFileBuffer(data);
  return result;
}

// Administrator only; the name is read first and appears in the refusal log. Failure values: 1 for
// a missing file, 2 for a refused name or unreadable file, 3 for an empty file; ReplyNotPermitted
// carries 0.
int IPGetHomeDirFile(const RequestContext &request) {
  OrvixConnection *conn = request.conn;
  char *name = ReceiveString(conn, request.header);
  if (name == nullptr) {
    WriteLogMessage(0, "IPGetHomeDirFile:Unable to get name of file to retrieve");
    return -1;
  }
  int result = 0;
  std::string relative;
  if (!CallerIsAdministrator(request)) {
    WriteLogMessage(
        0, "IPGetHomeDirFile:A user without administrator priviledge tried to retrieve file %s",
        name);
    result = ReplyAndClose(conn, ReplyNotPermitted, 0);
  } else if (!ConfineClientFileName(name, &relative)) {
    WriteLogMessage(0, "IPGetHomeDirFile:Refused file %s outside the home directory", name);
    result = ReplyAndClose(conn, ReplyFailed, 2);
  } else {
    std::string path = GetHandlerOptions().homeDir + relative;
    unsigned length = 0;
    void *data = nullptr;
    if (!DoesFileExist(path.c_str())) {
      result = ReplyAndClose(conn, ReplyFailed, 1);
    } else if ((data = ReadFileIntoMemory(path.c_str(), &length)) == nullptr) {
      result = ReplyAndClose(conn, ReplyFailed, 2);
    } else if (data == EMPTY_FILE_MARKER) {
      result = ReplyAndClose(conn, ReplyFailed, 3);
    } else if ((result = SendBufferReplyAndClose(conn, ReplyAccepted, data, length)) != 0) {
      WriteLogMessage(0, "IPGetHomeDirFile:Error sending file %s to client", name);
    }
    // Reached from every branch: data is null, the empty-file marker or a buffer, all of which
    // FreeFileBuffer accepts.
    FreeFileBuffer(data);
  }
  free(name);
  return result;
}

// Reads the name, checks the caller, then reads a 32-bit length and that many bytes; only after
// the body is received is the name confined to the home directory. The reply is ReplyAccepted
// either way: its value is -1 for a refused name or failed StoreFile, else the length, e.g. 4096
// for a 4096-byte file.
int IPPutHomeDirFile(const RequestContext &request) {
  OrvixConnection *conn = request.conn;
  char *name = ReceiveString(conn, request.header);
  if (name == nullptr) {
    WriteLogMessage(0, "IPPutHomeDirFile:Unable to get name of file to place");
    return -1;
  }
  if (!CallerIsAdministrator(request)) {
    WriteLogMessage(
        0, "IPPutHomeDirFile:A user without administrator priviledge tried to replace file %s",
        name);
    free(name);
    return ReplyAndClose(conn, ReplyNotPermitted, 0);
  }
  uint32_t n = 0;
  if (ReceiveInt(conn, &n) != 0) {
    free(name);
    return -1;
  }
  // The announced size is capped before anything is made for it.
  unsigned char *bytes =
      n <= kMaxPutFileLength ? static_cast<unsigned char *>(malloc(n > 0 ? n : 1)) : nullptr;
  // A length over kMaxPutFileLength arrives here as null and is refused with 0 before its bytes
  // are read; a length of 0 asks malloc for one byte.
  if (bytes == nullptr) {
    WriteLogMessage(1, "IPPutHomeDirFile:Unable to allocate %u bytes for file %s", n, name);
    free(name);
    return ReplyAndClose(conn, ReplyFailed, 0);
  }
  if (ReceiveBytes(conn, bytes, n) != 0) {
    WriteLogMessage(0, "IPPutHomeDirFile:Unable to read %u bytes for file %s", n, name);
    free(bytes);
    free(name);
    return -1;
  }
  std::string relative;
  int stored = -1;
  if (!ConfineClientFileName(name, &relative))
    WriteLogMessage(0, "IPPutHomeDirFile:Refused file %s outside the home directory", name);
  else
    stored =
        StoreFile((GetHandlerOptions().homeDir + relative).c_str(), bytes, static_cast<int>(n), 0);
  free(bytes);
  free(name);
  return ReplyAndClose(conn, ReplyAccepted, stored < 0 ? -1 : static_cast<int32_t>(n));
}

// Reads an optional user name sized by the header, then two items that change nothing: the arch
// table's length alone and the route name, whose bytes are read and dropped. With no name, the
// logged-on user's is used; the text from GetConfigData is sent, or ReplyAccepted with 0 when
// there is none.
int IPGetConfigData(const RequestContext &request) {
  OrvixConnection *conn = request.conn;
  char *userName = nullptr;
  if (request.header.length > 0) {
    userName = ReceiveString(conn, request.header);
    if (userName == nullptr) {
      WriteLogMessage(0, "IPGetConfigData:Unable to get username from client");
      return -1;
    }
  }
  std::string name = userName != nullptr ? userName : "";
  free(userName);
  // The arch table's length is read, and its bytes are never sent: it
  // changes nothing, so nothing is made for it beyond the check.
  uint32_t archTableLength = 0;
  if (ReceiveInt(conn, &archTableLength) != 0) {
    WriteLogMessage(0, "Unable to get size of arch table from client");
    return -1;
  }
  // Over the cap, the connection is closed with no reply; the route length below is treated the
  // same way.
  if (archTableLength > kMaxConfigItemLength) {
    WriteLogMessage(0, "Unable to allocate %u bytes for archTable", archTableLength);
    CloseConnection(conn);
    return -1;
  }
  uint32_t routeLength = 0;
  if (ReceiveInt(conn, &routeLength) != 0) {
    WriteLogMessage(0, "Unable to get length of route name from client");
    return -1;
  }
  if (routeLength > 0) {
    if (routeLength > kMaxConfigItemLength) {
      WriteLogMessage(0, "Unable to allocate %u bytes for route name", routeLength);
      CloseConnection(conn);
      return -1;
    }
    std::vector<unsigned char> route(routeLength);
    if (ReceiveBytes(conn, route.data(), routeLength) != 0) {
      WriteLogMessage(0, "Unable to get route name from client");
      return -1;
    }
  }
  // With request.user null the name stays empty.
  if (name.empty() && request.user != nullptr) name = request.user->userName;
  char *text = GetConfigData(name.c_str());
  if (text == nullptr) return ReplyAndClose(conn, ReplyAccepted, 0);
  int result = SendTextReplyAndClose(conn, ReplyAccepted, text);
  if (result != 0) WriteLogMessage(0, "Unable to send config data to client");
  free(text);
  return result;
}

// Reads the logo name, cut to kMaxLogoNameLength, and the client's check value, then finds the
// file in the home directory's config folder, matching case-insensitively at both levels. Every
// failure is sent as text with ReplyFailed. A nonzero client check equal to the file's check gets
// ReplyAccepted with 0 and no data; otherwise the bytes are sent.
int IPGetLogo(const RequestContext &request) {
  OrvixConnection *conn = request.conn;
  char *name = ReceiveString(conn, request.header);
  if (name == nullptr) {
    WriteLogMessage(0, "IPGetLogo:Unable to get logo name from client");
    return -1;
  }
  if (strlen(name) > kMaxLogoNameLength) name[kMaxLogoNameLength] = '\0';
  uint32_t clientCheck = 0;
  if (ReceiveInt(conn, &clientCheck) != 0) {
    WriteLogMessage(0, "IPGetLogo:Unable to get logo checksum");
    free(name);
    return -1;
  }
  // A logo is a file of the config folder itself, found without regard to
  // case; a name that would reach elsewhere names no logo.
  std::string relative;
  // A '/' in the confined name would reach a subfolder, so "a.png" passes but "x/a.png" does not.
  bool confined = ConfineClientFileName(name, &relative) && relative.find('/') == std::string::npos;
  std::string path;
  if (confined) {
    std::string folder = FindFileIgnoringCase(GetHandlerOptions().homeDir, "config") + "/";
    path = FindFileIgnoringCase(folder, relative);
  }
  std::vector<unsigned char> data;
  std::string failure;
  // The || keeps DoesFileExist from being asked about the empty path of a refused name.
  if (!confined || !DoesFileExist(path.c_str()))
    failure = Format("logo %s does not exist", name);
  else
    ReadLogo(path, name, &data, &failure);
  free(name);
  // The logo request's failures travel to the client as text.
  if (!failure.empty()) return SendTextReplyAndClose(conn, ReplyFailed, failure.c_str());
  int size = static_cast<int>(data.size());
  // The check value depends on the seed and the length only.
  uint32_t check = ScrambleData(data.data(), size, kSeedLogoCheck);
  // Scrambling works in place, so the bytes are restored before they are sent.
  UnscrambleData(data.data(), size, kSeedLogoCheck);
  // A client check of 0 always fetches the logo.
  if (clientCheck != 0 && clientCheck == check) return ReplyAndClose(conn, ReplyAccepted, 0);
  int result =
      SendBufferReplyAndClose(conn, ReplyAccepted, data.data(), static_cast<uint32_t>(size));
  if (result != 0) WriteLogMessage(0, "IPGetLogo:Unable to send logo data to client");
  return result;
}
