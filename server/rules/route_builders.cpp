/*
 * Allocates zero-filled record arrays and appends one record at a time to a parent's array,
 * copying texts without their terminator. The zero fill supplies the terminator: each Add function
 * first refuses a text that would fill its whole field, and new records start with null child
 * pointers and zero counts.
 */
#include "server/rules/route_builders.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/logline.h"
#include "platform/messagebox.h"

namespace {

// The zero-filled array of n records, or nullptr with the two failure lines.
template <typename T>
T *CreateArray(int n, const char *name, const char *what) {
  // Refused before calloc, so a negative n is never converted to a huge size_t.
  if (n < 1) {
    WriteLogMessage(0, "%s:Passed %d elements, must be > 0", name, n);
    return nullptr;
  }
  T *array = static_cast<T *>(std::calloc(static_cast<size_t>(n), sizeof(T)));
  if (array == nullptr)
    WriteLogMessage(1, "%s:Unable to allocate %d bytes for new %s array", name,
                    static_cast<int>(static_cast<size_t>(n) * sizeof(T)), what);
  return array;
}

// Grows *array (of *count records) by one zero-filled record: the new
// record, or nullptr with the array left as it was.
template <typename T>
T *GrowByOne(T **array, int32_t *count) {
  // A null array counts as empty whatever *count says: with states nullptr and stateCount 5, the
  // grow asks for one record and the count becomes 1.
  size_t n = *array == nullptr ? 0 : static_cast<size_t>(*count);
  T *grown = static_cast<T *>(std::realloc(*array, (n + 1) * sizeof(T)));
  // A failed realloc keeps the old block, so *array and *count stay as they were.
  if (grown == nullptr) return nullptr;
  // Only the new record is zeroed; realloc kept the earlier ones.
  std::memset(&grown[n], 0, sizeof(T));
  *array = grown;
  *count = static_cast<int32_t>(n + 1);
  return &grown[n];
}

void CopyText(char *field, const char *text) {
  // No terminator is written; callers rely on the zero-filled record and their length checks, and
  // a null text leaves the field empty.
  if (text != nullptr) std::memcpy(field, text, std::strlen(text));
}

}  // namespace

Condition *CreateConditionArray(int n) {
  return CreateArray<Condition>(n, "CreateConditionArray", "condition");
}

Action *CreateActionArray(int n) { return CreateArray<Action>(n, "CreateActionArray", "action"); }

// The state and route arrays name themselves "action" arrays in their
// allocation line, as the system has always logged it.
RouteState *CreateRouteStateArray(int n) {
  return CreateArray<RouteState>(n, "CreateRouteStateArray", "action");
}

Route *CreateRouteArray(int n) { return CreateArray<Route>(n, "CreateRouteArray", "action"); }

RouteState *AddRouteState(Route *route, const char *username) {
  if (route == nullptr || username == nullptr ||
      std::strlen(username) > sizeof(RouteState::username) - 1)
    return nullptr;
  RouteState *state = GrowByOne(&route->states, &route->stateCount);
  if (state == nullptr) {
    WriteLogMessage(1, "AddRouteState:Unable to allocate space for new state");
    return nullptr;
  }
  CopyText(state->username, username);
  return state;
}

Action *AddAction(RouteState *state, int cmd, const char *params) {
  // A null params passes the check and leaves the field empty.
  if (state == nullptr || (params != nullptr && std::strlen(params) >= sizeof(Action::params))) {
    ShowMessageBox(nullptr, "Params incorrect");
    return nullptr;
  }
  Action *action = GrowByOne(&state->actions, &state->actionCount);
  if (action == nullptr) {
    // actionCount is left as it was by the failed grow, so this logs count plus one records.
    size_t bytes = (static_cast<size_t>(state->actionCount) + 1) * sizeof(Action);
    WriteLogMessage(1, "AddAction:Couldn't allocate %d bytes for new action",
                    static_cast<int>(bytes));
    return nullptr;
  }
  action->cmd = cmd;
  CopyText(action->params, params);
  return action;
}

Condition *AddCondition(Action *action, int opType, int op1, int comparator, int isAndJoin,
                        const char *op2) {
  // Only opType is range-checked; op1, comparator and isAndJoin are stored as given.
  if (action == nullptr || opType < 0 ||
      (op2 != nullptr && std::strlen(op2) >= sizeof(Condition::op2)))
    return nullptr;
  Condition *condition = GrowByOne(&action->conditions, &action->conditionCount);
  if (condition == nullptr) {
    WriteLogMessage(1, "AddCondition:Unable to allocate space for new condition");
    return nullptr;
  }
  condition->opType = opType;
  condition->op1 = op1;
  condition->comparator = comparator;
  condition->isAndJoin = isAndJoin;
  CopyText(condition->op2, op2);
  return condition;
}
