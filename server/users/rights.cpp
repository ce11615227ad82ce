/*
 * Answers whether a user may act for a recipient, and which mail time and e-mail address a
 * recipient resolves to. A recipient may be the auto-accept marker, a group written with a leading
 * backslash, an e-mail address or a user name; groups resolve through groups.cpp and users through
 * the user list.
 */
#include "server/users/rights.h"

#include <cstring>

#include <strings.h>

#include "server/model/route_model.h"
#include "server/users/auth_user.h"
#include "server/users/groups.h"
#include "server/users/users.h"

namespace {

bool IsGroupRecipient(const char *r) { return r != nullptr && r[0] == '\\'; }

bool IsMemberOf(const AuthGroup *g, const char *userName) {
  if (g == nullptr) return false;
  for (int i = 0; i < g->memberCount; ++i)
    if (strcasecmp(g->members[i], userName) == 0) return true;
  return false;
}

}  // namespace

int MayActForRecipient(uint32_t uid, const char *recipient) {
  // The auto-accept marker is allowed for anyone, even an unknown uid.
  if (recipient != nullptr && strcasecmp(recipient, kAutoAcceptRecipient) == 0) return 1;
  AuthUser *user = FindUserByUID(uid);
  if (user != nullptr && user->administrator) return 1;
  if (IsGroupRecipient(recipient)) {
    const AuthGroup *g = GetGroupOfRecipient(recipient);
    // A group recipient needs a known user listed among its members by user name; an empty or
    // unknown group gives 0.
    return user != nullptr && g != nullptr && g->memberCount > 0 && IsMemberOf(g, user->userName);
  }
  if (user == nullptr || recipient == nullptr) return 0;
  int index = FindUserIndexByName(recipient, GetUserArray());
  if (index < 0) return 0;
  if (strcasecmp(user->userName, recipient) == 0) return 1;
  // Below level 2, a user acts only for their own name.
  if (user->level < 2) return 0;
  if (user->companyName[0] == '\0') return 1;
  // At level 2 or above, a user with no company may act for any known user; otherwise only for
  // users of the same company, compared without regard to case, so "X" matches "x".
  return strcasecmp(user->companyName, GetUserArray()[index].companyName) == 0;
}

int GetRecipientMailTime(const char *recipient, const char *member) {
  // Two passes: the first replaces a group by its member; if that member is itself a group, the
  // loop ends and falls through to never.
  for (int pass = 0; pass < 2; ++pass) {
    if (recipient == nullptr || recipient[0] == '\0' ||
        strcasecmp(recipient, kAutoAcceptRecipient) == 0)
      return kMailTimeNever;
    if (IsGroupRecipient(recipient)) {
      if (member == nullptr) return kMailTimeNever;
      recipient = member;
      continue;
    }
    if (strchr(recipient, '@') != nullptr) return kMailTimeNew;
    int index = FindUserIndexByName(recipient, GetUserArray());
    return index < 0 ? kMailTimeNew : GetUserArray()[index].mailTime;
  }
  return kMailTimeNever;  // a member name that is itself a group
}

const char *GetUserEmailByName(const char *name, const char *member) {
  if (IsGroupRecipient(name)) {
    if (member == nullptr) return nullptr;
    name = member;
  }
  int index = FindUserIndexByName(name, GetUserArray());
  return index < 0 ? nullptr : GetUserArray()[index].email;
}
