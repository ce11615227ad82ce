// The forms-engine jobs about one entry: the completed form at the
// finishing states, the record of a deleted entry, and the routes a client
// may offer for an entry.
#pragma once

#include "server/model/authentry.h"
#include "server/users/auth_user.h"

// The form of an entry that reached 1024 (authok) or 2048 (authfail), with
// the entry's whole history as its spool. 0, also when the job's
// definition file does not exist (nothing done); -1 no forms engine, no
// entry, or another state; -4 spool not created; the history spool's code
// less 10; -5 engine run failed.
int RunCompletedAuthForm(const AuthEntry *entry);

// Deletes the entry from the current entries and, when that worked, its
// grid files and history rows; then records the outcome in the delete
// spool (its STATUS line, DELETED_BY the name of deletingUser, whom the
// deletion's audit names) and runs authdelete.def when it exists. 0 when
// the entry is gone from both tables (also when it was in neither); else
// the failed deletion's code: the entry stays whole when the current row
// could not be deleted, and only its history rows stay when they could not.
// The job's own failures are logged and do not change the result.
int DeleteAuthEntry(const char *reference, const AuthUser *deletingUser);

// The routes a client may offer for an entry, as the engine's tag file
// says: a new text (free()), the empty text for an empty tag file, or
// nullptr. definition is the caller's definition file.
char *RunAllowedRoutesForm(const char *definition, const AuthEntry *entry);
