/*
 * Moves an entry within its route or onto a new route, working on the shared EntryWork record.
 * Each move keeps a copy of the record, mails the new state's recipient, and then writes the entry
 * with its history row. A failed mail or write copies the record back, so the caller sees it
 * unchanged. After a successful write, an auto-accept state is answered at once through
 * SetEntryState on the same work. That answer may move the entry again and leave the record at a
 * later state.
 */
#include "server/entries/state_change.h"

#include <cstring>
#include <ctime>
#include <string>

#include "common/fixedtext.h"
#include "common/logline.h"
#include "server/entries/engine_results.h"
#include "server/entries/entry_fields.h"
#include "server/entries/entry_state.h"
#include "server/entries/entry_work.h"
#include "server/entries/state_mail.h"
#include "server/forms/entry_jobs.h"
#include "server/model/authentry.h"
#include "server/model/route_list.h"
#include "server/model/route_model.h"
#include "server/model/route_states.h"
#include "server/rules/rules_options.h"
#include "server/store/odbc_entries.h"
#include "server/users/auth_user.h"
#include "server/users/usage_counts.h"

namespace {

uint32_t Now(void) { return static_cast<uint32_t>(std::time(nullptr)); }

}  // namespace

int ChangeRouteState(EntryWork *work, int32_t newState, int32_t response, uint32_t uid) {
  if (work == nullptr) {
    WriteLogMessage(0, "ChangeRouteState:Passed NULL asPtr");
    return kEngineNoMoveEntry;
  }
  AuthEntry *entry = &work->entry;
  AuthEntry before;
  std::memcpy(&before, entry, sizeof before);
  // The reference is copied out because the nested SetEntryState reads the entry into this same
  // record.
  char reference[sizeof entry->reference];
  GetFixedText(reference, sizeof reference, entry->reference, sizeof entry->reference);

  entry->numRemindersSent = 0;
  // This move only ever sets changeNeeded; a later plain accept leaves it set, and ChangeRoute is
  // what clears it.
  if (response == EntryResponseAcceptWithChange) entry->changeNeeded = 1;
  entry->entryTime = Now();
  int r = SendGroupMailIfNeeded(
      entry, newState, "Unable to send email about state change, change failed", work->actionedBy);
  if (r < 0) {
    std::memcpy(entry, &before, sizeof before);
    return r;
  }
  // stateNumber is set only after the mail, which itself uses newState only while mailing and
  // restores the old state after a single recipient's failure.
  entry->stateNumber = newState;
  if (ODBCUpdateAuthEntryWithHistory(entry) < 0) {
    WriteLogMessage(1, "Unable to write updated entry to database\n");
    std::memcpy(entry, &before, sizeof before);
    return kEngineUpdateFailed;
  }
  // Only a move to another state counts, not a query of the same one.
  if ((before.stateNumber | QueryStateFlag) != (newState | QueryStateFlag))
    IncrementUserProcessCount(uid);
  // The completed form runs only after the write succeeds, for either completed state.
  if (newState == CompletedOkState || newState == CompletedFailState)
    RunCompletedAuthForm(entry, work->actionedBy);
  // The nested answer's result is not used, so this move reports success even when the auto-accept
  // answer fails.
  if (IsAutoAcceptState(entry))
    SetEntryState(work, reference, nullptr, uid, EntryResponseAccept, 0);
  return kEngineOk;
}

int ChangeRoute(EntryWork *work, const char *routeName, uint32_t uid) {
  if (work == nullptr || routeName == nullptr) return kEngineBadArgument;
  AuthEntry *entry = &work->entry;
  const std::string &defaultRoute = GetRulesOptions().defaultRoute;
  const Route *route = FindRoute(routeName);
  // default_route is tried only when the named route is missing and the option is non-empty; the
  // log line then names the default.
  if (route == nullptr && !defaultRoute.empty()) {
    routeName = defaultRoute.c_str();
    route = FindRoute(routeName);
  }
  if (route == nullptr) {
    WriteLogMessage(0, "ChangeRoute:Unable to find route %s", routeName);
    return kEngineNoSuchRoute;
  }
  AuthEntry before;
  std::memcpy(&before, entry, sizeof before);
  char reference[sizeof entry->reference];
  GetFixedText(reference, sizeof reference, entry->reference, sizeof entry->reference);

  entry->numRemindersSent = 0;
  entry->changeNeeded = 0;
  entry->action = EntryActionChangeRoute;
  SignEntryByUid(entry, uid);
  PutFixedText(entry->routeName, sizeof entry->routeName, route->name);
  // A new route always starts at version 1, state 1, with reminders and changeNeeded cleared.
  entry->routeVersion = 1;
  entry->stateNumber = 1;
  entry->entryTime = Now();
  if (SendGroupMailIfNeeded(entry, 1,
                            "ChangeRoute:Unable to send email about state change, change failed",
                            work->actionedBy) < 0) {
    std::memcpy(entry, &before, sizeof before);
    return kEngineBadArgument;
  }
  if (ODBCUpdateAuthEntryWithHistory(entry) < 0) {
    WriteLogMessage(1, "ChangeRoute:Unable to write updated entry to database");
    std::memcpy(entry, &before, sizeof before);
    return kEngineNotFound;
  }
  if (IsAutoAcceptState(entry))
    SetEntryState(work, reference, nullptr, uid, EntryResponseAccept, 0);
  return kEngineOk;
}
