/*
 * Parses the date and time texts of condition operands into UTC seconds. Text bounds every
 * character read, and Digits reads fixed runs of digits. ParseConditionDate chooses the date form
 * by the character at position 2, then reads an optional time, widens two-digit years and passes
 * the result to ClampTmDate and MakeUTCTime.
 */
#include "server/rules/condition_date.h"

#include <cstddef>
#include <cstring>
#include <ctime>

#include "common/strings.h"

namespace {

// Characters are read through the text's length: past its end there is
// only NUL, so a short text fails a digit test instead of being overread.
struct Text {
  const char *p;
  size_t length;
  // Past the length it gives NUL, which no digit test accepts.
  char At(size_t i) const { return i < length ? p[i] : '\0'; }
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// -1 at the first non-digit, which no run of digits can produce; "0x" gives -1.
int Digits(const Text &t, size_t at, size_t count) {
  int value = 0;
  for (size_t i = 0; i < count; ++i) {
    char c = t.At(at + i);
    if (!IsDigit(c)) return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

Text SkipBlanks(const char *p) {
  while (*p == ' ' || *p == '\t') ++p;
  return Text{p, std::strlen(p)};
}

}  // namespace

int64_t ParseConditionDate(const char *text) {
  // The shortest form, such as 12:30, has five characters. The length is taken before blanks are
  // skipped, so leading blanks count toward it.
  if (text == nullptr || std::strlen(text) < 5) return -1;
  Text t = SkipBlanks(text);
  int day = 0, month = 0, year = 0;
  // A colon at position 2 means the text begins with the time; day, month and year stay 0 and are
  // left to ClampTmDate.
  if (t.At(2) != ':') {
    size_t used;
    char separator = t.At(2);
    if (separator == '/' || separator == '.' || separator == '-') {
      day = Digits(t, 0, 2);
      month = Digits(t, 3, 2);
      // A digit at position 8 marks a four-digit year: "01/02/2024" has '2' there, while
      // "01/02/24" ends at position 8.
      bool fullYear = IsDigit(t.At(8));
      year = Digits(t, 6, fullYear ? 4 : 2);
      used = fullYear ? 10 : 8;
    } else {
      day = Digits(t, 0, 2);
      month = Digits(t, 2, 2);
      // Same test for the compact form: "01022024" has '2' at position 6, while "010224" ends
      // there.
      bool fullYear = IsDigit(t.At(6));
      year = Digits(t, 4, fullYear ? 4 : 2);
      used = fullYear ? 8 : 6;
    }
    // The day is checked only against 31 here; a day past its month's end is left to ClampTmDate.
    if (day < 1 || day > 31 || month < 1 || month > 12 || year < 0) return -1;
    // The year's last digit was read, so the date part lies within the text.
    t = SkipBlanks(t.p + used);
  }
  int hour = 0, minute = 0, second = 0;
  if (t.length > 0) {
    // Whatever follows the date must begin with hh:mm, so "01/02/24 9:30" fails because position 2
    // is not a colon.
    if (t.length < 5 || t.At(2) != ':') return -1;
    hour = Digits(t, 0, 2);
    minute = Digits(t, 3, 2);
    // Seconds are read only when a colon follows the minutes; anything beyond is ignored.
    if (t.length >= 7 && t.At(5) == ':') second = Digits(t, 6, 2);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return -1;
  }
  // Two-digit years widen: 24 becomes 2024 and 85 becomes 1985. Four-digit years are 100 or more
  // and pass unchanged.
  if (year < 70)
    year += 2000;
  else if (year < 100)
    year += 1900;
  struct tm date;
  std::memset(&date, 0, sizeof date);
  date.tm_mday = day;
  date.tm_mon = month - 1;
  date.tm_year = year - 1900;
  date.tm_hour = hour;
  date.tm_min = minute;
  date.tm_sec = second;
  ClampTmDate(&date);
  return static_cast<int64_t>(MakeUTCTime(&date));
}

int IsDate(const char *text) { return ParseConditionDate(text) != -1; }
