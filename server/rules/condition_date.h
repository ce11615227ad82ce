// Dates and times in condition texts: "dd/mm/yy[yy]" (also with "." or
// "-"), the compact "ddmmyy[yy]", or no date at all, then optionally
// "hh:mm[:ss]"; blanks and tabs before each part are skipped and anything
// after the time is ignored.
#pragma once

#include <cstdint>

// Seconds since 1970 as UTC, in 32 bits as every stored time (0 to
// 4294967295), or -1 when the text is not such a date. Years below 70 are
// 2000 onwards, 70 to 99 the 1900s; a day beyond its month's end is
// clamped to the last day; a text with only a time is on 1 January 2000.
int64_t ParseConditionDate(const char *text);
// Whether ParseConditionDate gives other than -1.
int IsDate(const char *text);
