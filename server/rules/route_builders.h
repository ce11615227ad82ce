// Making the records: zero-filled arrays, and the builders that append one
// child to a parent (the route list's own AddRoute is in route_list.h).
//
// A builder grows the parent's array by one element, so a child handed out
// earlier may move; it gives the new child, or nullptr.
#pragma once

#include "server/model/route_model.h"

// Zero-filled arrays of n records (free with free()); nullptr, logged, for
// n below 1 or when memory cannot be had.
Condition *CreateConditionArray(int n);
Action *CreateActionArray(int n);
RouteState *CreateRouteStateArray(int n);
Route *CreateRouteArray(int n);

// A state with no actions. nullptr for no route, no username or one longer
// than 127 characters.
RouteState *AddRouteState(Route *route, const char *username);
// An action with no conditions; a missing params is the empty text. No
// state, or params of 256 characters or more, shows the "Params incorrect"
// box and gives nullptr.
Action *AddAction(RouteState *state, int cmd, const char *params);
// nullptr for no action, a negative opType or op2 of 256 characters or
// more; a missing op2 is the empty text.
Condition *AddCondition(Action *action, int opType, int op1, int comparator, int isAndJoin,
                        const char *op2);
