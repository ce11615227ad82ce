// Deleting one entry (message 8014): its rows, its grid files and the
// record of the deletion.
#pragma once

struct AuthUser;

// Deletes the entry from the current entries and, when that worked, its
// grid files and history rows; then records the outcome in the delete
// spool (its STATUS line) and runs authdelete.def when it exists. 0 when
// the entry is gone from both tables (also when it was in neither); else
// the failed deletion's code: the entry stays whole when the current row
// could not be deleted, and only its history rows stay when they could not.
// The job's own failures are logged and do not change the result. Audits
// name the deleting user; the spool's entry names actionedBy (the
// request's logon name).
int DeleteAuthEntry(const char *reference, const AuthUser *deletingUser, const char *actionedBy);
