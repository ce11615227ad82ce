#include "server/entries/entry_reads.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "server/model/authentry.h"
#include "server/model/compressed_entries.h"
#include "server/store/odbc_entries.h"
#include "server/users/entry_filter.h"

namespace {

int g_blockRows = kEntryReadBlock;

// Appends n packed bytes; false when the memory cannot be had. Grows by
// doubling (realloc), so that a long list is seldom copied.
bool Append(PackedEntries *list, const void *bytes, size_t n) {
  // A block the caller may see none of adds nothing, and the list may have
  // no memory yet.
  if (n == 0) return true;
  if (list->capacity - list->length < n) {
    size_t grown = list->capacity > 0 ? list->capacity : 64 * 1024;
    while (grown - list->length < n) grown *= 2;
    auto *bigger = static_cast<unsigned char *>(std::realloc(list->bytes, grown));
    if (bigger == nullptr) return false;
    list->bytes = bigger;
    list->capacity = grown;
  }
  std::memcpy(list->bytes + list->length, bytes, n);
  list->length += n;
  return true;
}

// Reads every row of the open cursor a block at a time; the rows the
// user may see (every row without a user) are packed onto the list.
bool ReadBlocks(EntryCursor *cursor, const uint32_t *uid, bool withOther, PackedEntries *list) {
  std::vector<AuthEntry> block(static_cast<size_t>(g_blockRows));
  for (;;) {
    int read = ODBCFetchEntries(cursor, block.data(), g_blockRows);
    if (read < 0) return false;
    if (read == 0) break;
    int kept = uid != nullptr ? FilterEntriesForUser(*uid, block.data(), read) : read;
    if (kept < 0) return false;
    if (!withOther)
      for (int i = 0; i < kept; i++) block[i].other[0] = '\0';
    int64_t packed = CompressAuthEntries(block.data(), kept);
    if (packed < 0 || !Append(list, block.data(), static_cast<size_t>(packed))) return false;
    list->count += kept;
  }
  return true;
}

bool Finish(EntryCursor *cursor, bool ok, PackedEntries *list) {
  ODBCCloseEntries(cursor);
  if (!ok) FreePackedEntries(list);
  return ok;
}

}  // namespace

void FreePackedEntries(PackedEntries *list) {
  std::free(list->bytes);
  *list = PackedEntries();
}

void SetEntryReadBlock(int rows) { g_blockRows = rows > 0 ? rows : kEntryReadBlock; }

bool ReadVisibleCurrentEntries(uint32_t uid, bool withOther, PackedEntries *list) {
  FreePackedEntries(list);
  EntryCursor cursor;
  if (!ODBCOpenCurrentAuths(&cursor)) return false;
  return Finish(&cursor, ReadBlocks(&cursor, &uid, withOther, list), list);
}

bool ReadHistoryRange(uint32_t from, uint32_t to, PackedEntries *list) {
  FreePackedEntries(list);
  EntryCursor cursor;
  if (!ODBCOpenAuthHistoryRange(&cursor, from, to)) return false;
  return Finish(&cursor, ReadBlocks(&cursor, nullptr, true, list), list);
}

AuthEntry *ReadEntryHistory(const char *reference, int32_t *count) {
  return ODBCGetAuthHistory(reference, count);
}
