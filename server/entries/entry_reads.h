// The lists of entries a request reads: the current entries a caller may
// see (8001, 8038, 8064), the history rows of a time range (8010) and the
// history of one reference (8008).
//
// The rows are read a block at a time, filtered as they come and kept
// packed (model/compressed_entries.h), so that a list costs the packed size
// of what it keeps plus one block, however long the table is.
#pragma once

#include <cstddef>
#include <cstdint>

// Packed records one after another, in the order the table gave them.
struct PackedEntries {
  unsigned char *bytes = nullptr;  // malloc'd; FreePackedEntries
  size_t length = 0;
  size_t capacity = 0;
  int count = 0;
};
void FreePackedEntries(PackedEntries *list);

// Rows read per block: kEntryReadBlock unless set (tests); 0 or less
// restores it.
constexpr int kEntryReadBlock = 1000;
void SetEntryReadBlock(int rows);

// The current entries the user may see; without withOther their other
// data are left out (emptied). true, or false when they could not be read
// or the user is not known (already reported; *list then empty).
bool ReadVisibleCurrentEntries(uint32_t uid, bool withOther, PackedEntries *list);

// The history rows with from <= entryTime <= to: as above.
bool ReadHistoryRange(uint32_t from, uint32_t to, PackedEntries *list);

struct AuthEntry;

// The history of one reference, oldest first, at most *count rows: a new
// array (free()) with the number of rows in *count, nullptr and 0 for
// none, -1 in *count when it could not be read. A history is short, so it
// is read whole.
AuthEntry *ReadEntryHistory(const char *reference, int32_t *count);
