// Routes put straight into the route list of the model, for tests of the
// areas that read a state's recipient from it (users, store, audit) without
// loading a rules file. FreeRouteList() drops them again.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "server/model/route_list.h"
#include "server/model/route_model.h"

namespace orvixtest {

// Adds the route with one state per recipient, state n having the n-th;
// nullptr when the route list refuses the name or memory cannot be had.
inline Route *AddModelRoute(const char *name, std::initializer_list<const char *> recipients) {
  Route *route = AddRoute(name);
  if (route == nullptr || recipients.size() == 0) return route;
  route->states = static_cast<RouteState *>(std::calloc(recipients.size(), sizeof(RouteState)));
  if (route->states == nullptr) return nullptr;
  route->stateCount = static_cast<int32_t>(recipients.size());
  RouteState *state = route->states;
  for (const char *recipient : recipients) {
    std::strncpy(state->username, recipient, sizeof state->username - 1);
    ++state;
  }
  return route;
}

}  // namespace orvixtest
