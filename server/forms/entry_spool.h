// The entry spool: an entry as lines of a key, a colon and a value (each
// ending in a line feed), then a form feed and the other data. The mail,
// action, delete, validation and history spools are built on it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "server/model/authentry.h"

// The entry time in local time, "%d/%m/%Y %H:%M:%S"; the empty text for 0.
std::string FormatEntryTime(uint32_t time);

// Writes the entry spool. With allowNoEmail 0 the recipient of the entry's
// state must have an e-mail address, else nothing is written and -2 comes
// back; with 1 an entry without one is written without the recipient
// lines. A group recipient's lines are its member's (nullptr: none).
// actionedBy is the logon name of the user whose request the job runs for,
// the ActionedBy line (nullptr or empty: no such line).
// 0; -1 stream or entry missing; -3 the write failed.
int WriteEntrySpool(FILE *stream, const AuthEntry *entry, int allowNoEmail, const char *member,
                    const char *actionedBy);

// Every history row of a reference (at most 1024, oldest first) as an
// entry spool followed by a form feed, each naming actionedBy. 0 also for
// no reference or no rows; -1 the history cannot be read; -2 a row cannot
// be written.
int WriteHistorySpool(const char *reference, FILE *stream, const char *actionedBy);
