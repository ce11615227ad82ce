// The history of the daily usage counters, "<home>upchist.dat": the newest
// day first, at most 28 days, each a block of 1000 u32 counts. The blocks
// carry no date.
#pragma once

#include <cstddef>
#include <cstdint>

#include "server/users/usage_counts.h"

constexpr int kUsageHistoryDays = 28;

// upchist.dat, little-endian.
namespace UpcHistoryOffset {
constexpr size_t version = 0;  // u32, 1
constexpr size_t days = 4;     // 1 to 28 blocks of u32 counts[1000]
}  // namespace UpcHistoryOffset
constexpr size_t kUsageDayBlockSize = 4 * kUsageSlots;
static_assert(kUsageDayBlockSize == 4000, "history block size");

// Puts the day's counters in front of the history, dropping the 29th day:
// 0 or -1. A history that cannot be read (not version 1, not whole blocks,
// not a regular file) is set aside as "upchist.dat.bad" (or .bad1, ...,
// logged) and a new one starts with this day; one longer than 28 days keeps
// its newest 27 behind this day.
int AddUserProcessCountHistoryDay(void);

// The day's counters followed by the stored days, newest first (at most
// 28): a new array of *blockCount x *slotsPerBlock counts (slotsPerBlock is
// always 1000) that the caller frees with free(); nullptr without counters
// or when the history cannot be opened or read. A history that cannot be
// read as one is set aside as above and only the day's counters are given.
uint32_t *GetUserProcessCountData(int *blockCount, int *slotsPerBlock);
