// Reader of quorv.ini-style files.
//
// Lines end at a line feed (a CR before it is dropped) and are read up to
// 2047 characters; the rest of a longer line is read as the next line.
// Blanks and tabs around a line are ignored; empty lines and lines that
// begin with ";" are comments. "[name]" starts a section; "key=value" is a
// key line (blanks next to "=" belong to key or value; one pair of enclosing
// double quotes is removed from the value); other lines are ignored.
// Section and key names compare without regard to case. A lookup scans from
// the start for the first section of that name, then its lines up to the
// next section header; the first matching key wins.
#pragma once

#include <cstdio>

constexpr int kIniLineMax = 2047;

// 1 when the section exists.
int IniSectionExists(FILE *file, const char *section);
// A malloc'd copy of the value (the caller frees it), or nullptr when the
// key is absent.
char *GetIniString(FILE *file, const char *section, const char *key);
// The value read with atoi; defaultValue when the key is absent or its
// value is empty.
int GetIniInt(FILE *file, const char *section, const char *key, int defaultValue);
// The value read with atoi, so a present but empty value gives 0;
// defaultValue only when the key is absent.
int GetIniAtoi(FILE *file, const char *section, const char *key, int defaultValue);
// A password-type value: "PLAIN:<text>" gives the text, "B64:<base64>"
// its decoding, anything else the value as it stands. nullptr when the key
// is absent, or on a decoding failure, which also sets *error to 1.
char *GetPasswordValue(FILE *file, const char *section, const char *key, int *error);
