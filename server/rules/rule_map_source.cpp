/*
 * Copies the route list, by index, into RuleMapRoute values with states, actions and conditions
 * nested in their array order. The output is cleared first, so it holds only the current list, and
 * a child array that is nullptr counts as empty whatever its count says.
 */
#include "server/rules/rule_map_source.h"

#include <cstring>
#include <string>
#include <utility>

#include "server/model/route_list.h"
#include "server/model/route_model.h"

namespace {

template <size_t N>
std::string Text(const char (&field)[N]) {
  // strnlen stops at N-1, so a field with no terminator gives N-1 characters and nothing past it
  // is read.
  return std::string(field, strnlen(field, N - 1));
}

}  // namespace

void CollectRuleMapRoutes(std::vector<RuleMapRoute> *routes) {
  routes->clear();
  for (int i = 0; i < GetRouteCount(); ++i) {
    const Route *route = GetRouteN(i);
    RuleMapRoute r;
    r.name = Text(route->name);
    for (int n = 1; n <= 8; ++n) {
      const char *udn = RouteUserDataName(route, n);
      // All eight names, fetched by number 1 to 8, are bounded by UDN1's width.
      r.userDataNames[n - 1] = std::string(udn, strnlen(udn, sizeof route->UDN1 - 1));
    }
    for (int s = 0; route->states != nullptr && s < route->stateCount; ++s) {
      const RouteState &state = route->states[s];
      RuleMapState ms;
      ms.username = Text(state.username);
      for (int a = 0; state.actions != nullptr && a < state.actionCount; ++a) {
        const Action &action = state.actions[a];
        RuleMapAction ma;
        ma.cmd = action.cmd;
        ma.params = Text(action.params);
        for (int c = 0; action.conditions != nullptr && c < action.conditionCount; ++c) {
          const Condition &cond = action.conditions[c];
          ma.conditions.push_back(
              {cond.opType, cond.op1, cond.comparator, cond.isAndJoin, Text(cond.op2)});
        }
        ms.actions.push_back(std::move(ma));
      }
      r.states.push_back(std::move(ms));
    }
    routes->push_back(std::move(r));
  }
}
