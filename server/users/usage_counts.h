// Daily usage counters: per user and per day, how many times the user moved
// an entry to another state. Each user owns a counter slot, numbered from 1
// by its pco; the day's counters live here and in "<home>upc.dat", and a
// day that has passed goes to the front of the history "<home>upchist.dat"
// (usage_history.h). Nothing runs on a timer: the day is rolled before each
// dispatched request.
//
// Request thread only. Files are replaced whole through a temporary file,
// so a failed write leaves the previous file as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int kUsageSlots = 1000;  // the user capacity; slot s is counter s - 1
constexpr uint32_t kUsageFileVersion = 1;
constexpr int64_t kUsageDaySeconds = 86400;

// upc.dat, little-endian.
namespace UpcOffset {
constexpr size_t version = 0;   // u32, 1
constexpr size_t dayStart = 4;  // u32: local midnight counted as if it were UTC
constexpr size_t counts = 8;    // u32 counts[1000], slot 1 first
}  // namespace UpcOffset
constexpr size_t kUpcFileSize = UpcOffset::counts + 4 * kUsageSlots;
static_assert(kUpcFileSize == 4008, "upc.dat size");

// The folder of upc.dat and upchist.dat: the home directory, ending in "/"
// (or "" for the current directory).
void SetUserProcessCountFolder(const char *homeDir);
// "<folder><name>".
std::string UserProcessCountPath(const char *name);

// Creates the counters (zero, the day starting today) when there are none,
// then writes upc.dat whole: 0 or -1.
int WriteUserProcessCountFile(void);
// Start-up: reads upc.dat, or creates it when it is missing. A file holding
// fewer than 1000 counters fills the first slots and zeroes the rest; more
// than 1000 are refused. 0 or -1 (a failed read drops the counters).
int ReadUserProcessCountFile(void);
// Before every dispatched request: once a day has passed since the day
// start and the local date has moved on, the day's counters go to the
// history and start again from zero (one history day however many days
// passed). 0 or negative; a failure leaves counters and day start as they
// were, so the next request tries again.
int RollUserProcessCountDay(void);
// One more move for the user of uid: -1 for uid 0, no users or an unknown
// uid; a pco outside 1 to 1000 counts nothing. Then rewrites upc.dat.
int IncrementUserProcessCount(uint32_t uid);

// The slot for a new user: the first free number above the smallest pco in
// use (0 without a user list, 1 for an empty one).
int GetNextUserProcessCountOffset(void);
// Gives the users of the list the slots 1, 2, ... in list order, after
// writing upc.dat: 0, or -1 without a user list or when the write fails.
int NumberUserProcessCountSlots(void);

// The day's counters (kUsageSlots of them), nullptr while there are none.
const uint32_t *GetUserProcessCounts(void);
// The day start as stored (seconds, local midnight counted as UTC).
int64_t GetUserProcessCountDayStart(void);
// Drops the counters (tests; the next roll creates them again).
void FreeUserProcessCounts(void);

// Local midnight of the day that holds now, counted as if it were UTC: 0
// when the local date cannot be had (*ok false).
int64_t LocalDayStart(int64_t now, bool *ok);
