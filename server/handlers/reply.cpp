/*
 * Sends a reply header and closes, and finds a caller's loaded user record by uid.
 */
#include "server/handlers/reply.h"

#include "server/users/auth_user.h"
#include "server/users/users.h"

int ReplyAndClose(OrvixConnection *conn, uint32_t code, int32_t value) {
  if (SendMsgHeader(conn, code, static_cast<uint32_t>(value)) != 0) return -1;
  CloseConnection(conn);
  return 0;
}

AuthUser *FindCallerRecord(uint32_t uid) {
  AuthUser *users = GetUserArray();
  if (users == nullptr || uid == 0) return nullptr;
  // The scan runs from the last record down, so when a uid appears twice the later record wins.
  for (int i = GetUserCount() - 1; i >= 0; --i)
    if (users[i].uid == uid) return &users[i];
  return nullptr;
}
