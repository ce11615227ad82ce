/*
 * Narrows a list of entries in place to those a user may see, judged by who each entry's current
 * state is assigned to.
 */
#include "server/users/entry_filter.h"

#include <strings.h>

#include "server/model/authentry.h"
#include "server/model/route_states.h"
#include "server/users/auth_user.h"
#include "server/users/groups.h"
#include "server/users/users.h"

namespace {

bool SameText(const char *a, const char *b) {
  return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

// A recipient starting with a backslash names a group, seen only by its members. Otherwise users
// see their own entries; with level below 1 nothing else; with no company everything; else entries
// whose recipient shares their company.
bool MayView(const AuthUser &user, const char *recipient) {
  if (recipient != nullptr && recipient[0] == '\\') {
    const AuthGroup *g = GetGroupOfRecipient(recipient);
    if (g == nullptr) return false;
    for (int i = 0; i < g->memberCount; ++i)
      if (SameText(g->members[i], user.userName)) return true;
    return false;
  }
  if (SameText(recipient, user.userName)) return true;
  if (user.level < 1) return false;
  if (user.companyName[0] == '\0') return true;
  return SameText(GetUserCompany(recipient), user.companyName);
}

}  // namespace

int FilterEntriesForUser(uint32_t uid, AuthEntry *entries, int n) {
  // Null entries pass only with n 0; a negative n gives -1.
  if (entries == nullptr || n < 0) return n == 0 ? 0 : -1;
  if (n == 0) return 0;
  const AuthUser *user = FindUserByUID(uid);
  if (user == nullptr) return -1;
  if (user->administrator) return n;
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    const AuthEntry &e = entries[i];
    const char *recipient = GetStateUserName(e.routeName, e.routeVersion, e.stateNumber);
    if (!MayView(*user, recipient)) continue;
    // Compacts while keeping order; slots from kept onward keep their old contents.
    if (kept != i) entries[kept] = entries[i];
    ++kept;
  }
  return kept;
}
