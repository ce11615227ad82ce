#include "server/front/wiring.h"

#include <string>

#include "common/logline.h"
#include "server/connection/connection.h"
#include "server/front/dispatch.h"
#include "server/front/listener.h"
#include "server/front/rules_startup.h"
#include "server/handlers/files.h"
#include "server/log/ringlog.h"
#include "server/rules/engine/engine_hooks.h"
#include "server/rules/recipients.h"
#include "server/rules/rules_file.h"
#include "server/rules/rules_options.h"
#include "server/store/odbc_entries.h"
#include "server/users/entry_filter.h"
#include "server/users/sessions.h"

namespace {

// The rules file is reloaded when its time stamp changed (rules); the
// usage-day roll (users, usage counters) joins once it exists.
void CheckRulesBeforeRequest(void) { CheckUpdatedRules(GetRulesOptions().homeDir.c_str()); }

}  // namespace

void InstallAreaHooks(void) {
  // Every log line also goes into the ring log (log -> common).
  SetLogSlotWriter(AppendLogSlotLine);
  // Each ring-log slot of a request records its user (users -> listener).
  SetLogonUserNameLookup(GetLogonUserName);

  // Before every dispatched request: the usage-day roll (not built yet)
  // and the rules reload (rules -> dispatch).
  SetDispatchPreparation(nullptr, CheckRulesBeforeRequest);
  // The recipient of a route's state (rules -> entry filter of the users,
  // and the assignedTo column of every entry the store adds or moves).
  SetStateRecipientLookup(GetStateUserName);
  ODBCSetStateRecipientLookup(GetStateUserName);
  // A rules file put by a client is mirrored into the database as at
  // start-up (front -> the rules-file request of the handlers).
  SetRulesTablesWriter(StartupWriteRulesAndNames);

  // What the route-state engine calls in areas it cannot include. None of
  // their providers is built yet, so each stays unset, which the engine
  // takes as: moves not counted, nothing audited, and nobody able to say
  // whether a recipient has work outstanding (no mail at a move for a
  // recipient whose mail time is "outstanding"). Fill them in here:
  // - incrementUserProcessCount: IncrementUserProcessCount (usage counters);
  // - auditStateChange: AuditStateChange (audit);
  // - workOutstanding: WorkOutstanding (auth file server client, store).
  SetEngineHooks(EngineHooks());

  // Hooks whose providers are not built yet; each is installed here once
  // its area exists:
  // - SetUserProcessCountSlotSource (users): new usage-counter slots from
  //   the usage counters.
}
