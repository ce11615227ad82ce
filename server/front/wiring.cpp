#include "server/front/wiring.h"

#include <cstdint>

#include "common/logline.h"
#include "server/audit/audit.h"
#include "server/connection/connection.h"
#include "server/entries/engine_hooks.h"
#include "server/forms/clear_completed.h"
#include "server/log/ringlog.h"
#include "server/model/authentry.h"
#include "server/rules/work_outstanding.h"
#include "server/store/odbc_entries.h"
#include "server/users/usage_counts.h"

namespace {

void ClearCompleteOnDelete(const char *reference) { ClearComplete(reference, 0); }

const StoreAuditHooks kStoreAuditHooks = {IsAuditingOn, AuditNewDocumentRecord,
                                          ClearCompleteOnDelete};

}  // namespace

void InstallAreaHooks(void) {
  // Every log line also goes into the ring log (log -> common).
  SetLogSlotWriter(AppendLogSlotLine);

  // Whether auditing is on, the record of a new document and of a deleted
  // entry (audit -> store).
  ODBCSetAuditHooks(&kStoreAuditHooks);
  // The records of a clearing of completed entries (audit -> forms).
  SetClearCompletedAudit(AuditClearCompleted);

  // What the route-state engine calls in areas it cannot include: each move
  // counted for the acting user (usage counters -> engine), each answer and
  // move audited (audit -> engine), and whether a recipient whose mail time
  // is "outstanding" has other work (auth file server client, rules ->
  // engine).
  EngineHooks engine;
  engine.incrementUserProcessCount = IncrementUserProcessCount;
  engine.auditStateChange = AuditStateChange;
  engine.workOutstanding = [](const AuthEntry *entry, int handle) {
    return WorkOutstanding(entry, static_cast<uint32_t>(handle));
  };
  SetEngineHooks(engine);
}
