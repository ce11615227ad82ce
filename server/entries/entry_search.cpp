/*
 * Overwrites the archive search fields of a current entry, leaving each field whose new value is
 * empty as it was, and reports failures as text in the caller's buffer.
 */
#include "server/entries/entry_search.h"

#include <cstddef>
#include <cstdio>

#include "common/fixedtext.h"
#include "server/model/authentry.h"
#include "server/store/odbc_entries.h"

int UpdateSearchData(const char *reference, const char *archTable, const char *archField,
                     const char *archValue, char *error, size_t errorSize) {
  int searchFailed = 0;
  AuthEntry entry;
  if (ODBCFindCurrentAuthEntry(reference, &entry, &searchFailed) == nullptr) {
    snprintf(
        error, errorSize,
        searchFailed
            ? "UpdateSearch:Cannot update user data of %s as the database could not be searched\n"
            : "UpdateSearch:Cannot update user data of %s as cannot find it in the database\n",
        reference);
    return -1;
  }
  // An empty value means keep, so a field can be changed here but never cleared.
  if (archTable[0] != '\0') PutFixedText(entry.archTable, sizeof entry.archTable, archTable);
  if (archField[0] != '\0') PutFixedText(entry.archField, sizeof entry.archField, archField);
  if (archValue[0] != '\0') PutFixedText(entry.archValue, sizeof entry.archValue, archValue);
  // Written straight to QUORV, with no history row and no stamp.
  if (ODBCUpdateAuthEntry("QUORV", &entry) != 0) {
    snprintf(error, errorSize, "UpdateSearchData:Unable to write updated entry to database");
    return -1;
  }
  return 0;
}
