// Reader of quorv.ini-style files.
//
// Lines end at a line feed (a CR before it is dropped) and hold up to 2047
// characters; a longer line is skipped whole.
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
// Numeric keys. A value is a whole number of 0 or more, blanks around it
// allowed; anything else (a word, trailing characters, a negative number,
// one beyond INT_MAX) keeps defaultValue and logs one line naming the key.
//
// defaultValue also when the key is absent or its value is empty.
int GetIniInt(FILE *file, const char *section, const char *key, int defaultValue);
// defaultValue when the key is absent; a present but empty value gives 0.
int GetIniAtoi(FILE *file, const char *section, const char *key, int defaultValue);
// 0 and *value when text is such a number; -1 (value untouched) otherwise.
int ParseIniNumber(const char *text, int *value);
// A password-type value: "PLAIN:<text>" gives the text, "B64:<base64>"
// its decoding, anything else the value as it stands. nullptr when the key
// is absent, or on a decoding failure, which also sets *error to 1.
char *GetPasswordValue(FILE *file, const char *section, const char *key, int *error);
