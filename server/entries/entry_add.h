// Adding an entry (8000, and 8063 with its grid data): who signs it, its
// route, storing it with its first history row and grid, and what follows
// once the client has its reference.
#pragma once

#include <cstdint>

struct AuthEntry;
struct AuthUser;

// Signs the entry, checks its route and stores it. The entry names who
// added it: the caller uid, unless an administrator gives another user's
// name in it. An unknown route becomes default_route (version 1) when one
// is set; the route and state must then be known, and an entry at 1024 or
// 2048 needs its route to exist. The entry, its first history row and the
// grid (nullptr: none) are stored all or nothing, the reference made
// unique; after the commit docGuid (nullptr: none) is stored and audited
// naming actor. handler names the request in the grid's failure line.
// 0 stored, with entry->reference as stored; -1 refused or not stored.
int AddNewEntry(AuthEntry *entry, const char *docGuid, const unsigned char *grid, uint32_t gridSize,
                const char *handler, uint32_t uid, const AuthUser *actor);

// After the reply: mails the recipient of the first state (failText logged
// when that fails), or answers an auto-accept first state for uid, its
// audits naming actor; the spools name actionedBy (the request's logon
// name).
void FollowNewEntry(AuthEntry *entry, uint32_t uid, const AuthUser *actor, const char *actionedBy,
                    const char *failText);
