// Which entries a user may see, by the recipient of each entry's current
// state in the loaded routes.
#pragma once

#include <cstdint>

struct AuthEntry;

// Moves the entries the user may see to the front, keeping their order,
// and gives their number; n 0 gives 0; -1 for an unknown uid, missing
// entries or a negative n. Administrators keep all n.
int FilterEntriesForUser(uint32_t uid, AuthEntry *entries, int n);
