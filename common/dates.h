// Date parsing and local-time arithmetic over struct tm, for the export
// tool and the rules' date conditions.
#pragma once

#include <cstdint>
#include <ctime>

// mktime of the date minus mktime of 1 January 1970 00:00:00 local time: the
// local date and time counted as seconds since 1970 as if it were UTC.
int64_t SecondsSince1970Local(const struct tm *date);

// Replaces the date by localtime of its time plus seconds: 1, or 0 when
// mktime fails (the date is then left normalised by mktime or unchanged).
int AddSecondsToTime(struct tm *date, int64_t seconds);

// Parses "d/m/y" (at most 2, 2 and 4 characters) or "ddmmyy"/"ddmmyyyy"; a
// two-digit year below 70 is 20xx, else 19xx. Returns a static struct tm
// holding a real calendar day (00:00:00 UTC), or NULL. The result is valid
// until the next call.
struct tm *ParseDate(const char *text);

// The same parse into a second static struct tm, without the calendar test:
// day, month - 1 and years since 1900 as they were read.
struct tm *ParseDateUnchecked(const char *text);
