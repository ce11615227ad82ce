/*
 * Keeps the day's usage counters in memory with their day start and writes them whole to upc.dat
 * after each change. WriteUserProcessCountFile writes the version, the day start and 1000
 * counters, little-endian, and replaces the file through usage_file. ReadUserProcessCountFile
 * loads the file at start-up. RollUserProcessCountDay sends a finished day to the history and
 * zeroes the counters. IncrementUserProcessCount bumps the slot given by a user's pco. The folder,
 * the counters and the day start are shared by all of them.
 */
#include "server/users/usage_counts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/byteorder.h"
#include "common/logline.h"
#include "common/strings.h"
#include "platform/clock.h"
#include "server/users/auth_user.h"
#include "server/users/usage_file.h"
#include "server/users/usage_history.h"
#include "server/users/users.h"

namespace {

struct UsageState {
  std::string folder;
  uint32_t *counts = nullptr;
  int64_t dayStart = 0;
};

UsageState g_state;

// Creates zeroed counters whose day starts today; false (logged, no
// counters) when that cannot be done.
bool CreateCounters(void) {
  g_state.counts = static_cast<uint32_t *>(calloc(kUsageSlots, sizeof(uint32_t)));
  if (g_state.counts == nullptr) {
    WriteLogMessage(1, "WriteUserProcessCountFile:Unable to create user process count array");
    return false;
  }
  bool ok = false;
  int64_t today = LocalDayStart(ClockNow(), &ok);
  if (!ok) {
    WriteLogMessage(1, "WriteUserProcessCountFile:Unable to get time/date");
    // Dropping the array lets the next call try to create it again.
    FreeUserProcessCounts();
    return false;
  }
  g_state.dayStart = today;
  return true;
}

}  // namespace

void SetUserProcessCountFolder(const char *homeDir) { g_state.folder = homeDir ? homeDir : ""; }

// No separator is added, so the folder must end in "/".
std::string UserProcessCountPath(const char *name) { return g_state.folder + name; }

int64_t LocalDayStart(int64_t now, bool *ok) {
  time_t t = static_cast<time_t>(now);
  struct tm local;
  if (localtime_r(&t, &local) == nullptr) {
    *ok = false;
    return 0;
  }
  // The local midnight fields are run through timegm, so the result is local midnight read as UTC:
  // at UTC+2, 01:00 local gives that date's 00:00 as UTC seconds, two hours after the true
  // instant.
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  local.tm_isdst = 0;
  time_t asUtc = timegm(&local);
  *ok = asUtc != static_cast<time_t>(-1);
  return *ok ? static_cast<int64_t>(asUtc) : 0;
}

const uint32_t *GetUserProcessCounts(void) { return g_state.counts; }
int64_t GetUserProcessCountDayStart(void) { return g_state.dayStart; }

void FreeUserProcessCounts(void) {
  free(g_state.counts);
  g_state.counts = nullptr;
}

int WriteUserProcessCountFile(void) {
  if (g_state.counts == nullptr && !CreateCounters()) return -1;
  std::string path = UserProcessCountPath("upc.dat");
  unsigned char image[kUpcFileSize];
  PutLE32(image + UpcOffset::version, kUsageFileVersion);
  // The day start is stored cut to 32 bits.
  PutLE32(image + UpcOffset::dayStart, static_cast<uint32_t>(g_state.dayStart));
  for (int i = 0; i < kUsageSlots; ++i)
    PutLE32(image + UpcOffset::counts + 4 * i, g_state.counts[i]);
  switch (ReplaceUsageFile(path.c_str(), image, sizeof image)) {
    case kUsageFileWritten: return 0;
    case kUsageFileNotCreated:
      WriteLogMessage(1, "WriteUserProcessCountFile:Unable to open user process count file %s",
                      path.c_str());
      return -1;
    case kUsageFileNotWritten:
      WriteLogMessage(1, "WriteUserProcessCountFile:Error writing user process count file %s",
                      path.c_str());
      return -1;
  }
  // Any other result also gives -1.
  return -1;
}

int ReadUserProcessCountFile(void) {
  std::string path = UserProcessCountPath("upc.dat");
  // A missing file creates zeroed counters and writes a fresh file.
  if (!DoesFileExist(path.c_str())) return WriteUserProcessCountFile();
  UsageFileReader reader;
  switch (OpenUsageFile(path.c_str(), &reader)) {
    case kUsageFileOpened: break;
    case kUsageFileNotOpened:
    case kUsageFileNotRegular:
      WriteLogMessage(1, "ReadUserProcessCountFile:Unable to read user process count file %s",
                      path.c_str());
      return -1;
    case kUsageFileBadVersion:
      WriteLogMessage(0,
                      "ReadUserProcessCountFile:Unable to read version or not version 1 process "
                      "count file");
      return -1;
    case kUsageFileNoEnd:
      WriteLogMessage(1, "ReadUserProcessCountFile:Unable to seek to end of file");
      return -1;
    case kUsageFileNoStart:
      WriteLogMessage(1, "ReadUserProcessCountFile:Unable to seek to start of file");
      return -1;
  }
  // The day start, then the counters.
  long n = (reader.body - 4) / 4;
  if (n > kUsageSlots) {
    WriteLogMessage(0, "ReadUserProcessCountFile:UPC file has %d entries, max users is %d",
                    static_cast<int>(n), kUsageSlots);
    return -1;
  }
  std::vector<unsigned char> body(n > 0 ? static_cast<size_t>(4 + 4 * n) : 0);
  // An n of 0 or less (fewer than 8 bytes after the version) fails like a short read.
  bool whole = n > 0 && fread(body.data(), 1, body.size(), reader.file) == body.size();
  if (!whole) {
    WriteLogMessage(1, "ReadUserProcessCountFile:Unable to read user process count file %s",
                    path.c_str());
    // A failed read drops the counters already in memory.
    FreeUserProcessCounts();
    return -1;
  }
  if (g_state.counts == nullptr) {
    g_state.counts = static_cast<uint32_t *>(calloc(kUsageSlots, sizeof(uint32_t)));
    if (g_state.counts == nullptr) {
      WriteLogMessage(1, "ReadUserProcessCountFile:Unable to create user process count array");
      return -1;
    }
  }
  // Slots past n stay zero.
  memset(g_state.counts, 0, kUsageSlots * sizeof(uint32_t));
  g_state.dayStart = GetLE32(body.data());
  for (long i = 0; i < n; ++i) g_state.counts[i] = GetLE32(body.data() + 4 + 4 * i);
  return 0;
}

int RollUserProcessCountDay(void) {
  if (g_state.counts == nullptr) return WriteUserProcessCountFile();
  int64_t now = ClockNow();
  // Less than a day since the day start: no roll.
  if (now < g_state.dayStart + kUsageDaySeconds) return 0;
  // West of Greenwich the test above holds again all evening after a roll
  // (the new day start is the same date): each local date rolls once.
  bool ok = false;
  int64_t today = LocalDayStart(now, &ok);
  // With a known date that has not moved past the stored day start, nothing rolls.
  if (ok && today <= g_state.dayStart) return 0;
  // The history is written first; a failure returns before zeroing, so the day's counters stay.
  int r = AddUserProcessCountHistoryDay();
  if (r < 0) return r;
  memset(g_state.counts, 0, kUsageSlots * sizeof(uint32_t));
  // Without a local date the zeroed counters are dropped, and the next call creates them again
  // through WriteUserProcessCountFile.
  if (!ok) {
    WriteLogMessage(1, "WriteUserProcessCountFile:Unable to get time/date");
    FreeUserProcessCounts();
    return -1;
  }
  g_state.dayStart = today;
  return WriteUserProcessCountFile();
}

int IncrementUserProcessCount(uint32_t uid) {
  if (uid == 0 || GetUserArray() == nullptr || GetUserCount() == 0) return -1;
  AuthUser *user = FindUserByUID(uid);
  if (user == nullptr) return -1;
  if (g_state.counts == nullptr && !CreateCounters()) return -1;
  // A pco from 1 to 1000 maps to index pco - 1; any other pco counts nothing, but the file is
  // still written.
  if (user->pco >= 1 && user->pco <= kUsageSlots) g_state.counts[user->pco - 1]++;
  return WriteUserProcessCountFile();
}

int GetNextUserProcessCountOffset(void) {
  const AuthUser *users = GetUserArray();
  if (users == nullptr) return 0;
  int count = GetUserCount();
  if (count <= 0) return 1;
  std::vector<int64_t> slots(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) slots[i] = users[i].pco;
  // Sorted pcos are scanned for the first gap above a value in use: 3, 1, 5 gives 2; 1, 2, 3 gives
  // 4; 2, 2 gives 3; 3, 4 gives 5, since numbers below the smallest are never considered.
  std::sort(slots.begin(), slots.end());
  for (size_t i = 1; i < slots.size(); ++i)
    if (slots[i] > slots[i - 1] + 1) return static_cast<int>(slots[i - 1] + 1);
  return static_cast<int>(slots.back() + 1);
}

int NumberUserProcessCountSlots(void) {
  AuthUser *users = GetUserArray();
  if (users == nullptr || WriteUserProcessCountFile() != 0) return -1;
  // The counters are not moved: each count stays at its index while users get new numbers.
  for (int i = 0; i < GetUserCount(); ++i) users[i].pco = i + 1;
  return 0;
}
