#include "common/dates.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/strings.h"
#include "common/text_tests.h"

namespace {

bool CopyPart(char *dest, const char *start, size_t length, size_t limit) {
  if (length > limit) return false;
  memcpy(dest, start, length);
  dest[length] = '\0';
  return true;
}

// Splits and converts the text into result (cleared first); false when the
// text is not in one of the two forms or a part is not a number.
bool ParseDateParts(const char *text, struct tm *result) {
  char work[128];
  SafeStringCopy(work, text, sizeof work);
  memset(result, 0, sizeof *result);

  char day[8], month[8], year[8];
  const char *first = strchr(work, '/');
  if (first != nullptr) {
    const char *second = strchr(first + 1, '/');
    if (second == nullptr || strchr(second + 1, '/') != nullptr) return false;
    if (!CopyPart(day, work, static_cast<size_t>(first - work), 2) ||
        !CopyPart(month, first + 1, static_cast<size_t>(second - first - 1), 2) ||
        !CopyPart(year, second + 1, strlen(second + 1), 4))
      return false;
  } else {
    size_t length = strlen(work);
    if ((length != 6 && length != 8) || !isdigit(static_cast<unsigned char>(work[2]))) return false;
    CopyPart(day, work, 2, 2);
    CopyPart(month, work + 2, 2, 2);
    CopyPart(year, work + 4, length - 4, 4);
  }
  if (!IsNumberString(day) || !IsNumberString(month) || !IsNumberString(year)) return false;

  long fullYear = strtol(year, nullptr, 10);
  if (fullYear < 70)
    fullYear += 2000;
  else if (fullYear < 100)
    fullYear += 1900;
  result->tm_mday = static_cast<int>(strtol(day, nullptr, 10));
  result->tm_mon = static_cast<int>(strtol(month, nullptr, 10)) - 1;
  result->tm_year = static_cast<int>(fullYear - 1900);
  return true;
}

}  // namespace

int64_t SecondsSince1970Local(const struct tm *date) {
  struct tm copy = *date;
  struct tm epoch = {};
  epoch.tm_mday = 1;
  epoch.tm_year = 70;
  epoch.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&copy)) - static_cast<int64_t>(mktime(&epoch));
}

int AddSecondsToTime(struct tm *date, int64_t seconds) {
  time_t time = mktime(date);
  if (time == static_cast<time_t>(-1)) return 0;
  time_t moved = static_cast<time_t>(time + seconds);
  struct tm result;
  if (localtime_r(&moved, &result) == nullptr) return 0;
  *date = result;
  return 1;
}

struct tm *ParseDate(const char *text) {
  static struct tm result;
  if (text == nullptr) return nullptr;
  if (!ParseDateParts(text, &result)) return nullptr;
  // A month before January (month "00") cannot be a calendar day and would
  // index before the month table in the conversion.
  if (result.tm_mon < 0) return nullptr;
  const int day = result.tm_mday, month = result.tm_mon, year = result.tm_year;
  if (MakeUTCTime(&result) == 0xFFFFFFFFu) return nullptr;
  // The conversion refilled the fields from the time: a day that does not
  // exist has moved.
  if (result.tm_mday != day || result.tm_mon != month || result.tm_year != year) return nullptr;
  return &result;
}

struct tm *ParseDateUnchecked(const char *text) {
  static struct tm result;
  if (text == nullptr) return nullptr;
  return ParseDateParts(text, &result) ? &result : nullptr;
}
