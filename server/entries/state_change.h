// Moving an entry: to another state of its route, or to the start of
// another route. A move mails the new recipient, writes the entry with its
// history row (both or neither), and answers an auto-accept state at once.
#pragma once

#include <cstdint>

struct EntryWork;

// Moves the work's entry to newState (a state of its route, possibly with the
// query flag, or 1024 or 2048) for the acting user uid: reminders back to
// 0, changeNeeded 1 for an accept with change, stamped; the new recipient
// mailed; the entry and its history row written; the move counted for uid
// unless only the query flag changed; the completed form run at 1024 and
// 2048; an auto-accept state answered within the same work (its result
// not used); mail and form name the work's actionedBy. 0; -21 no entry;
// the mail's result (-22, -27); -23 the write failed. On a failure nothing
// is written and the record is as it was.
int ChangeRouteState(EntryWork *work, int32_t newState, int32_t response, uint32_t uid);

// Restarts the work's entry at state 1 of the route routeName (default_route when
// no such route exists and it is set), signed by uid with "Change route";
// mails, writes with a history row, answers an auto-accept first state
// within the same work.
// Not counted, no completed form. 0; -1 no entry, no name, or the mail
// failed; -8 no such route; -2 the write failed. On a failure nothing is
// written and the record is as it was.
int ChangeRoute(EntryWork *work, const char *routeName, uint32_t uid);
