// Who answers for a state: the recipient text of a route's state, read from
// the route list, and the states that end an entry's route.
//
// The texts handed out belong to the route list and stay valid until it is
// reloaded.
#pragma once

#include <cstdint>

struct AuthEntry;

// Whether the state number is one an entry's route ends in (1024, 2048).
bool IsFinishingState(int32_t stateNumber);
// The recipient text of that state: the empty text for 1024 and 2048;
// nullptr for no or an empty route name, a negative version, a state
// number below 1, an unknown route or state. The version does not choose
// the route. 4096 and above lose the query flag.
const char *GetStateUserName(const char *routeName, int32_t routeVersion, int32_t stateNumber);
// GetStateUserName of the entry's route name (read within its field),
// version and state number: the recipient of its current state; nullptr
// for no entry.
const char *GetEntryStateUserName(const AuthEntry *entry);
// Whether GetEntryStateUserName finds a recipient (false for no entry).
int IsKnownRouteState(const AuthEntry *entry);
// Whether the recipient of the entry's state is "##AUTOACCEPT##" (without
// regard to case); false at 1024 and 2048 and for an unknown route or state.
int IsAutoAcceptState(const AuthEntry *entry);
