/*
 * Deletes an entry's current row, then its grid files and history rows, and always runs the delete
 * form with a status line telling how far the deletion got.
 */
#include "server/entries/entry_delete.h"

#include <cstdio>

#include "server/entries/entry_store.h"
#include "server/forms/entry_jobs.h"
#include "server/forms/grid_files.h"
#include "server/model/authentry.h"
#include "server/store/odbc_entries.h"
#include "server/users/auth_user.h"

namespace {

// The current table is cleared first; the history is touched only once that worked.
constexpr const char *kCurrentTable = "QUORV";
constexpr const char *kHistoryTable = "AUTHHIST";

}  // namespace

int DeleteAuthEntry(const char *reference, const AuthUser *deletingUser, const char *actionedBy) {
  AuthEntry deleted = {};
  // Read before deleting so that the form can describe the entry; with a null reference or no row,
  // found stays nullptr.
  const AuthEntry *found =
      reference != nullptr ? ODBCFindCurrentAuthEntry(reference, &deleted) : nullptr;

  char status[128];
  int outcome = DeleteEntryRows(kCurrentTable, reference, deletingUser);
  if (outcome < 0) {
    snprintf(status, sizeof status, "Failed deletion in current auths with %d", outcome);
  } else {
    DeleteEntryFiles(reference);
    outcome = DeleteEntryRows(kHistoryTable, reference, deletingUser);
    if (outcome < 0)
      snprintf(status, sizeof status, "Deleted from current, but failed in history with %d",
               outcome);
    else
      snprintf(status, sizeof status, "Deleted reference from both current and history");
  }
  RunDeleteForm(found, reference, status, deletingUser, actionedBy);
  return outcome;
}
