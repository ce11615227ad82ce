// The validation job: the forms engine checks, and may rewrite, the user
// data that a client sends for an entry, answering in a tag file (see
// tag_file.h) and, for a grid, in a grid file beside it.
#pragma once

#include <cstddef>

#include "server/model/authentry.h"

// Puts the client's user-data text (length bytes, see user_data_text.h)
// into the entry and runs the validation, the spool naming actionedBy
// (entry_spool.h). message (kFormsMessageSize bytes,
// or nullptr) gets the reason or the error; grid (or nullptr) points at the
// caller's grid text (a malloc buffer), which the engine's grid file
// replaces (the buffer may be reallocated); response (responseSize bytes,
// or nullptr) gets the RESPONSE lines.
// 0 valid (also when no validation is set up: no forms engine or no
// validatedata.def); 2 valid with the second verdict; -1 entry or text
// missing; -2 engine run failed; -3 no tag file; -5 grid file not read
// back; -9 old answer files not removable, or no VALID 1 or 2 in the tag
// file; the validation spool's code less 10.
int ValidateUserData(AuthEntry *entry, const char *actionedBy, const char *text, size_t length,
                     char *message, int mode, char **grid, char *response, size_t responseSize);

// Replaces the grid text by the file the engine wrote: 0 (also when there
// is no such file); -1 when it cannot be read or is empty (logged).
int ReadGridFileBack(const char *path, char **grid);

// The grid combo look-up, its spool naming actionedBy: a new buffer
// (free()) holding the whole tag file and a NUL, or nullptr. message
// (kFormsMessageSize bytes) gets "OK" or the reason.
char *UDGridComboLookup(AuthEntry *entry, const char *actionedBy, const char *text, size_t length,
                        char *message, int mode, const char *grid);
