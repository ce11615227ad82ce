// Changing one field of an entry and writing it with its history row, as
// the SET COMMENT and SET USERn actions do; and who signs an entry.
#pragma once

#include <cstdint>

struct AuthEntry;

// Copies the text into user n (1..8), sets the action "Change user data"
// and writes the entry (stamped, with a history row). 0; -1 no entry, no
// text or n outside 1 to 8; -2 a text of 256 characters or more (logged,
// the field unchanged); a failed write's result - 10.
int SetEntryUserData(AuthEntry *entry, int n, const char *text);
// The same for the comment, with the action "Change comment".
int SetEntryComment(AuthEntry *entry, const char *text);

// The entry's username becomes the name of the user of uid, or the empty
// text when no such user is loaded (one removed at the login server).
void SignEntryByUid(AuthEntry *entry, uint32_t uid);
