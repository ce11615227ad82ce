#include "server/handlers/logon.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "common/logline.h"
#include "server/connection/connection.h"
#include "server/handlers/entry_items.h"
#include "server/handlers/request_items.h"
#include "server/users/sessions.h"
#include "server/users/users.h"

namespace {

// Sends the u32 logon result code and {2, logon id}, then closes.
int SendLogonReply(OrvixConnection *conn, uint32_t code, uint32_t logonId) {
  if (SendInt(conn, code) != 0) return -1;
  if (SendMsgHeader(conn, ReplyAccepted, logonId) != 0) return -1;
  CloseConnection(conn);
  return 0;
}

}  // namespace

int IPLogon(const RequestContext &request) {
  OrvixConnection *conn = request.conn;
  char *userName = ReceiveString(conn, request.header);
  if (userName == nullptr) return -1;
  uint32_t length = 0;
  if (ReceiveInt(conn, &length) != 0) {
    ReportOrvixError("Cannot get password length from Authorise Client");
    free(userName);
    return -1;
  }
  // One byte more than announced, so the password always ends in a NUL;
  // an announced length beyond the limit is refused like a failed allocation.
  char *password =
      length <= kMaxPasswordLength ? static_cast<char *>(calloc(size_t(length) + 1, 1)) : nullptr;
  if (password == nullptr) {
    ReportOrvixError("Failed to allocate memory for password");
    CloseConnection(conn);
    free(userName);
    return -1;
  }
  if (ReceiveBytes(conn, password, length) != 0) {
    ReportOrvixError("Cannot get password from Authorise Client");
    free(password);
    free(userName);
    return -1;
  }
  uint32_t code = LogonOk;
  uint32_t logonId = LogonAuthUser(userName, password, &code);
  memset(password, 0, length);
  free(password);
  free(userName);
  return SendLogonReply(conn, code, logonId);
}

int IPSIDLogon(const RequestContext &request) {
  char *sid = ReceiveString(request.conn, request.header);
  if (sid == nullptr) {
    ReportOrvixError("IPSIDLogon:Cannot get SID from client");
    return -1;
  }
  uint32_t code = LogonOk;
  uint32_t logonId = LogonAuthUserBySID(sid, &code);
  free(sid);
  return SendLogonReply(request.conn, code, logonId);
}

int IPLogoff(const RequestContext &request) {
  // The logon id to end comes as the header's length.
  int result = LogoffAuthUser(request.header.length);
  return ReplyAndClose(request.conn, ReplyAccepted, result);
}

int IPGetEnv(const RequestContext &request) {
  const char *env = ServerEnvironment();
  WriteLogMessage(0, "IPGetEnv:%s", env);
  if (SendCountedText(request.conn, env) != 0) return -1;
  CloseConnection(request.conn);
  return 0;
}

int IPNameLogon(const RequestContext &request) {
  char *userName = ReceiveString(request.conn, request.header);
  if (userName == nullptr) return -1;
  free(userName);  // logon by a name alone is not served
  return SendLogonReply(request.conn, LogonNameNotServed, 0);
}
