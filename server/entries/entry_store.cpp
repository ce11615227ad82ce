/*
 * Keeps the AUTHGUID pair of an entry's reference and document identifier in step with the entry's
 * rows while auditing is on. AuditNewDocument stores the pair and only then audits the new
 * document. DeleteEntryRows removes the rows first, then audits the deletion while the pair still
 * exists, and only after that deletes the pair.
 */
#include "server/entries/entry_store.h"

#include <cstring>

#include "common/logline.h"
#include "server/audit/audit.h"
#include "server/model/authentry.h"
#include "server/store/odbc_entries.h"
#include "server/users/auth_user.h"

int AuditNewDocument(const AuthEntry *entry, const char *docGuid, const AuthUser *actingUser) {
  if (!IsAuditingOn() || entry == nullptr || docGuid == nullptr) return 0;
  WriteLogMessage(0, "AuditNewDocument:Trying to add guid pair for %s,%s", entry->reference,
                  docGuid);
  size_t length = std::strlen(docGuid);
  if (length > static_cast<size_t>(kDocGuidMax)) {
    // Stored cut it would no longer name the document.
    WriteLogMessage(0, "AuditNewDocument:Document GUID of %d characters is longer than %d",
                    static_cast<int>(length), kDocGuidMax);
    return -1;
  }
  if (ODBCInsertDocGuid(entry->reference, docGuid) < 0) return -1;
  return AuditNewDocumentRecord(entry, docGuid, actingUser);
}

int DeleteEntryRows(const char *table, const char *reference, const AuthUser *actingUser) {
  // A failed row delete returns before any audit, so the pair is still there for a later attempt.
  if (ODBCDeleteAuthEntry(table, reference) < 0) return -1;
  if (IsAuditingOn()) {
    // The record reads the pair, so it comes before the pair goes.
    ClearComplete(reference, 0, actingUser);
    if (ODBCDeleteDocGuid(reference) < 0) return -1;
  }
  return 0;
}
