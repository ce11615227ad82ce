#include "server/front/dispatch.h"

#include <string>

#include "server/handlers/message_table.h"
#include "server/handlers/request.h"
#include "server/rules/rules_file.h"
#include "server/rules/rules_options.h"
#include "server/users/auth_user.h"
#include "server/users/sessions.h"
#include "server/users/usage_counts.h"
#include "server/users/users.h"

namespace {

// Ids served before (and without) the logon check: those whose row says so
// and, below the first client request id, those without a row.
bool ServedWithoutLogon(uint32_t id, const MessageEntry *row) {
  if (row == nullptr) return id < kFirstClientRequestId;
  return row->sender == MessageSender::kAnyClient || row->sender == MessageSender::kAnyConnection;
}

}  // namespace

void DispatchRequest(OrvixConnection *conn, uint32_t logonId, const OrvixMsgHeader &header,
                     const char *logonUserName) {
  const MessageEntry *row = FindMessage(header.messageId);
  if (ServedWithoutLogon(header.messageId, row)) {
    if (row == nullptr || row->sender != MessageSender::kAnyClient || row->handler == nullptr) {
      SendReplyAndClose(conn, ReplyRejected);
      return;
    }
    row->handler(RequestContext{conn, header, logonId, 0, nullptr, logonUserName});
    return;
  }
  uint32_t uid = GetUIDFromLogonId(logonId);
  // A session whose user is no longer loaded (removed at the login server)
  // is refused like no session: handlers never see a missing user.
  AuthUser *user = FindUserByUID(uid);
  if (user == nullptr) {
    if (SendMsgHeader(conn, ReplyNotPermitted, 1) == 0) CloseConnection(conn);
    return;
  }
  if (SendMsgHeader(conn, ReplyAccepted, 1) != 0) return;
  // The usage day rolls over once a day has passed, and a rules file whose
  // time stamp changed is loaded, before the request is looked at.
  RollUserProcessCountDay();
  CheckUpdatedRules(GetRulesOptions().homeDir.c_str());
  if (row == nullptr || row->sender != MessageSender::kLoggedOn || row->handler == nullptr) {
    SendReplyAndClose(conn, ReplyRejected);
    return;
  }
  const AuthUser caller = *user;
  row->handler(RequestContext{conn, header, logonId, uid, &caller, logonUserName});
}
