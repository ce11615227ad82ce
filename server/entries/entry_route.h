// Moving an entry to another route on a client's request (8011). Not the
// engine's route change of a CHANGE ROUTE action: the client names the
// version, no default_route applies, and the audit says "Change Route".
#pragma once

#include <cstdint>

struct AuthEntry;
struct AuthUser;

// Reads the current entry of that reference into *moved and puts it at
// state 1 of routeName, version: signed by uid, action "Change route",
// reminders cleared, time now. The recipient of state 1 is mailed first;
// then the entry is written with a history row and the change audited
// naming actor; the mail names actionedBy (the request's logon name).
// 0; -2 not found or the search failed (logged); -3 the
// entry is completed OK; -4 the mail failed; -5 the write failed (logged).
// Nothing is written on a failure.
int MoveEntryToRoute(const char *reference, const char *routeName, int32_t version, uint32_t uid,
                     const AuthUser *actor, const char *actionedBy, AuthEntry *moved);

// After the reply to a move: an auto-accept first state is answered for
// uid at once, its audits naming actor and its spools actionedBy.
void FollowRouteMove(const char *reference, const AuthEntry *moved, uint32_t uid,
                     const AuthUser *actor, const char *actionedBy);
