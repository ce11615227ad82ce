#include "server/front/wiring.h"

#include "common/logline.h"
#include "server/audit/audit.h"
#include "server/forms/clear_completed.h"
#include "server/log/ringlog.h"
#include "server/store/odbc_entries.h"

namespace {

void ClearCompleteOnDelete(const char *reference, const AuthUser *actor) {
  ClearComplete(reference, 0, actor);
}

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
}
