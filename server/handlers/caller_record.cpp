/*
 * Finds the caller's loaded user record, scanning from the end so a repeated uid yields the later
 * record.
 */
#include "server/handlers/caller_record.h"

#include "server/users/auth_user.h"
#include "server/users/users.h"

AuthUser *FindCallerRecord(uint32_t uid) {
  AuthUser *users = GetUserArray();
  if (users == nullptr || uid == 0) return nullptr;
  for (int i = GetUserCount() - 1; i >= 0; --i)
    if (users[i].uid == uid) return &users[i];
  return nullptr;
}
