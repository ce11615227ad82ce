// The daily usage counters: upc.dat and upchist.dat against their layouts,
// the day roll with a fixed clock in several time zones, failed writes that
// must leave the files as they were, and the counter slots of users.
#include "server/users/usage_counts.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "server/users/auth_user.h"
#include "server/users/usage_history.h"
#include "server/users/users.h"
#include "server/users/xml_tree.h"
#include "tests/support/authclient.h"
#include "tests/support/log_capture.h"
#include "tests/support/serverprocess.h"
#include "tests/support/temp_dir_fixture.h"

namespace {

int64_t g_now = 0;
int64_t FixedNow(void) { return g_now; }

// Seconds since 1970 of a UTC date and time.
int64_t Utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return static_cast<int64_t>(timegm(&t));
}

using orvixtest::U32Bytes;

// upc.dat as its layout gives it: u32 version at 0, u32 day start at 4,
// u32 counts from 8; counts not given are 0, and only `slots` counts are
// written (1000 in a whole file).
std::string UpcImage(uint32_t version, uint32_t dayStart, const std::vector<uint32_t> &counts,
                     int slots = 1000) {
  std::string b = U32Bytes(version) + U32Bytes(dayStart);
  for (int i = 0; i < slots; ++i)
    b += U32Bytes(i < static_cast<int>(counts.size()) ? counts[i] : 0);
  return b;
}

// One day block of upchist.dat: 1000 u32 counts.
std::string DayBlock(const std::vector<uint32_t> &counts) {
  std::string b;
  for (int i = 0; i < 1000; ++i) b += U32Bytes(i < static_cast<int>(counts.size()) ? counts[i] : 0);
  return b;
}

class UsageCounts : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    UseZone("UTC0");
    SetTimeSource(FixedNow);
    g_now = Utc(2024, 3, 5, 13);
    home_ = dir_ + "/";
    SetUserProcessCountFolder(home_.c_str());
    FreeUserProcessCounts();
    FreeUserList();
  }
  void TearDown() override {
    FreeUserProcessCounts();
    FreeUserList();
    SetUserProcessCountFolder("");
    SetTimeSource(nullptr);
    UseZone("UTC");
    TempDirTest::TearDown();
  }
  static void UseZone(const char *zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
  std::string Upc() { return orvixtest::ReadWholeFile(home_ + "upc.dat"); }
  std::string History() { return orvixtest::ReadWholeFile(home_ + "upchist.dat"); }
  void PutUpc(const std::string &bytes) { orvixtest::WriteWholeFile(home_ + "upc.dat", bytes); }
  void PutHistory(const std::string &bytes) {
    orvixtest::WriteWholeFile(home_ + "upchist.dat", bytes);
  }
  // Blocks in upchist.dat; -1 when it is missing or not whole blocks.
  int HistoryDays() {
    std::string h = History();
    if (h.size() < 4 || (h.size() - 4) % 4000 != 0) return -1;
    return static_cast<int>((h.size() - 4) / 4000);
  }
  // The names in the folder (to see that no temporary file stays behind).
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    DIR *d = opendir(dir_.c_str());
    while (dirent *e = d ? readdir(d) : nullptr)
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    if (d) closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }
  // Users with these uids (1, 2, ...) and pcos: the fallback list and
  // further users from their XML.
  void MakeUsers(const std::vector<int> &pcos) {
    ASSERT_EQ(BuildFallbackUserList(), 0);
    GetUserArray()[0].pco = pcos.empty() ? 0 : pcos[0];
    for (size_t i = 1; i < pcos.size(); ++i) {
      std::string xml = "<USER><USERNAME>u" + std::to_string(i + 1) + "</USERNAME><UID>" +
                        std::to_string(i + 1) + "</UID><USERDATA><Live><Quorvane><PCO>" +
                        std::to_string(pcos[i]) + "</PCO></Quorvane></Live></USERDATA></USER>";
      int error = 0;
      XMLNode *root = ParseXML(xml.c_str(), &error);
      ASSERT_NE(root, nullptr);
      ASSERT_EQ(AddUserFromXML(root, "Live"), 0);
      FreeXMLNode(root);
    }
  }

  std::string home_;
};

// Written from the layout: version 1, the day start (local midnight of
// 5 March 2024 counted as UTC: 0x65E66080), then slot 1 onwards.
TEST_F(UsageCounts, UpcFileHoldsVersionDayStartAndCounts) {
  ASSERT_EQ(ReadUserProcessCountFile(), 0);  // missing: created
  std::string expected =
      std::string("\x01\x00\x00\x00\x80\x60\xE6\x65", 8) + std::string(4000, '\0');
  EXPECT_EQ(Upc(), expected);

  MakeUsers({3, 1000, 1001});
  ASSERT_EQ(IncrementUserProcessCount(1), 0);
  ASSERT_EQ(IncrementUserProcessCount(1), 0);
  ASSERT_EQ(IncrementUserProcessCount(2), 0);
  ASSERT_EQ(IncrementUserProcessCount(3), 0);  // pco 1001: counts nothing, still 0
  expected[8 + 2 * 4] = 2;                     // slot 3
  expected[8 + 999 * 4] = 1;                   // slot 1000, the last
  EXPECT_EQ(Upc(), expected);
  EXPECT_EQ(IncrementUserProcessCount(0), -1);
  EXPECT_EQ(IncrementUserProcessCount(99), -1);
  FreeUserList();
  EXPECT_EQ(IncrementUserProcessCount(1), -1);
  EXPECT_EQ(Upc(), expected);
}

TEST_F(UsageCounts, ReadingUpcFile) {
  std::vector<uint32_t> five(500);
  for (int i = 0; i < 500; ++i) five[i] = static_cast<uint32_t>(i + 1);
  PutUpc(UpcImage(1, 0x65E66080, five, 500));
  ASSERT_EQ(ReadUserProcessCountFile(), 0);
  const uint32_t *counts = GetUserProcessCounts();
  ASSERT_NE(counts, nullptr);
  EXPECT_EQ(counts[0], 1u);
  EXPECT_EQ(counts[499], 500u);
  EXPECT_EQ(counts[500], 0u);
  EXPECT_EQ(counts[999], 0u);
  EXPECT_EQ(GetUserProcessCountDayStart(), 0x65E66080);

  struct Refused {
    const char *what;
    std::string bytes;
    const char *logged;
  } refused[] = {
      {"1001 counters", UpcImage(1, 0x65E66080, {}, 1001),
       "UPC file has 1001 entries, max users is 1000"},
      {"version 2", UpcImage(2, 0x65E66080, {}), "not version 1 process count file"},
      {"no counters", UpcImage(1, 0x65E66080, {}, 0), "Unable to read user process count file"},
      {"cut in the day start", std::string("\x01\x00\x00\x00\x80\x60", 6),
       "Unable to read user process count file"},
  };
  for (const Refused &r : refused) {
    LogCapture log;
    PutUpc(r.bytes);
    EXPECT_EQ(ReadUserProcessCountFile(), -1) << r.what;
    EXPECT_NE(log.Text().find(r.logged), std::string::npos) << r.what << ": " << log.Text();
    EXPECT_EQ(Upc(), r.bytes) << r.what << ": a refused file is left as it is";
  }
}

// The history after a roll: version 1, then the day's counters in front of
// the days before; the 29th roll drops the oldest day.
TEST_F(UsageCounts, HistoryKeepsTwentyEightDaysNewestFirst) {
  for (uint32_t day = 1; day <= 29; ++day) {
    int64_t start = Utc(2024, 3, 1) + (day - 1) * 86400;
    PutUpc(UpcImage(1, static_cast<uint32_t>(start), {day, 0, 7 * day}));
    ASSERT_EQ(ReadUserProcessCountFile(), 0);
    g_now = start + 86400 + 60;
    ASSERT_EQ(RollUserProcessCountDay(), 0) << day;
    EXPECT_EQ(HistoryDays(), day < 28 ? static_cast<int>(day) : 28);
  }
  std::string expected = U32Bytes(1);
  for (uint32_t day = 29; day >= 2; --day) expected += DayBlock({day, 0, 7 * day});
  EXPECT_EQ(History(), expected);
  // The new day starts from zero.
  EXPECT_EQ(Upc(), UpcImage(1, static_cast<uint32_t>(Utc(2024, 3, 30)), {}));

  int blocks = 0, slots = 0;
  uint32_t *data = GetUserProcessCountData(&blocks, &slots);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(blocks, 29);
  EXPECT_EQ(slots, 1000);
  EXPECT_EQ(data[0], 0u);  // today
  EXPECT_EQ(data[1000], 29u);
  EXPECT_EQ(data[1002], 7u * 29);
  EXPECT_EQ(data[28 * 1000], 2u);
  free(data);
}

TEST_F(UsageCounts, CountDataWithoutHistoryOrCounters) {
  int blocks = -1, slots = -1;
  EXPECT_EQ(GetUserProcessCountData(&blocks, &slots), nullptr);
  PutUpc(UpcImage(1, 0x65E66080, {4, 5}));
  ASSERT_EQ(ReadUserProcessCountFile(), 0);
  uint32_t *data = GetUserProcessCountData(&blocks, &slots);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(blocks, 1);
  EXPECT_EQ(slots, 1000);
  EXPECT_EQ(data[0], 4u);
  EXPECT_EQ(data[1], 5u);
  free(data);
  // A history that cannot be read is set aside; the day's counters are
  // still served.
  std::string cut = U32Bytes(1) + DayBlock({}) + std::string(2000, '\0');
  PutHistory(cut);
  data = GetUserProcessCountData(&blocks, &slots);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(blocks, 1);
  EXPECT_EQ(data[1], 5u);
  free(data);
  EXPECT_EQ(orvixtest::ReadWholeFile(home_ + "upchist.dat.bad"), cut);
  EXPECT_EQ(Names(), (std::vector<std::string>{"upc.dat", "upchist.dat.bad"}));
}

// A history that cannot be read (not whole blocks, another version, cut in
// its version word, a FIFO in its place) is set aside under a name of its
// own and a new one starts with the day: the day rolls and the counters
// start again, so later days never add to the old one.
TEST_F(UsageCounts, UnreadableHistoryIsSetAsideAndTheDayRolls) {
  struct Case {
    const char *what;
    std::string bytes;  // empty: a FIFO
    const char *logged;
  } cases[] = {
      {"28 days and 2000 bytes", U32Bytes(1) + std::string(28 * 4000 + 2000, '\0'),
       "seems corrupt"},
      {"version 2", U32Bytes(2) + DayBlock({}), "not a version 1 file"},
      {"cut in the version", std::string("\x01\x00", 2), "not a version 1 file"},
      {"a FIFO", "", "Unable to open user process count history file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    unlink((home_ + "upchist.dat.bad").c_str());
    unlink((home_ + "upchist.dat").c_str());
    if (c.bytes.empty())
      ASSERT_EQ(mkfifo((home_ + "upchist.dat").c_str(), 0600), 0);
    else
      PutHistory(c.bytes);
    PutUpc(UpcImage(1, 0x65E66080, {9}));
    ASSERT_EQ(ReadUserProcessCountFile(), 0);
    g_now = Utc(2024, 3, 6, 1);
    LogCapture log;
    EXPECT_EQ(RollUserProcessCountDay(), 0);
    EXPECT_NE(log.Text().find(c.logged), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("upchist.dat cannot be read: set aside as " + home_ +
                              "upchist.dat.bad, a new history is started"),
              std::string::npos)
        << log.Text();
    EXPECT_EQ(History(), U32Bytes(1) + DayBlock({9}));
    if (!c.bytes.empty()) {
      EXPECT_EQ(orvixtest::ReadWholeFile(home_ + "upchist.dat.bad"), c.bytes);
    }
    EXPECT_EQ(GetUserProcessCounts()[0], 0u);
    EXPECT_TRUE(Upc() == UpcImage(1, static_cast<uint32_t>(Utc(2024, 3, 6)), {}))
        << "the new day starts from zero";
  }
  // A name taken by an earlier one is kept: the next free name is used.
  PutHistory(U32Bytes(7));
  g_now = Utc(2024, 3, 7, 1);
  ASSERT_EQ(RollUserProcessCountDay(), 0);
  EXPECT_EQ(orvixtest::ReadWholeFile(home_ + "upchist.dat.bad1"), U32Bytes(7));
  EXPECT_EQ(History(), U32Bytes(1) + DayBlock({}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"upc.dat", "upchist.dat", "upchist.dat.bad",
                                               "upchist.dat.bad1"}));
}

// A history longer than 28 days is used as its newest 28: the roll keeps 27
// of them behind the new day, and the counts served stop at 28.
TEST_F(UsageCounts, HistoryOfMoreThanTwentyEightDaysIsServedAsTwentyEight) {
  std::string history = U32Bytes(1);
  for (uint32_t d = 1; d <= 30; ++d) history += DayBlock({d});
  PutHistory(history);
  PutUpc(UpcImage(1, 0x65E66080, {99}));
  ASSERT_EQ(ReadUserProcessCountFile(), 0);

  int blocks = 0, slots = 0;
  uint32_t *data = GetUserProcessCountData(&blocks, &slots);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(blocks, 29);
  EXPECT_EQ(data[0], 99u);
  EXPECT_EQ(data[1000], 1u);
  EXPECT_EQ(data[28 * 1000], 28u);
  free(data);

  g_now = Utc(2024, 3, 6, 1);
  LogCapture log;
  ASSERT_EQ(RollUserProcessCountDay(), 0);
  EXPECT_NE(log.Text().find("too big, max days is 28"), std::string::npos) << log.Text();
  std::string expected = U32Bytes(1) + DayBlock({99});
  for (uint32_t d = 1; d <= 27; ++d) expected += DayBlock({d});
  EXPECT_EQ(History(), expected);
}

// A write that fails part-way (the file-size limit stands in for a full
// disk) leaves upc.dat and the 28 days of upchist.dat as they were, and
// no temporary file behind.
TEST_F(UsageCounts, FailedWritesKeepTheFiles) {
  std::string history = U32Bytes(1);
  for (uint32_t d = 1; d <= 28; ++d) history += DayBlock({d});
  PutHistory(history);
  PutUpc(UpcImage(1, 0x65E66080, {9}));
  ASSERT_EQ(ReadUserProcessCountFile(), 0);
  MakeUsers({1});

  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 2000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int increment = IncrementUserProcessCount(1);
  g_now = Utc(2024, 3, 6, 1);
  int roll = RollUserProcessCountDay();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(increment, -1);
  EXPECT_EQ(roll, -1);
  EXPECT_EQ(Upc(), UpcImage(1, 0x65E66080, {9}));
  EXPECT_EQ(History(), history);
  EXPECT_EQ(Names(), (std::vector<std::string>{"upc.dat", "upchist.dat"}));
  // The day did not roll: the next request rolls it, and the count made
  // meanwhile goes to the history with it.
  EXPECT_EQ(GetUserProcessCounts()[0], 10u);
  EXPECT_EQ(GetUserProcessCountDayStart(), 0x65E66080);
  ASSERT_EQ(RollUserProcessCountDay(), 0);
  std::string rolled = History();
  ASSERT_EQ(rolled.size(), history.size());
  EXPECT_EQ(rolled.substr(4, 4000), DayBlock({10}));
  EXPECT_EQ(rolled.substr(4004), history.substr(4, 27 * 4000));
  EXPECT_EQ(Upc(), UpcImage(1, static_cast<uint32_t>(Utc(2024, 3, 6)), {}));
}

// The day rolls once a day has passed since the day start (local midnight
// counted as UTC) and the local date has moved on: east of Greenwich that
// is later than local midnight; west of it, at local midnight, and once.
TEST_F(UsageCounts, DayRollsOncePerLocalDayInEveryZone) {
  struct Step {
    int64_t now;
    int rolls;  // history days after this request
    int64_t dayStart;
  };
  struct Case {
    const char *zone;
    int64_t firstRequest;
    std::vector<Step> steps;
  } cases[] = {
      {"UTC0",
       Utc(2024, 3, 5, 10),
       {{Utc(2024, 3, 5, 23, 59, 59), 0, Utc(2024, 3, 5)},
        {Utc(2024, 3, 6), 1, Utc(2024, 3, 6)},
        {Utc(2024, 3, 6, 18), 1, Utc(2024, 3, 6)},
        {Utc(2024, 3, 7), 2, Utc(2024, 3, 7)}}},
      // Two hours ahead: 5 March local starts at 4 March 22:00 UTC, and
      // the day rolls at 02:00 local time.
      {"EET-2",
       Utc(2024, 3, 5, 8),
       {{Utc(2024, 3, 5, 22), 0, Utc(2024, 3, 5)},  // 00:00 on the 6th, local
        {Utc(2024, 3, 5, 23, 59, 59), 0, Utc(2024, 3, 5)},
        {Utc(2024, 3, 6), 1, Utc(2024, 3, 6)},  // 02:00 local
        {Utc(2024, 3, 6, 21), 1, Utc(2024, 3, 6)}}},
      // Five hours behind: a day has passed at 19:00 local, but the local
      // date has not moved; the roll comes at local midnight, once, and the
      // evening after it rolls nothing more.
      {"EST5",
       Utc(2024, 3, 5, 15),
       {{Utc(2024, 3, 6), 0, Utc(2024, 3, 5)},  // 19:00 on the 5th, local
        {Utc(2024, 3, 6, 4, 59, 59), 0, Utc(2024, 3, 5)},
        {Utc(2024, 3, 6, 5), 1, Utc(2024, 3, 6)},  // local midnight
        {Utc(2024, 3, 7), 1, Utc(2024, 3, 6)},     // 19:00 on the 6th
        {Utc(2024, 3, 7, 2), 1, Utc(2024, 3, 6)},
        {Utc(2024, 3, 7, 4, 30), 1, Utc(2024, 3, 6)},
        {Utc(2024, 3, 7, 5), 2, Utc(2024, 3, 7)}}},
      // A week without requests: one history day.
      {"UTC0",
       Utc(2024, 3, 5, 10),
       {{Utc(2024, 3, 12, 9), 1, Utc(2024, 3, 12)}, {Utc(2024, 3, 12, 23), 1, Utc(2024, 3, 12)}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.zone);
    FreeUserProcessCounts();
    unlink((home_ + "upc.dat").c_str());
    unlink((home_ + "upchist.dat").c_str());
    UseZone(c.zone);
    g_now = c.firstRequest;
    ASSERT_EQ(RollUserProcessCountDay(), 0);  // no counters yet: created
    EXPECT_EQ(GetUserProcessCountDayStart(), Utc(2024, 3, 5));
    EXPECT_EQ(HistoryDays(), -1);
    for (const Step &s : c.steps) {
      g_now = s.now;
      ASSERT_EQ(RollUserProcessCountDay(), 0);
      EXPECT_EQ(std::max(HistoryDays(), 0), s.rolls) << "at " << s.now;
      EXPECT_EQ(GetUserProcessCountDayStart(), s.dayStart) << "at " << s.now;
    }
  }
}

// The day roll of a server restarted after the day has passed: the counts
// read from upc.dat go to the history.
TEST_F(UsageCounts, CountsReadAtStartRollIntoTheHistory) {
  PutUpc(UpcImage(1, 0x65E66080, {1, 2, 3}));
  ASSERT_EQ(ReadUserProcessCountFile(), 0);
  g_now = Utc(2024, 3, 8, 9);
  ASSERT_EQ(RollUserProcessCountDay(), 0);
  EXPECT_EQ(History(), U32Bytes(1) + DayBlock({1, 2, 3}));
  EXPECT_EQ(Upc(), UpcImage(1, static_cast<uint32_t>(Utc(2024, 3, 8)), {}));
}

TEST_F(UsageCounts, NextSlotIsTheFirstGapAboveTheSmallest) {
  EXPECT_EQ(GetNextUserProcessCountOffset(), 0);  // no user list
  struct Case {
    std::vector<int> pcos;
    int next;
  } cases[] = {
      {{1, 2, 5, 6}, 3}, {{1, 2, 3}, 4}, {{3, 4}, 5},
      {{6, 5, 2, 1}, 3}, {{0, 0, 1}, 2}, {{2, 2, 3}, 4},
  };
  for (const Case &c : cases) {
    FreeUserList();
    MakeUsers(c.pcos);
    EXPECT_EQ(GetNextUserProcessCountOffset(), c.next) << ::testing::PrintToString(c.pcos);
  }
}

// The fallback list numbers its slots through the counters, which writes
// upc.dat.
TEST_F(UsageCounts, FallbackListGetsNumberedSlots) {
  ASSERT_EQ(BuildFallbackUserList(), 0);
  EXPECT_EQ(GetUserArray()[0].pco, 1);
  EXPECT_EQ(Upc().size(), 4008u);
  FreeUserList();
  EXPECT_EQ(NumberUserProcessCountSlots(), -1);
}

}  // namespace
