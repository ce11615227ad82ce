// Changing an entry's comment (8023) or its other data (8035).
#pragma once

#include <cstdint>

#include "server/model/authentry.h"

// The log lines of one text change; each names its handler.
struct EntryTextLog {
  const char *handler;
  const char *notFound;      // %s: the reference
  const char *searchFailed;  // %s: the reference
};

enum EntryTextResult : int {
  kEntryTextChanged = 0,
  kEntryTextNoEntry = -3,     // no such entry, or the search failed (logged)
  kEntryTextNotWritten = -4,  // the entry could not be written (logged)
};

// Puts text into the comment (EntryActionChangeComment) or the other data
// (EntryActionChangeOther) of the current entry of reference, stamps it,
// signs it for uid and writes it with its history row.
int ChangeEntryText(const char *reference, const char *text, EntryAction action,
                    const EntryTextLog &log, uint32_t uid);
