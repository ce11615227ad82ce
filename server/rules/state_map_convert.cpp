/*
 * Turns the cached state map into the route list and saves it as the rules file. ConvertRules
 * sorts the cache in place, logs gaps in the state numbering and empties the route list. Then,
 * record by record, it finds or adds the route and appends a state with three response actions.
 * Any failure empties the route list again; on success the converted routes stay loaded after
 * SaveRulesFile has written them.
 */
#include "server/rules/state_map_convert.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <strings.h>

#include "common/logline.h"
#include "server/model/route_list.h"
#include "server/model/route_model.h"
#include "server/rules/route_builders.h"
#include "server/rules/rules_file.h"
#include "server/rules/rules_options.h"
#include "server/rules/rules_save.h"
#include "server/rules/state_map.h"

namespace {

// Codes at or above this value mean a query, whose target is the code less this value.
constexpr int kQueryCode = 4096;

// Names compare without regard to case, then versions, then state numbers; stable_sort keeps
// records with equal keys in their file order.
bool MapOrder(const StateMapEntry &a, const StateMapEntry &b) {
  int byName = strcasecmp(StateMapRouteName(a).c_str(), StateMapRouteName(b).c_str());
  if (byName != 0) return byName < 0;
  if (a.routeVersion != b.routeVersion) return a.routeVersion < b.routeVersion;
  return a.stateNumber < b.stateNumber;
}

// Warnings only: a map whose routes do not start at state 1 or skip a
// state converts, but not into what its author meant.
void ValidateStateMapCache(const std::vector<StateMapEntry> &map) {
  for (size_t i = 0; i < map.size(); ++i) {
    std::string name = StateMapRouteName(map[i]);
    // Here records belong to the same route only when the exact names match, whatever their
    // versions.
    bool sameRoute = i > 0 && name == StateMapRouteName(map[i - 1]);
    // In 64 bits: the state after 2147483647 is no 32-bit number.
    int64_t next = sameRoute ? static_cast<int64_t>(map[i - 1].stateNumber) + 1 : 1;
    // For states 1, 2 and 4 of one route, the third record expects 3 and logs that state 3 is
    // missing.
    if (!sameRoute && map[i].stateNumber != 1) {
      WriteLogMessage(
          0, "ValidateStateMapCache: Route %s first state is %d not 1, will not convert correctly",
          name.c_str(), map[i].stateNumber);
    } else if (sameRoute && map[i].stateNumber != next) {
      WriteLogMessage(
          0, "ValidateStateMapCache: Route %s does not have sequential states, missing state %lld",
          name.c_str(), static_cast<long long>(next));
    }
  }
}

std::string ConvertedRouteName(const StateMapEntry &entry) {
  std::string name = StateMapRouteName(entry);
  // Versions 0 and 1 keep the bare name; route R at version 3 becomes "R V3".
  if (entry.routeVersion < 2) return name;
  return name + " V" + std::to_string(entry.routeVersion);
}

// One action for a response: the next-state code decides the command.
bool AddResponseAction(RouteState *state, int response, int32_t code) {
  char params[32];
  // Code 5 gives GOTO STATE with "5", while code 4100 gives QUERY STATE with "4".
  int cmd = ACTION_CMD_GOTO_STATE;
  int32_t target = code;
  if (code >= kQueryCode) {
    cmd = ACTION_CMD_QUERY_STATE;
    target = code - kQueryCode;
  }
  std::snprintf(params, sizeof params, "%d", target);
  Action *action = AddAction(state, cmd, params);
  // A null action or condition fails the whole state, which ConvertRules reports as -3.
  if (action == nullptr) return false;
  char operand[16];
  std::snprintf(operand, sizeof operand, "%d", response);
  return AddCondition(action, CONDITION_OP_COMPARE, ACTION_OP_RESPONSE, COMPARATOR_EQUAL, 1,
                      operand) != nullptr;
}

// Empties the route list so that a failed conversion leaves no partial routes.
int Fail(int code) {
  FreeRouteList();
  return code;
}

}  // namespace

int ConvertRules(void) {
  std::vector<StateMapEntry> *map = GetMutableStateMapCache();
  if (map == nullptr) return -1;
  // Sorted in the cache itself, so the map keeps this order for later readers.
  std::stable_sort(map->begin(), map->end(), MapOrder);
  ValidateStateMapCache(*map);
  // Any routes loaded before are dropped; the list is built from the map alone.
  FreeRouteList();

  for (const StateMapEntry &entry : *map) {
    std::string name = ConvertedRouteName(entry);
    // A route is added on its state 1, so a second state 1 under the same name fails AddRoute and
    // gives -6.
    if (entry.stateNumber == 1 && AddRoute(name.c_str()) == nullptr) return Fail(-6);
    Route *route = FindRoute(name.c_str());
    // A route whose records start past state 1 is added at its first record, with a warning.
    if (route == nullptr) {
      WriteLogMessage(
          0, "ConvertRules:Possible problem with route %s, it couldnt be found (no state 1)",
          name.c_str());
      if (AddRoute(name.c_str()) == nullptr) return Fail(-6);
      route = FindRoute(name.c_str());
      if (route == nullptr) {
        WriteLogMessage(0, "ConvertRules:Unable to find route %s in route array", name.c_str());
        return Fail(-2);
      }
    }
    RouteState *state = AddRouteState(route, StateMapRecipient(entry).c_str());
    if (state == nullptr || !AddResponseAction(state, 1, entry.acceptNext) ||
        !AddResponseAction(state, 2, entry.rejectNext) ||
        !AddResponseAction(state, 3, entry.queryNext)) {
      FreeRouteList();
      // The entry lives in the map, not the freed list, so it can still be logged.
      WriteLogMessage(0, "ConvertRules:Error during creating route state for %s state %d",
                      StateMapRouteName(entry).c_str(), entry.stateNumber);
      return -3;
    }
  }

  // SaveRulesFile sorts the route list again before writing it to the home directory's rules file.
  if (SaveRulesFile(GetRulesFileName(GetRulesOptions().homeDir.c_str())) != 0) {
    FreeRouteList();
    WriteLogMessage(0, "ConvertRules:Error saving converted rules to file");
    return -4;
  }
  // The converted routes remain loaded as the current route list.
  return 0;
}
