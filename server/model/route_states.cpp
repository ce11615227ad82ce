/*
 * Finds the recipient text of an entry's current state through the route list, treating the
 * finishing states specially. GetStateUserName does the lookup. The entry-based functions build on
 * it, first copying the route name out of its fixed field.
 */
#include "server/model/route_states.h"

#include <strings.h>

#include "common/fixedtext.h"
#include "server/model/authentry.h"
#include "server/model/route_list.h"
#include "server/model/route_model.h"

bool IsFinishingState(int32_t stateNumber) {
  return stateNumber == CompletedOkState || stateNumber == CompletedFailState;
}

const char *GetStateUserName(const char *routeName, int32_t routeVersion, int32_t stateNumber) {
  // The finishing states are tested before any argument, so even a null route name with state 1024
  // gives the empty text, not nullptr.
  if (IsFinishingState(stateNumber)) return "";
  if (routeName == nullptr || routeName[0] == '\0' || routeVersion < 0 || stateNumber < 1)
    return nullptr;
  Route *route = FindRoute(routeName);
  if (route == nullptr) return nullptr;
  // stateNumber - 1 is the 0-based index; the version is checked only for its sign.
  return GetRouteStateUserName(GetRouteStateN(route, stateNumber - 1));
}

const char *GetEntryStateUserName(const AuthEntry *entry) {
  if (entry == nullptr) return nullptr;
  char route[sizeof entry->routeName];
  // Copied so the name is NUL-terminated even when the 32-byte field is full.
  GetFixedText(route, sizeof route, entry->routeName, sizeof entry->routeName);
  return GetStateUserName(route, entry->routeVersion, entry->stateNumber);
}

int IsKnownRouteState(const AuthEntry *entry) { return GetEntryStateUserName(entry) != nullptr; }

int IsAutoAcceptState(const AuthEntry *entry) {
  const char *recipient = GetEntryStateUserName(entry);
  // A null recipient counts as false before strcasecmp is reached, so an unknown state never
  // compares.
  return recipient != nullptr && strcasecmp(recipient, kAutoAcceptRecipient) == 0 ? 1 : 0;
}
