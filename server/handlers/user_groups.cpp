// The group table over the wire (8059, 8060) and its validation.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/checksum.h"
#include "common/logline.h"
#include "server/connection/connection.h"
#include "server/handlers/administration.h"
#include "server/handlers/request.h"
#include "server/handlers/request_items.h"
#include "server/store/authgrouprow.h"
#include "server/store/odbc_tables.h"
#include "server/users/groups.h"
#include "server/users/users.h"

// Answers only an administrator whose request header carries the server's own row size, which
// works as a layout check. The group table is reloaded, then each row is encoded into one
// contiguous image. The reply header's count is the number of rows, so a client reads count ×
// kAuthGroupRowSize bytes after it. For example, 3 rows give 3 × kAuthGroupRowSize bytes. With no
// rows only the header goes out.
int IPGetAuthUserGroups(const RequestContext &request) {
  OrvixConnection *conn = request.conn;
  if (request.header.length != kAuthGroupRowSize) return ReplyAndClose(conn, ReplyFailed, -1);
  if (IsAdministrator(request.uid) == 0) return ReplyAndClose(conn, ReplyNotPermitted, -2);
  int read = ReadAuthGroups();
  if (read < 0) return ReplyAndClose(conn, ReplyFailed, read);
  int n = 0;
  const AuthGroupRow *rows = ODBCGetAuthGroupRowArray(&n);
  // A null array is treated as an empty table, so n and the image size agree.
  if (rows == nullptr) n = 0;
  // The rows are scrambled as a copy: the groups point into the live ones.
  std::vector<unsigned char> image(static_cast<size_t>(n) * kAuthGroupRowSize);
  for (int i = 0; i < n; ++i)
    EncodeAuthGroupRow(&rows[i], image.data() + static_cast<size_t>(i) * kAuthGroupRowSize);
  if (SendMsgHeader(conn, ReplyAccepted, static_cast<uint32_t>(n)) != 0) return -1;
  if (n > 0) {
    // Scrambling happens after the header is sent; only the row bytes are scrambled, never the
    // count.
    ScrambleData(image.data(), static_cast<int>(image.size()), kSeedGroupTableSend);
    if (SendBytes(conn, image.data(), static_cast<uint32_t>(image.size())) != 0) {
      WriteLogMessage(0, "IPGetAuthUserGroups:Error sending group data to client");
      return -1;
    }
  }
  // Success closes the connection here. Send failures return -1 without this close.
  CloseConnection(conn);
  return 0;
}

int IPSetAuthUserGroups(const RequestContext &request) {
  OrvixConnection *conn = request.conn;
  // The same row-size check as the read side: a client built with a different row layout is
  // refused before any data is read.
  if (request.header.length != kAuthGroupRowSize) {
    WriteLogMessage(
        0, "IPSetAuthUserGroups:Client asked for groups using entry size %d, server has %d",
        static_cast<int>(request.header.length), kAuthGroupRowSize);
    return ReplyAndClose(conn, ReplyFailed, -1);
  }
  if (IsAdministrator(request.uid) == 0) return ReplyAndClose(conn, ReplyNotPermitted, -2);
  uint32_t n = 0;
  if (ReceiveInt(conn, &n) != 0) {
    WriteLogMessage(0, "IPSetAuthUserGroups:Error getting new group entry count from client");
    return -1;
  }
  std::vector<AuthGroupRow> rows;
  if (n > 0) {
    // The count is capped before anything is made for it.
    long long bytes = static_cast<long long>(n) * kAuthGroupRowSize;
    // kMaxGroupRows bounds both the buffer and the uint32_t byte count passed to ReceiveBytes.
    if (n > kMaxGroupRows) {
      WriteLogMessage(1, "IPSetAuthUserGroups:Error allocating %lld bytes for buffer", bytes);
      return ReplyAndClose(conn, ReplyFailed, -3);
    }
    std::vector<unsigned char> image(static_cast<size_t>(bytes));
    if (ReceiveBytes(conn, image.data(), static_cast<uint32_t>(bytes)) != 0) {
      WriteLogMessage(0, "IPSetAuthUsersGroups:Error getting data from client");
      return -1;
    }
    UnscrambleData(image.data(), static_cast<int>(bytes), kSeedGroupTableReceive);
    rows.resize(n);
    // Each field gets its NUL, whatever the client filled it with.
    for (uint32_t i = 0; i < n; ++i)
      DecodeAuthGroupRow(image.data() + static_cast<size_t>(i) * kAuthGroupRowSize, &rows[i]);
  }
  // The reply value is whatever SetUserGroups returns: 0 or more on success, negative on failure.
  return ReplyAndClose(conn, ReplyAccepted, SetUserGroups(rows.data(), static_cast<int>(n)));
}

// Validates the whole set before storing anything. Every user name must be a known user, and no
// group name may be one, so one bad row stores nothing. Error codes: -11 for bad arguments, -12
// for an unknown user, -13 for a group named like a user. A store failure is shifted by 20, so -2
// from ODBCReplaceAuthGroups becomes -22. Success returns the reload's result.
int SetUserGroups(const AuthGroupRow *rows, int n) {
  // An empty set (n == 0, rows may be null) passes and replaces the table with nothing.
  if (n < 0 || (rows == nullptr && n > 0)) return -11;
  for (int i = 0; i < n; ++i) {
    if (!IsKnownUser(rows[i].userName)) {
      WriteLogMessage(0, "SetUserGroups:Cannot find user %s", rows[i].userName);
      return -12;
    }
    if (IsKnownUser(rows[i].groupName)) {
      WriteLogMessage(0, "SetUserGroups:Group %s exists as a user", rows[i].groupName);
      return -13;
    }
  }
  int stored = ODBCReplaceAuthGroups(rows, n);
  if (stored < 0) return stored - 20;
  // The in-memory groups are reread from the store so they match what was just written.
  return ReadAuthGroups();
}
