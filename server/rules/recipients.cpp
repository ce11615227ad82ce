#include "server/rules/recipients.h"

#include <cstring>

#include <strings.h>

#include "common/fixedtext.h"
#include "server/rules/route_list.h"
#include "server/rules/route_model.h"
#include "server/store/authentry.h"
#include "server/users/groups.h"
#include "server/users/users.h"

namespace {

bool IsAutoAccept(const char *recipient) {
  return recipient != nullptr && strcasecmp(recipient, kAutoAcceptRecipient) == 0;
}

bool HoldsAtSign(const char *recipient) { return std::strchr(recipient, '@') != nullptr; }

bool IsFinishingState(const AuthEntry *entry) {
  return entry->stateNumber == CompletedOkState || entry->stateNumber == CompletedFailState;
}

}  // namespace

const char *GetStateUserName(const char *routeName, int32_t routeVersion, int32_t stateNumber) {
  if (stateNumber == CompletedOkState || stateNumber == CompletedFailState) return "";
  if (routeName == nullptr || routeName[0] == '\0' || routeVersion < 0 || stateNumber < 1)
    return nullptr;
  Route *route = FindRoute(routeName);
  if (route == nullptr) return nullptr;
  return GetRouteStateUserName(GetRouteStateN(route, stateNumber - 1));
}

const char *GetEntryStateUserName(const AuthEntry *entry) {
  if (entry == nullptr) return nullptr;
  char route[sizeof entry->routeName];
  GetFixedText(route, sizeof route, entry->routeName, sizeof entry->routeName);
  return GetStateUserName(route, entry->routeVersion, entry->stateNumber);
}

int IsKnownRouteState(const AuthEntry *entry) { return GetEntryStateUserName(entry) != nullptr; }

const char *GetRecipientEmail(const AuthEntry *entry) {
  const char *recipient = GetEntryStateUserName(entry);
  if (recipient == nullptr || IsFinishingState(entry)) return recipient;
  if (IsAutoAccept(recipient) || HoldsAtSign(recipient)) return recipient;
  return GetUserEmailByName(recipient);
}

const char *GetRecipientName(const AuthEntry *entry) {
  const char *recipient = GetEntryStateUserName(entry);
  if (recipient == nullptr || IsFinishingState(entry)) return recipient;
  if (recipient[0] == '\\') {
    if (GetCurrentGroupMemberIndex() < 0) return nullptr;
    return GetUserFullName(GetCurrentGroupMemberName());
  }
  if (HoldsAtSign(recipient)) return recipient;
  return GetUserFullName(recipient);
}

int IsAutoAcceptState(const AuthEntry *entry) {
  return IsAutoAccept(GetEntryStateUserName(entry)) ? 1 : 0;
}
