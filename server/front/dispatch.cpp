#include "server/front/dispatch.h"

#include <cstdlib>
#include <cstring>

#include "common/logline.h"
#include "server/users/sessions.h"
#include "server/users/users.h"

namespace {

constexpr int kTableSlots = kLastClientRequestId - kFirstClientRequestId + 1;

// Ids of the table that have no handler at all.
bool IsHole(uint32_t id) {
  return id == 8003 || id == 8005 || id == 8027 || id == kNameLogonId;
}

ClientRequestHandler g_handlers[kTableSlots] = {nullptr};
DispatchPreparation g_rollUsageDay = nullptr;
DispatchPreparation g_checkRules = nullptr;
AuthUser *g_requestUser = nullptr;

// Sends the u32 logon result code and {2, logon id}, then closes.
int SendLogonReply(OrvixConnection *conn, uint32_t code, uint32_t logonId) {
  if (SendInt(conn, code) != 0) return -1;
  if (SendMsgHeader(conn, ReplyAccepted, logonId) != 0) return -1;
  CloseConnection(conn);
  return 0;
}

void PreLogonRouting(OrvixConnection *conn, const OrvixMsgHeader &header) {
  switch (header.messageId) {
    case kLogonRequestId: IPLogon(conn, header); break;
    case kLogoffRequestId: IPLogoff(conn, header); break;
    case kSIDLogonRequestId: IPSIDLogon(conn, header); break;
    case kGetEnvRequestId: IPGetEnv(conn, header); break;
    case kNameLogonId: IPNameLogon(conn, header); break;
    default: SendReplyAndClose(conn, ReplyRejected); break;
  }
}

}  // namespace

AuthUser *GetCurrentRequestUser() { return g_requestUser; }
void SetCurrentRequestUser(AuthUser *user) { g_requestUser = user; }

int SetClientRequestHandler(uint32_t id, ClientRequestHandler handler) {
  if (id < kFirstClientRequestId || id > kLastClientRequestId || IsHole(id)) return -1;
  g_handlers[id - kFirstClientRequestId] = handler;
  return 0;
}

void SetDispatchPreparation(DispatchPreparation rollUsageDay, DispatchPreparation checkRules) {
  g_rollUsageDay = rollUsageDay;
  g_checkRules = checkRules;
}

void DispatchRequest(OrvixConnection *conn, uint32_t logonId, const OrvixMsgHeader &header) {
  uint32_t id = header.messageId;
  if (id < kFirstClientRequestId || id == kNameLogonId) {
    PreLogonRouting(conn, header);
    return;
  }
  uint32_t uid = GetUIDFromLogonId(logonId);
  // A session whose user is no longer loaded (removed at the login server)
  // is refused like no session: handlers never see a missing user.
  if (uid == 0 || FindUserByUID(uid) == nullptr) {
    if (SendMsgHeader(conn, ReplyNotPermitted, 1) == 0) CloseConnection(conn);
    return;
  }
  if (SendMsgHeader(conn, ReplyAccepted, 1) != 0) return;
  DispatchClientRequest(conn, header, uid);
}

int DispatchClientRequest(OrvixConnection *conn, const OrvixMsgHeader &header, uint32_t uid) {
  g_requestUser = FindUserByUID(uid);
  if (g_rollUsageDay != nullptr) g_rollUsageDay();
  if (g_checkRules != nullptr) g_checkRules();
  uint32_t id = header.messageId;
  ClientRequestHandler handler = nullptr;
  if (id >= kFirstClientRequestId && id <= kLastClientRequestId)
    handler = g_handlers[id - kFirstClientRequestId];
  if (handler == nullptr) {
    SendReplyAndClose(conn, ReplyRejected);
    return 0;
  }
  handler(conn, header, uid);
  return 0;
}

int IPLogon(OrvixConnection *conn, const OrvixMsgHeader &header) {
  char *userName = ReceiveString(conn, header);
  if (userName == nullptr) return -1;
  uint32_t length = 0;
  if (ReceiveInt(conn, &length) != 0) {
    ReportOrvixError("Cannot get password length from Authorise Client");
    free(userName);
    return -1;
  }
  // One byte more than announced, so the password always ends in a NUL;
  // an announced length beyond the limit is refused like a failed allocation.
  char *password = length <= kMaxPasswordLength
                       ? static_cast<char *>(calloc(size_t(length) + 1, 1))
                       : nullptr;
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
  uint32_t code = 0;
  uint32_t logonId = LogonAuthUser(userName, password, &code);
  memset(password, 0, length);
  free(password);
  free(userName);
  return SendLogonReply(conn, code, logonId);
}

int IPSIDLogon(OrvixConnection *conn, const OrvixMsgHeader &header) {
  char *sid = ReceiveString(conn, header);
  if (sid == nullptr) {
    ReportOrvixError("IPSIDLogon:Cannot get SID from client");
    return -1;
  }
  uint32_t code = 0;
  uint32_t logonId = LogonAuthUserBySID(sid, &code);
  free(sid);
  return SendLogonReply(conn, code, logonId);
}

int IPLogoff(OrvixConnection *conn, const OrvixMsgHeader &header) {
  int result = LogoffAuthUser(header.length);
  if (SendMsgHeader(conn, ReplyAccepted, static_cast<uint32_t>(result)) != 0) return -1;
  CloseConnection(conn);
  return 0;
}

int IPGetEnv(OrvixConnection *conn, const OrvixMsgHeader &) {
  const char *env = ServerEnvironment();
  WriteLogMessage(0, "IPGetEnv:%s", env);
  uint32_t n = static_cast<uint32_t>(strlen(env) + 1);
  if (SendInt(conn, n) != 0 || SendBytes(conn, env, n) != 0) return -1;
  CloseConnection(conn);
  return 0;
}

int IPNameLogon(OrvixConnection *conn, const OrvixMsgHeader &header) {
  char *userName = ReceiveString(conn, header);
  if (userName == nullptr) return -1;
  free(userName);  // logon by a name alone is not served
  return SendLogonReply(conn, 3, 0);
}
