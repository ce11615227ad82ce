/*
 * Writes grid data only for a reference that has a current entry, and logs why when the lookup
 * fails.
 */
#include "server/entries/entry_grid.h"

#include "common/logline.h"
#include "server/forms/grid_files.h"
#include "server/model/authentry.h"
#include "server/store/odbc_entries.h"

bool StoreEntryGrid(const char *reference, const char *grid, int length, const char *handler,
                    int *stored) {
  int searchFailed = 0;
  AuthEntry entry;
  if (ODBCFindCurrentAuthEntry(reference, &entry, &searchFailed) == nullptr) {
    // The two log lines tell a database that could not be searched apart from an entry that does
    // not exist.
    WriteLogMessage(0,
                    searchFailed ? "%s:Cannot store grid data of %s as the database could not be "
                                   "searched\n"
                                 : "%s:Cannot store grid data of %s as cannot find it in the "
                                   "database\n",
                    handler, reference);
    return false;
  }
  *stored = PutGridData(reference, grid, length);
  return true;
}
