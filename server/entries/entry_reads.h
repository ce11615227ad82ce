// The lists of entries a request reads: the current entries a caller may
// see (8001, 8038, 8064) and the history rows of a time range (8010).
#pragma once

#include <cstdint>

struct AuthEntry;

// The current entries the user may see, in the order the table gives
// them: a malloc'd array (free()) with *count set, or nullptr when they
// could not be read or the user is not known (already reported).
AuthEntry *ReadVisibleCurrentEntries(uint32_t uid, int *count);

// The history rows with from <= entryTime <= to, in the order the table
// gives them: as above; no rows may give nullptr with *count 0.
AuthEntry *ReadHistoryRange(uint32_t from, uint32_t to, int *count);
