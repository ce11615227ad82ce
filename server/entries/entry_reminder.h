// Reminding the recipient of an entry's current state (8004).
#pragma once

#include <cstdint>

// Signs the current entry of that reference by uid, mails the reminder
// (naming actionedBy, the request's logon name) and writes the entry with
// its reminder count one higher (action "Reminder", no stamp, no history
// row). Each failure is logged. 0; -2 not found or the search failed; -3
// the mail failed (nothing written); -4 the write failed.
int SendEntryReminder(const char *reference, uint32_t uid, const char *actionedBy);
