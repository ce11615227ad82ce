/*
 * Three checks on a text's form: white space only, a short integer with an optional minus, and a
 * number that strtod takes whole; only the integer check changes the text, by trimming it in
 * place.
 */
#include "common/text_tests.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "common/strings.h"

int IsBlankString(const char *text) {
  if (text == nullptr) return -1;
  for (const char *p = text; *p != '\0'; ++p) {
    if (!isspace(static_cast<unsigned char>(*p))) return 0;
  }
  return 1;
}

int IsIntegerString(char *text) {
  if (text == nullptr || text[0] == '\0') return 0;
  char *start = TrimBlanks(text);
  if (start != text) memmove(text, start, strlen(start) + 1);
  if (text[0] == '\0') return 0;
  const char *p = text[0] == '-' ? text + 1 : text;
  size_t digits = 0;
  for (; *p != '\0'; ++p, ++digits) {
    // digits counts the characters already read, so the eleventh digit meets digits == 10:
    // "12345678901" gives 0, while "-1234567890" gives 1.
    if (*p < '0' || *p > '9' || digits == 10) return 0;
  }
  return 1;
}

int IsNumberString(const char *text) {
  if (text == nullptr) return 0;
  char *end = nullptr;
  strtod(text, &end);
  // strtod skips leading white space itself, so "  1.5" gives 1, but in "1.5 " end stops at the
  // blank and the result is 0.
  return *end == '\0' ? 1 : 0;
}
