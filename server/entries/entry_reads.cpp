#include "server/entries/entry_reads.h"

#include <cstdlib>

#include "server/model/authentry.h"
#include "server/store/odbc_entries.h"
#include "server/users/entry_filter.h"

AuthEntry *ReadVisibleCurrentEntries(uint32_t uid, int *count) {
  *count = -1;
  int read = -1;
  AuthEntry *entries = ODBCGetCurrentAuths(&read);
  if (entries == nullptr) return nullptr;
  int kept = FilterEntriesForUser(uid, entries, read);
  if (kept < 0) {
    std::free(entries);
    return nullptr;
  }
  *count = kept;
  return entries;
}

AuthEntry *ReadHistoryRange(uint32_t from, uint32_t to, int *count) {
  return ODBCGetAuthHistoryRange(from, to, count);
}
