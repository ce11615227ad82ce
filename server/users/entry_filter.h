// Which entries a user may see, by the recipient of each entry's current
// state.
#pragma once

#include <cstdint>

struct AuthEntry;

// The recipient text of a route's state (the rules supply it); nullptr
// when the state has none.
using StateRecipientLookup = const char *(*)(const char *routeName, int routeVersion,
                                             int stateNumber);
void SetStateRecipientLookup(StateRecipientLookup lookup);

// Moves the entries the user may see to the front, keeping their order,
// and gives their number; n 0 gives 0; -1 for an unknown uid, missing
// entries or a negative n. Administrators keep all n.
int FilterEntriesForUser(uint32_t uid, AuthEntry *entries, int n);
