// Who answers for a state: the recipient text of a route's state, and the
// address and display name of the recipient of an entry's current state.
//
// The texts handed out belong to the route list or the user list and stay
// valid until either is reloaded. A "\group" recipient stands for the
// current group member (server/users/groups.h) while a group mail-out
// walks the group; outside it a group has no address and no name.
#pragma once

#include <cstdint>

struct AuthEntry;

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

// The recipient's e-mail address: "##AUTOACCEPT##" and texts holding "@"
// as they stand, else the user's address (a group: its current member's);
// the empty text at 1024 and 2048; nullptr for an unknown route, state or
// user.
const char *GetRecipientEmail(const AuthEntry *entry);
// The recipient's display name: the full name of the user (a group: of its
// current member); texts holding "@" and "##AUTOACCEPT##" as they stand;
// the empty text at 1024 and 2048; nullptr for an unknown route, state or
// user.
const char *GetRecipientName(const AuthEntry *entry);
// Whether the recipient of the entry's state is "##AUTOACCEPT##" (without
// regard to case); false at 1024 and 2048 and for an unknown route or state.
int IsAutoAcceptState(const AuthEntry *entry);
