// Name rules and the one case-insensitive compare of the library (ASCII
// letters only, whatever the calling program's locale).
#pragma once

int CompareNoCase(const char *a, const char *b);
// Non-empty, below 32 characters, first byte 0x30 or above, none of
// " # + , ; < >, at most one backslash.
bool IsValidUserName(const char *name);
// A letter, then letters, digits, "-", "." or "_"; below 32 characters.
bool IsValidObjectName(const char *name);
