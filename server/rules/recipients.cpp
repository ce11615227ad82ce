/*
 * Turns the user name of an entry's current state into an address or a display name; a missing
 * name, or any name at a state IsFinishingState accepts, is handed back as it is before any user
 * look-up.
 */
#include "server/rules/recipients.h"

#include <cstring>

#include <strings.h>

#include "server/model/authentry.h"
#include "server/model/route_model.h"
#include "server/model/route_states.h"
#include "server/users/users.h"

namespace {

bool HoldsAtSign(const char *recipient) { return std::strchr(recipient, '@') != nullptr; }

}  // namespace

const char *GetRecipientEmail(const AuthEntry *entry, const char *member) {
  const char *recipient = GetEntryStateUserName(entry);
  if (recipient == nullptr || IsFinishingState(entry->stateNumber)) return recipient;
  if (strcasecmp(recipient, kAutoAcceptRecipient) == 0 || HoldsAtSign(recipient)) return recipient;
  return GetUserEmailByName(recipient, member);
}

const char *GetRecipientName(const AuthEntry *entry, const char *member) {
  const char *recipient = GetEntryStateUserName(entry);
  if (recipient == nullptr || IsFinishingState(entry->stateNumber)) return recipient;
  // A leading backslash marks a group: the name is the member's, and with no member there is none.
  if (recipient[0] == '\\') {
    if (member == nullptr) return nullptr;
    return GetUserFullName(member);
  }
  if (HoldsAtSign(recipient)) return recipient;
  return GetUserFullName(recipient);
}
