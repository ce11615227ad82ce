/*
 * A thin wrapper over ODBCFindCurrentAuthEntry for handlers, with searchFailed optional.
 */
#include "server/entries/entry_find.h"

#include "server/model/authentry.h"
#include "server/store/odbc_entries.h"

AuthEntry *FindCurrentEntry(const char *reference, AuthEntry *into, int *searchFailed) {
  return ODBCFindCurrentAuthEntry(reference, into, searchFailed);
}
