// Expected times were computed with Python's calendar.timegm.
#include "common/dates.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "common/strings.h"

namespace {

// Builds a struct tm with every other field zero. The year is passed as tm_year, so 124 means
// 2024, and small values test the two-digit rule.
struct tm Date(int year, int mon, int mday, int hour = 0, int min = 0, int sec = 0) {
  struct tm t;
  memset(&t, 0, sizeof t);
  t.tm_year = year;
  t.tm_mon = mon;
  t.tm_mday = mday;
  t.tm_hour = hour;
  t.tm_min = min;
  t.tm_sec = sec;
  return t;
}

// ClampDayOfMonth takes a month from 1 to 12 and a full year, and forces the day into the range
// from 1 to that month's length. 1900 is not a leap year, while 2000 and 2024 are. Days at or
// below 0 become 1.
TEST(ClampDayOfMonth, Cases) {
  struct {
    int day, month, year, out;
  } cases[] = {
      {31, 4, 2021, 30}, {29, 2, 1900, 28}, {29, 2, 2000, 29}, {0, 5, 2021, 1},
      {30, 2, 2024, 29}, {-7, 1, 2021, 1},  {15, 6, 2021, 15}, {31, 12, 2021, 31},
  };
  for (auto &c : cases)
    EXPECT_EQ(ClampDayOfMonth(c.day, c.month, c.year), c.out)
        << c.day << "/" << c.month << "/" << c.year;
}

TEST(ClampTmDate, ClampsMonthThenDay) {
  // Month 14 becomes 11 and month -3 becomes 0 before the day is checked, so day 31 stays valid
  // for December and January.
  struct tm t = Date(121, 14, 31);
  ClampTmDate(&t);
  EXPECT_EQ(t.tm_mon, 11);
  EXPECT_EQ(t.tm_mday, 31);
  t = Date(121, -3, 31);
  ClampTmDate(&t);
  EXPECT_EQ(t.tm_mon, 0);
  EXPECT_EQ(t.tm_mday, 31);
  // tm_year 123 is 2023, not a leap year, so day 30 of February becomes 28.
  t = Date(123, 1, 30);
  ClampTmDate(&t);
  EXPECT_EQ(t.tm_mday, 28);
  // A null record must not crash.
  ClampTmDate(nullptr);
}

// MakeUTCTime returns seconds since 1970 as 32 bits. A tm_year below 70 is taken as 2000 plus it,
// and any other as 1900 plus it, so 24 and 124 give the same time. The result wraps at 2 to the
// 32nd, as the last two cases show.
TEST(MakeUTCTime, KnownDates) {
  struct {
    struct tm in;
    uint32_t out;
  } cases[] = {
      {Date(70, 0, 1), 0u},
      {Date(124, 2, 1), 1709251200u},
      {Date(69, 0, 1), 3124224000u},  // two-digit 69 is 2069
      {Date(24, 2, 1), 1709251200u},  // two-digit 24 is 2024
      {Date(123, 11, 15), 1702598400u},
      {Date(124, 0, 1, 1), 1704070800u},
      {Date(206, 1, 7, 6, 28, 15), 4294967295u},  // last second of 32 bits
      {Date(206, 1, 7, 6, 28, 16), 0u},           // and the wrap after it
  };
  for (auto &c : cases)
    EXPECT_EQ(MakeUTCTime(&c.in), c.out)
        << c.in.tm_year << "-" << c.in.tm_mon << "-" << c.in.tm_mday;
}

// A day past the month's end carries into the next month. The record is rewritten normalized, with
// the weekday and the day of the year filled in.
TEST(MakeUTCTime, DayPastMonthEndMovesOnAndRecordIsRefilled) {
  struct tm t = Date(24, 1, 30);  // 30 February 2024
  EXPECT_EQ(MakeUTCTime(&t), 1709251200u);
  EXPECT_EQ(t.tm_year, 124);
  EXPECT_EQ(t.tm_mon, 2);
  EXPECT_EQ(t.tm_mday, 1);
  EXPECT_EQ(t.tm_wday, 5);  // a Friday
  EXPECT_EQ(t.tm_yday, 60);
}

TEST(MakeUTCTime, FieldsAboveRangeCarry) {
  struct tm t = Date(123, 23, 45, 47, 119, 3659);  // month 23 of 2023: December 2024
  // 2024-12-45 47:119:3659 is 2025-01-16 01:59:59 after carrying.
  EXPECT_EQ(MakeUTCTime(&t), 1736992799u);
  EXPECT_EQ(t.tm_year, 125);
  EXPECT_EQ(t.tm_mon, 0);
  EXPECT_EQ(t.tm_mday, 16);
  EXPECT_EQ(t.tm_hour, 1);
  EXPECT_EQ(t.tm_min, 59);
  EXPECT_EQ(t.tm_sec, 59);
}

TEST(MakeUTCTime, FieldsBelowRangeBorrowWithoutLeavingTheMonthTable) {
  // Negative months borrow whole years: -1 becomes December of the previous year, and -25 becomes
  // December two years and one month back.
  struct tm t = Date(124, -1, 15);  // month -1 of 2024: December 2023
  EXPECT_EQ(MakeUTCTime(&t), 1702598400u);
  EXPECT_EQ(t.tm_year, 123);
  EXPECT_EQ(t.tm_mon, 11);

  t = Date(124, -25, 1);  // December 2021
  EXPECT_EQ(MakeUTCTime(&t), 1638316800u);

  // Day 0 is the last day of the previous month, found through the month table; here that is 29,
  // in a leap year.
  t = Date(124, 2, 0);  // day 0 of March: 29 February 2024
  EXPECT_EQ(MakeUTCTime(&t), 1709164800u);
  EXPECT_EQ(t.tm_mon, 1);
  EXPECT_EQ(t.tm_mday, 29);

  // Negative seconds borrow across the year boundary.
  t = Date(124, 0, 1, 0, 0, -1);  // one second before 2024
  EXPECT_EQ(MakeUTCTime(&t), 1704067199u);

  t = Date(124, -2147483647 - 1, 1);  // far below: no crash, some 32-bit value
  MakeUTCTime(&t);
  t = Date(124, 0, -2147483647 - 1, -2147483647 - 1, -2147483647 - 1, -2147483647 - 1);
  MakeUTCTime(&t);
}

struct DateCase {
  const char *text;
  int day, month, year;  // month 1-12, year in full; day 0 for no date
};

// ParseDate reads day/month/year with one or two digits for day and month and an empty, two-digit
// or four-digit year, or else six or eight digits with no separators. The date must exist in the
// calendar, and the result has its time fields at zero.
TEST(ExportLibParseDate, CalendarDaysInBothForms) {
  const DateCase cases[] = {
      {"01/02/03", 1, 2, 2003},   {"31/02/2021", 0, 0, 0}, {"29/02/2024", 29, 2, 2024},
      {"29/02/2023", 0, 0, 0},    {"1/2/69", 1, 2, 2069},  {"1/2/70", 1, 2, 1970},
      {"31/12/99", 31, 12, 1999}, {"010203", 1, 2, 2003},  {"29022024", 29, 2, 2024},
      {"1/2/", 1, 2, 2000},       {"00/01/2020", 0, 0, 0}, {"01/00/2020", 0, 0, 0},
      {"010020", 0, 0, 0},        {"01/13/2020", 0, 0, 0}, {"001/02/03", 0, 0, 0},
      {"01/02/20033", 0, 0, 0},   {"1/2/3/4", 0, 0, 0},    {"1/2", 0, 0, 0},
      {"01/x2/03", 0, 0, 0},      {"01a203", 0, 0, 0},     {"0102", 0, 0, 0},
      {"0102030", 0, 0, 0},       {"", 0, 0, 0},
  };
  for (const DateCase &c : cases) {
    SCOPED_TRACE(c.text);
    // Two-digit years below 70 fall in the 2000s and the rest in the 1900s; an empty year means
    // 2000.
    struct tm *date = ParseDate(c.text);
    if (c.day == 0) {
      EXPECT_EQ(date, nullptr);
      continue;
    }
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->tm_mday, c.day);
    EXPECT_EQ(date->tm_mon, c.month - 1);
    EXPECT_EQ(date->tm_year, c.year - 1900);
    EXPECT_EQ(date->tm_hour, 0);
  }
  // A null text gives null.
  EXPECT_EQ(ParseDate(nullptr), nullptr);
}

// ParseDateUnchecked stores what it reads without any calendar check. It keeps the month less one
// even when that is -1, and a day of 45. A two-digit year below 70 becomes 100 plus it, and from
// 70 up it is kept as read.
TEST(ExportLibParseDate, UncheckedKeepsWhatWasRead) {
  struct Case {
    const char *text;
    int day, mon, tmYear;
  } cases[] = {
      {"1/2/69", 1, 1, 169},      {"1/2/70", 1, 1, 70},   {"31/02/2021", 31, 1, 121},
      {"01/00/2020", 1, -1, 120}, {"451299", 45, 11, 99},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    struct tm *date = ParseDateUnchecked(c.text);
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->tm_mday, c.day);
    EXPECT_EQ(date->tm_mon, c.mon);
    EXPECT_EQ(date->tm_year, c.tmYear);
  }
  // Dashes are not accepted as separators.
  EXPECT_EQ(ParseDateUnchecked("1-2-2020"), nullptr);
  EXPECT_EQ(ParseDateUnchecked(nullptr), nullptr);
  // The two parses keep separate results.
  struct tm *checked = ParseDate("02/03/2004");
  struct tm *unchecked = ParseDateUnchecked("05/06/2007");
  ASSERT_NE(checked, nullptr);
  ASSERT_NE(unchecked, nullptr);
  EXPECT_EQ(checked->tm_mday, 2);
  EXPECT_EQ(unchecked->tm_mday, 5);
}

// SecondsSince1970Local takes a local record. Under the UTC zone, 01:00 on 1970-01-02 gives one
// day plus one hour, 90000 seconds.
TEST(ExportLibLocalTimes, SecondsSince1970AndAddingSeconds) {
  struct tm date = {};
  date.tm_year = 70;
  date.tm_mday = 2;
  date.tm_hour = 1;
  date.tm_isdst = -1;
  EXPECT_EQ(SecondsSince1970Local(&date), 86400 + 3600);  // TZ=UTC

  struct tm late = {};
  late.tm_year = 120;
  late.tm_mon = 11;
  late.tm_mday = 31;
  late.tm_hour = 23;
  late.tm_isdst = -1;
  // AddSecondsToTime returns 1 and leaves the record normalized: two hours past 23:00 on the last
  // day of the year land at 01:00 on the first day of the next year.
  ASSERT_EQ(AddSecondsToTime(&late, 7200), 1);
  EXPECT_EQ(late.tm_year, 121);
  EXPECT_EQ(late.tm_mon, 0);
  EXPECT_EQ(late.tm_mday, 1);
  EXPECT_EQ(late.tm_hour, 1);
}

TEST(ExportLibLocalTimes, SecondsSince1970IgnoresTheZoneOffset) {
  // TZ is saved and set back afterwards so that other tests keep their zone; tzset makes each
  // change take effect.
  const char *saved = getenv("TZ");
  std::string savedZone = saved != nullptr ? saved : "";
  setenv("TZ", "XST-5", 1);
  tzset();
  struct tm date = {};
  date.tm_year = 100;
  date.tm_mday = 1;
  date.tm_isdst = -1;
  // A zone five hours from UTC would shift a true local conversion, yet the result equals the UTC
  // count.
  EXPECT_EQ(SecondsSince1970Local(&date), 946684800);  // 2000-01-01 as if UTC
  setenv("TZ", savedZone.c_str(), 1);
  tzset();
}

}  // namespace
