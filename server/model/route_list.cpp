/*
 * Keeps the server's routes in one heap array ordered by name without regard to case, and answers
 * lookups on it. g_list is the only state. LowerBound bisects it, and FindRoute and AddRoute both
 * rely on its order, so AddRoute inserts at the bound instead of appending. SortRouteList restores
 * the order for an array that arrives unsorted. The GetXN accessors check the range and log a
 * miss. The Free functions tear down route, state, action and conditions from the bottom up,
 * zeroing each count as they go.
 */
#include "server/model/route_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <strings.h>

#include "common/logline.h"
#include "server/model/authentry.h"

namespace {

// Kept sorted by name, so a look-up can halve.
struct RouteList {
  Route *routes = nullptr;
  int count = 0;
};

RouteList g_list;

// Strict less-than for std::stable_sort, ignoring case so that it agrees with LowerBound and
// FindRoute.
bool NameBefore(const Route &a, const Route &b) { return strcasecmp(a.name, b.name) < 0; }

// The first route whose name is not before the given name.
int LowerBound(const char *name) {
  // Half-open bisection over [low, high). For names A, C, E and the key "c": mid 1, and C is not
  // before c, so high becomes 1; mid 0, and A is before c, so low becomes 1. The result 1 is where
  // c is or would go.
  int low = 0;
  int high = g_list.count;
  while (low < high) {
    // Written as low + (high - low) / 2 so the sum cannot overflow.
    int mid = low + (high - low) / 2;
    if (strcasecmp(g_list.routes[mid].name, name) < 0)
      low = mid + 1;
    else
      high = mid;
  }
  return low;
}

}  // namespace

// A null array counts as empty whatever count holds.
int GetRouteCount(void) { return g_list.routes == nullptr ? 0 : g_list.count; }

Route *GetRouteN(int i) {
  if (g_list.routes == nullptr || i < 0 || i >= g_list.count) {
    // Logs the highest valid index, which is -1 for an empty list.
    WriteLogMessage(0, "GetRouteN:Tried to get route %d, max is %d", i, GetRouteCount() - 1);
    return nullptr;
  }
  return &g_list.routes[i];
}

Route *FindRoute(const char *name) {
  if (name == nullptr || g_list.routes == nullptr) return nullptr;
  int i = LowerBound(name);
  // The bound is only a candidate; the exact match tells a hit from an insertion point.
  if (i < g_list.count && strcasecmp(g_list.routes[i].name, name) == 0) return &g_list.routes[i];
  return nullptr;
}

RouteState *GetRouteStateN(Route *route, int i) {
  // i is a state number minus 1, so a queried state loses its flag here: state number 4099 arrives
  // as 4098 and becomes 2, which is state 3.
  if (i >= QueryStateFlag) i -= QueryStateFlag;
  // The finishing states arrive as 1023 and 2047 and are not held in the array, so they give
  // nullptr without a log line.
  if (i + 1 == CompletedOkState || i + 1 == CompletedFailState) return nullptr;
  if (route == nullptr) {
    WriteLogMessage(0, "GetRouteStateN:Passed NULL route");
    return nullptr;
  }
  if (i < 0 || i >= route->stateCount || route->states == nullptr) {
    WriteLogMessage(0, "GetRouteStateN:Asked for state %d on route %s, max is %d", i, route->name,
                    route->stateCount - 1);
    return nullptr;
  }
  return &route->states[i];
}

Action *GetActionN(RouteState *state, int i) {
  if (state == nullptr) {
    WriteLogMessage(0, "GetActionN:Passed NULL route state");
    return nullptr;
  }
  if (i < 0 || i >= state->actionCount || state->actions == nullptr) {
    WriteLogMessage(0, "GetActionN:Asked for action %d on state, max is %d", i,
                    state->actionCount - 1);
    return nullptr;
  }
  return &state->actions[i];
}

const char *GetRouteStateUserName(const RouteState *state) {
  return state == nullptr ? nullptr : state->username;
}

Route *AddRoute(const char *name) {
  // A name that is too long is refused, not cut, so the stored name is exactly the one given; 31
  // characters fit the 32-byte field.
  if (name == nullptr || std::strlen(name) > sizeof(Route::name) - 1) return nullptr;
  if (FindRoute(name) != nullptr) {
    WriteLogMessage(0, "AddRoute:Cannot add route %s as it already exists", name);
    return nullptr;
  }
  size_t count = static_cast<size_t>(GetRouteCount());
  // realloc may move the array, which leaves every Route pointer handed out earlier dangling.
  Route *grown = static_cast<Route *>(std::realloc(g_list.routes, (count + 1) * sizeof(Route)));
  if (grown == nullptr) {
    WriteLogMessage(1, "AddRoute:Unable to allocate space for new route");
    return nullptr;
  }
  g_list.routes = grown;
  // Placed where the order wants it, not at the end: FindRoute bisects, and
  // builders look a route up again while the list is still growing.
  int at = LowerBound(name);
  // Shifts the count - at routes after the slot up by one; when at equals count nothing moves.
  std::memmove(&g_list.routes[at + 1], &g_list.routes[at],
               (count - static_cast<size_t>(at)) * sizeof(Route));
  // Zeroing the slot leaves no states, a zero stateCount and empty UDN fields, and gives the
  // copied name its NUL.
  std::memset(&g_list.routes[at], 0, sizeof(Route));
  std::memcpy(g_list.routes[at].name, name, std::strlen(name));
  g_list.count = static_cast<int>(count + 1);
  return &g_list.routes[at];
}

void SortRouteList(void) {
  if (g_list.routes == nullptr) return;
  // stable_sort keeps routes with equal names in their input order; AddRoute never creates such
  // pairs, but an installed array may hold them.
  std::stable_sort(g_list.routes, g_list.routes + g_list.count, NameBefore);
}

void FreeAction(Action *action) {
  if (action == nullptr) return;
  // free(nullptr) does nothing, so an action without conditions passes through.
  std::free(action->conditions);
  action->conditions = nullptr;
  action->conditionCount = 0;
}

void FreeRouteState(RouteState *state) {
  if (state == nullptr) return;
  if (state->actions != nullptr)
    for (int i = 0; i < state->actionCount; ++i) FreeAction(&state->actions[i]);
  std::free(state->actions);
  state->actions = nullptr;
  state->actionCount = 0;
}

void FreeRoute(Route *route) {
  if (route == nullptr) return;
  if (route->states != nullptr)
    for (int i = 0; i < route->stateCount; ++i) FreeRouteState(&route->states[i]);
  std::free(route->states);
  route->states = nullptr;
  route->stateCount = 0;
}

void FreeRouteList(void) {
  if (g_list.routes != nullptr)
    for (int i = 0; i < g_list.count; ++i) FreeRoute(&g_list.routes[i]);
  std::free(g_list.routes);
  g_list.routes = nullptr;
  g_list.count = 0;
}

void ReplaceRouteList(Route *routes, int count) {
  // The held list is freed first, so routes must not be the array the list already holds.
  FreeRouteList();
  g_list.routes = routes;
  // A null array forces the count to 0, so a null array always means an empty list.
  g_list.count = routes == nullptr ? 0 : count;
}

int DumpRouteNames(FILE *stream) {
  if (stream == nullptr) return -1;
  // GetRouteCount gives 0 for no array, so an empty list writes nothing.
  for (int i = 0; i < GetRouteCount(); ++i) std::fprintf(stream, "%s\n", g_list.routes[i].name);
  return 0;
}
