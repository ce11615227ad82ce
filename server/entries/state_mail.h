// Mail to the recipient of a state: at a move (single recipients by their
// mail time, every known member of a group by its own) and as a reminder.
#pragma once

#include <cstdint>

struct AuthEntry;

// Mails the recipient of newState on the entry's route about the entry, as
// a move to newState needs. A user or address is mailed unless its mail
// time is daily or never, or outstanding while it has other work (or
// nobody can say). The entry's stateNumber is newState for the mail; after
// a failed mail it is as it was. A group mails each member that is a known
// user by the member's mail time; a member's failed mail is logged and
// does not fail the move. failText is logged on a failure. Each mail names
// actionedBy (entry_spool.h).
// 0; -1 no entry; -22 the single recipient's mail failed; -27 no such
// group.
int SendGroupMailIfNeeded(AuthEntry *entry, int32_t newState, const char *failText,
                          const char *actionedBy);

// The reminder about the entry to the recipient of its current state
// (every known member of a group), whatever their mail time, naming
// actionedBy. 0, -1 no entry, -27 no such group, or the single recipient's
// mail result.
int SendReminderMail(AuthEntry *entry, const char *actionedBy);
