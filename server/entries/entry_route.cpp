/*
 * Moves a current entry to the first state of a named route and, after the reply, lets an
 * auto-accept first state answer itself. MoveEntryToRoute fills *moved, and FollowRouteMove reads
 * it, so the caller hands the same entry to both.
 */
#include "server/entries/entry_route.h"

#include <cstring>
#include <ctime>

#include "common/fixedtext.h"
#include "common/logline.h"
#include "server/audit/audit.h"
#include "server/entries/entry_fields.h"
#include "server/entries/entry_state.h"
#include "server/entries/entry_work.h"
#include "server/entries/state_mail.h"
#include "server/model/authentry.h"
#include "server/model/route_states.h"
#include "server/store/odbc_entries.h"

int MoveEntryToRoute(const char *reference, const char *routeName, int32_t version, uint32_t uid,
                     const AuthUser *actor, const char *actionedBy, AuthEntry *moved) {
  int searchFailed = 0;
  if (ODBCFindCurrentAuthEntry(reference, moved, &searchFailed) == nullptr) {
    WriteLogMessage(0,
                    searchFailed ? "IPSetAuthRoute:Cannot search the database for %s"
                                 : "IPSetAuthRoute:Cannot find %s in the database",
                    reference);
    return -2;
  }
  // Only completed OK blocks a move; an entry at the failed state can still be put back on a
  // route.
  if (moved->stateNumber == CompletedOkState) return -3;
  // The old route and state are kept for the audit, because the fields are overwritten below.
  char oldRoute[sizeof moved->routeName];
  memcpy(oldRoute, moved->routeName, sizeof oldRoute);
  int32_t oldState = moved->stateNumber;
  SignEntryByUid(moved, uid);
  moved->action = EntryActionChangeRoute;
  PutFixedText(moved->routeName, sizeof moved->routeName, routeName);
  moved->routeVersion = version;
  moved->numRemindersSent = 0;
  moved->stateNumber = 1;
  moved->entryTime = static_cast<uint32_t>(time(nullptr));
  // The mail goes out before the write, so a failed mail leaves the stored entry untouched.
  if (SendGroupMailIfNeeded(moved, 1, "Unable to send email about state change, change failed",
                            actionedBy) < 0)
    return -4;
  if (ODBCUpdateAuthEntryWithHistory(moved) != 0) {
    WriteLogMessage(0, "Unable to write updated entry to database");
    return -5;
  }
  AuditStateChange(moved, "Change Route", oldRoute, oldState, -1, actor);
  return 0;
}

void FollowRouteMove(const char *reference, const AuthEntry *moved, uint32_t uid,
                     const AuthUser *actor, const char *actionedBy) {
  // A state that is not auto-accept needs nothing more: its recipient was already mailed by
  // MoveEntryToRoute.
  if (!IsAutoAcceptState(moved)) return;
  EntryWork work;
  work.auditUser = actor;
  work.actionedBy = actionedBy;
  SetEntryState(&work, reference, nullptr, uid, 1, 0);
}
