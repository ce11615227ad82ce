#include "server/entries/entry_add.h"

#include <cstring>
#include <string>

#include "common/fixedtext.h"
#include "common/logline.h"
#include "server/entries/engine_results.h"
#include "server/entries/entry_fields.h"
#include "server/entries/entry_state.h"
#include "server/entries/entry_store.h"
#include "server/entries/entry_work.h"
#include "server/entries/state_mail.h"
#include "server/forms/grid_files.h"
#include "server/model/authentry.h"
#include "server/model/route_list.h"
#include "server/model/route_states.h"
#include "server/rules/rules_options.h"
#include "server/store/odbc_connection.h"
#include "server/store/odbc_entries.h"
#include "server/users/auth_user.h"
#include "server/users/users.h"

namespace {

// Only an administrator may add an entry in another user's name, the one
// in the image (none: their own).
void SignNewEntry(AuthEntry *entry, uint32_t uid) {
  if (entry->username[0] != '\0' && IsAdministrator(uid) != 0) return;
  SignEntryByUid(entry, uid);
}

// A client may send 1024 or 2048, which every route name passes, yet the
// entry starts at state 1 of its route: that route must exist, or nobody
// could ever answer the entry.
bool AcceptNewEntryRoute(AuthEntry *entry) {
  const std::string &defaultRoute = GetRulesOptions().defaultRoute;
  if (FindRoute(entry->routeName) == nullptr && !defaultRoute.empty()) {
    PutFixedText(entry->routeName, sizeof entry->routeName, defaultRoute.c_str());
    entry->routeVersion = 1;
  }
  bool known = IsKnownRouteState(entry) != 0;
  if (known && (entry->stateNumber == CompletedOkState || entry->stateNumber == CompletedFailState))
    known = FindRoute(entry->routeName) != nullptr;
  if (!known)
    WriteLogMessage(0, "IPAddEntry:Unknown route %s or state %d, entry not added", entry->routeName,
                    static_cast<int>(entry->stateNumber));
  return known;
}

// The entry with its unique reference, its first history row and its grid,
// all or nothing; then its document identifier. 0, or -1.
int StoreNewEntry(AuthEntry *entry, const char *docGuid, const unsigned char *grid,
                  uint32_t gridSize, const char *handler, const AuthUser *actor) {
  char clientReference[sizeof entry->reference];
  memcpy(clientReference, entry->reference, sizeof clientReference);
  if (ODBCBeginTransaction() < 0) {
    ODBCReportCurrentError();
    return -1;
  }
  // The GUID pair is stored after the commit: its failure is ignored and
  // must not take the entry with it.
  int r = ODBCAddNewAuthEntry(entry);
  if (r == 0) r = ODBCAddAuthHistory(entry);
  bool gridWritten = false;
  if (r == 0 && grid != nullptr) {
    r = PutGridData(entry->reference, reinterpret_cast<const char *>(grid),
                    static_cast<int>(gridSize));
    if (r < 0)
      WriteLogMessage(0, "%s:Unable to store grid data of %s (%d), entry not added", handler,
                      entry->reference, r);
    gridWritten = r == 0;
  }
  if (r < 0) {
    ODBCEndTransaction(0);
    return -1;
  }
  int end = ODBCEndTransaction(1);
  if (end != 0) ODBCReportCurrentError();
  if (end == -1) {
    if (gridWritten) DeleteEntryFiles(entry->reference);
    return -1;
  }
  AuditNewDocument(entry, docGuid, actor);
  if (strcmp(clientReference, entry->reference) != 0)
    WriteLogMessage(0, "IPAddEntry:%s is already in database, adding as >>%s\n", clientReference,
                    entry->reference);
  return 0;
}

}  // namespace

int AddNewEntry(AuthEntry *entry, const char *docGuid, const unsigned char *grid, uint32_t gridSize,
                const char *handler, uint32_t uid, const AuthUser *actor) {
  SignNewEntry(entry, uid);
  if (!AcceptNewEntryRoute(entry)) return -1;
  return StoreNewEntry(entry, docGuid, grid, gridSize, handler, actor);
}

void FollowNewEntry(AuthEntry *entry, uint32_t uid, const AuthUser *actor, const char *actionedBy,
                    const char *failText) {
  if (IsAutoAcceptState(entry)) {
    char reference[sizeof entry->reference];
    memcpy(reference, entry->reference, sizeof reference);
    EntryWork work;
    work.auditUser = actor;
    work.actionedBy = actionedBy;
    SetEntryState(&work, reference, nullptr, uid, EntryResponseAccept, 0);
  } else {
    SendGroupMailIfNeeded(entry, entry->stateNumber, failText, actionedBy);
  }
}
