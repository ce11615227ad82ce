/*
 * Runs the action program of an entry's current state for a user's answer. A cancel skips the
 * program and, if the user may cancel, moves the entry to the completed-fail state. Otherwise the
 * state's actions are tried in order. Each action whose conditions hold either ends the run by
 * moving the entry (GOTO STATE, QUERY STATE, CHANGE ROUTE) or acts on the record and lets the next
 * action run. Reaching the end without a move is logged and still returns kEngineOk.
 */
#include "server/entries/state_program.h"

#include <cstdlib>
#include <string>

#include "common/fixedtext.h"
#include "common/logline.h"
#include "server/entries/engine_results.h"
#include "server/entries/entry_fields.h"
#include "server/entries/entry_work.h"
#include "server/entries/state_change.h"
#include "server/forms/rule_actions.h"
#include "server/model/authentry.h"
#include "server/model/route_list.h"
#include "server/model/route_model.h"
#include "server/rules/conditions.h"
#include "server/users/auth_user.h"
#include "server/users/users.h"

namespace {

// Users who are neither administrators nor at this level or above cannot cancel.
constexpr int kCancelLevel = 3;

// Whether a GOTO STATE may move an entry to target on the route: a state
// of the route (the query flag allowed), 1024 or 2048.
bool IsGotoTarget(const Route *route, int32_t target) {
  if (target == CompletedOkState || target == CompletedFailState) return true;
  // A query-flagged target is checked as its plain state, for example QueryStateFlag+3 passes on a
  // route of three or more states, while a query-flagged completed state is refused.
  int32_t state = target >= QueryStateFlag ? target - QueryStateFlag : target;
  if (state == CompletedOkState || state == CompletedFailState) return false;
  return state >= 1 && state <= route->stateCount && route->states != nullptr;
}

// GOTO STATE: the target is the decimal value of v; a value that names no
// state (an engine's error text, an empty answer) leaves the entry put.
int GotoState(EntryWork *work, const Route *route, const std::string &value, int32_t response,
              uint32_t uid) {
  // atoi gives 0 for text that is not a number, and 0 is never a valid target, so such values are
  // refused.
  int32_t target = std::atoi(value.c_str());
  if (!IsGotoTarget(route, target)) {
    WriteLogMessage(0, "ExecuteRouteStateProgram:GOTO STATE %s is not a state of route %s",
                    value.c_str(), route->name);
    return kEngineBadTarget;
  }
  return ChangeRouteState(work, target, response, uid);
}

}  // namespace

int ExecuteRouteStateProgram(EntryWork *work, int32_t response, uint32_t uid) {
  if (work == nullptr) return kEngineBadArgument;
  AuthEntry *entry = &work->entry;
  if (response == EntryResponseCancel) {
    if (!IsAdministrator(uid) && GetUserLevel(uid) < kCancelLevel) {
      WriteLogMessage(0, "User tried to cancel %s but does not have sufficient priviledge",
                      entry->reference);
      return kEngineNotPermitted;
    }
    return ChangeRouteState(work, CompletedFailState, EntryResponseCancel, uid);
  }
  char routeName[sizeof entry->routeName];
  GetFixedText(routeName, sizeof routeName, entry->routeName, sizeof entry->routeName);
  Route *route = FindRoute(routeName);
  if (route == nullptr) {
    WriteLogMessage(0, "ExecuteRouteStateProgram:Cannot find route %s", routeName);
    return kEngineNotFound;
  }
  int32_t stateNumber = entry->stateNumber;
  if (stateNumber == CompletedOkState || stateNumber == CompletedFailState) return kEngineCompleted;
  // States are numbered from 1 but fetched by index, hence the minus one.
  RouteState *state = GetRouteStateN(route, stateNumber - 1);
  if (state == nullptr) return kEngineCompleted;

  for (int i = 0; i < state->actionCount; ++i) {
    Action *action = GetActionN(state, i);
    if (action == nullptr) return kEngineCompleted;
    int32_t holds =
        EvaluateConditionList(action->conditions, action->conditionCount, entry, response);
    // A condition that cannot be evaluated stops the whole program.
    if (holds < 0) return kEngineConditionError;
    if (holds == 0) continue;
    int32_t cmd = action->cmd;
    // Only the range from GOTO STATE to CHANGE ROUTE is checked, so every command number inside it
    // is taken as valid.
    if (cmd < ACTION_CMD_GOTO_STATE || cmd > ACTION_CMD_CHANGE_ROUTE) {
      WriteLogMessage(0, "ExecuteRoute:Invalid command in action %d", i);
      return kEngineInvalidCommand;
    }
    // QUERY STATE needs no parameter: it flags the current state and ends the run.
    if (cmd == ACTION_CMD_QUERY_STATE)
      return ChangeRouteState(work, entry->stateNumber | QueryStateFlag, response, uid);
    std::string value;
    bool valued = GetParamsValue(action->params, entry, work->actionedBy, &value) == 0;
    if (!valued)
      WriteLogMessage(0, "ExecuteRouteStateProgram:No value for action %d on state %d of route %s",
                      i, stateNumber, route->name);
    // A move without a value still ends the run, giving kEngineBadTarget and leaving the entry
    // where it is.
    if (cmd == ACTION_CMD_GOTO_STATE)
      return valued ? GotoState(work, route, value, response, uid) : kEngineBadTarget;
    if (cmd == ACTION_CMD_CHANGE_ROUTE)
      return valued ? ChangeRoute(work, value.c_str(), uid) : kEngineBadTarget;
    // A setting action without a value is skipped, and the later actions still run.
    if (!valued) continue;
    // Any in-range command not matched by the branches below runs as an execute action.
    if (cmd == ACTION_CMD_SET_COMMENT)
      SetEntryComment(entry, value.c_str());
    else if (cmd >= ACTION_CMD_SET_USER1 && cmd <= ACTION_CMD_SET_USER8)
      SetEntryUserData(entry, cmd - ACTION_CMD_SET_USER1 + 1, value.c_str());
    else if (cmd == ACTION_CMD_RUN_PLENDRA)
      RunPlendraAction(entry, value.c_str(), work->actionedBy);
    else
      RunExecuteAction(entry, value.c_str(), work->actionedBy);
  }
  WriteLogMessage(
      0, "ExecuteRouteStateProgram:Went beyond end of program list for state %d on route %s",
      stateNumber, route->name);
  return kEngineOk;
}
