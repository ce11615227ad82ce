#include "server/front/wiring.h"

#include "common/logline.h"
#include "server/audit/audit.h"
#include "server/log/ringlog.h"
#include "server/store/odbc_entries.h"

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
}
