#include "server/front/wiring.h"

#include <cstdint>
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
#include "server/rules/rule_map_source.h"
#include "server/rules/rules_file.h"
#include "server/rules/rules_options.h"
#include "server/rules/work_outstanding.h"
#include "server/store/authentry.h"
#include "server/store/odbc_entries.h"
#include "server/store/rule_mapping.h"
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
  // The loaded routes as the rule mapping tables mirror them (rules ->
  // store).
  ODBCSetRuleMapSource(CollectRuleMapRoutes);
  // A rules file put by a client is mirrored into the database as at
  // start-up (front -> the rules-file request of the handlers).
  SetRulesTablesWriter(RewriteRulesTables);

  // What the route-state engine calls in areas it cannot include. Unset
  // hooks are taken as: moves not counted, nothing audited. Still to fill:
  // - incrementUserProcessCount: IncrementUserProcessCount (usage counters);
  // - auditStateChange: AuditStateChange (audit).
  EngineHooks engine;
  // Whether a recipient whose mail time is "outstanding" has other work
  // (auth file server client, rules -> engine).
  engine.workOutstanding = [](const AuthEntry *entry, int handle) {
    return WorkOutstanding(entry, static_cast<uint32_t>(handle));
  };
  SetEngineHooks(engine);

  // Hooks whose providers are not built yet; each is installed here once
  // its area exists:
  // - SetUserProcessCountSlotSource (users): new usage-counter slots from
  //   the usage counters.
}
