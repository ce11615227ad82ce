// Changing an entry's user data (8022, 8036, 8047 with grid data, and 8052
// with a response): the validation by the forms engine, then the write of
// the entry with its history rows and its grid.
#pragma once

#include <cstddef>
#include <cstdint>

struct AuthEntry;

// The user data a client sent for an entry.
struct UserDataChange {
  const char *handler;  // names the request in the log lines
  const char *text;     // the user-data text, length bytes and a NUL
  size_t length;
  char **grid;  // the caller's malloc'd grid text, or nullptr without one;
                // the validation may replace the text
  int mode;     // ValidateUserData's mode bits
};

enum UserDataStoreResult : int {
  kUserDataStored = 0,
  kUserDataNotWritten = -4,  // the entry (or a history row) could not be written
  kUserDataGridFailed = -5,  // the grid could not be stored (also an empty one)
};

// Reads the current entry of reference into *into: into, or nullptr after
// logging that the user data of the reference cannot be updated.
AuthEntry *FindEntryForUserData(const char *handler, const char *reference, AuthEntry *into);

// The forms engine's validation of the change on the entry (see
// ValidateUserData), its spool naming actionedBy (the request's logon
// name): its code; message (kFormsMessageSize bytes) gets the reason,
// response (responseSize bytes, or nullptr) the RESPONSE lines.
int ValidateEntryUserData(AuthEntry *entry, const UserDataChange &change, const char *actionedBy,
                          char *message, char *response, size_t responseSize);

// After a validation that passed: clears the pending bit when asked,
// stamps and signs the entry ("Change user data") and writes it with its
// history row; with a grid, first a "Change grid" history row and the grid
// file. All of it or nothing. The failure is logged with the handler's name.
int StoreValidatedUserData(AuthEntry *entry, uint32_t uid, bool clearPending, const char *grid,
                           const char *handler);

// The validation into *validation, and only when it gave 0 the write, with
// the pending bit cleared when the change carries other data: the write's
// result; kUserDataStored when nothing was written.
int UpdateEntryUserData(AuthEntry *entry, const UserDataChange &change, uint32_t uid,
                        const char *actionedBy, char *message, int *validation);
