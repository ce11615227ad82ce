/*
 * Keeps a rolling history of daily usage counters in upchist.dat and serves it back.
 * AddUserProcessCountHistoryDay rewrites the file with today's counters as the first block and the
 * stored days behind them. GetUserProcessCountData returns today's counters followed by the stored
 * days as one heap array. Both open the file with OpenUsageFile, which leaves the reader just past
 * the version word with the body size measured. Both move a history with a wrong version, a
 * non-regular name or a body of partial blocks aside with SetHistoryAside, and every write goes
 * through ReplaceUsageFile.
 */
#include "server/users/usage_history.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "common/byteorder.h"
#include "common/logline.h"
#include "common/strings.h"
#include "server/users/usage_file.h"

namespace {

// Names tried in turn for a history that is set aside.
constexpr int kAsideNames = 100;

// Slot i goes little-endian at byte 4*i, so the 1000 slots fill exactly one 4000-byte day block.
void PutCounts(unsigned char *block, const uint32_t *counts) {
  for (int i = 0; i < kUsageSlots; ++i) PutLE32(block + 4 * i, counts[i]);
}

// A history that is there but cannot be read as one: its name taken by
// something that is not a regular file, no version 1, or not whole days.
bool IsUnreadable(UsageFileOpen opened, const UsageFileReader &history) {
  // These two results count as unreadable whatever the body; NotOpened, NoEnd and NoStart do not,
  // so callers treat them as plain failures and leave the file where it is.
  if (opened == kUsageFileNotRegular || opened == kUsageFileBadVersion) return true;
  // A body of 8000 bytes is two whole days and readable; 8002 bytes is not whole blocks and is set
  // aside.
  return opened == kUsageFileOpened && history.body % static_cast<long>(kUsageDayBlockSize) != 0;
}

// Moves an unreadable history out of the way, to the first free name of
// "<path>.bad", "<path>.bad1", ..., so that a new one can start and nothing
// of the old one is lost. False (logged) when it cannot be moved.
bool SetHistoryAside(const std::string &path) {
  // Tries "<path>.bad", then "<path>.bad1" up to "<path>.bad99", and gives up after those 100
  // names.
  for (int n = 0; n < kAsideNames; ++n) {
    std::string aside = path + ".bad" + (n > 0 ? std::to_string(n) : std::string());
    struct stat st;
    // lstat is used, so a name held by anything, even a dangling link, counts as taken and the
    // next name is tried.
    if (lstat(aside.c_str(), &st) == 0) continue;
    // Any lstat failure other than ENOENT, or a failed rename, ends the search at once instead of
    // trying further names.
    if (errno != ENOENT || rename(path.c_str(), aside.c_str()) != 0) break;
    WriteLogMessage(0,
                    "User process count history file %s cannot be read: set aside as %s, a new "
                    "history is started",
                    path.c_str(), aside.c_str());
    return true;
  }
  WriteLogMessage(1, "Unable to set aside user process count history file %s", path.c_str());
  return false;
}

// A new history of one day, the given counters: 0 or -1 (logged).
int WriteFirstHistoryDay(const std::string &path, const uint32_t *counts) {
  // The image is 4 + 4000 = 4004 bytes: the version word and one day block.
  std::vector<unsigned char> image(UpcHistoryOffset::days + kUsageDayBlockSize);
  PutLE32(image.data() + UpcHistoryOffset::version, kUsageFileVersion);
  PutCounts(image.data() + UpcHistoryOffset::days, counts);
  switch (ReplaceUsageFile(path.c_str(), image.data(), image.size())) {
    case kUsageFileWritten: return 0;
    case kUsageFileNotCreated:
      WriteLogMessage(1, "Unable to create user process count history file %s", path.c_str());
      return -1;
    case kUsageFileNotWritten:
      WriteLogMessage(1, "Error writing to user process count history file %s", path.c_str());
      return -1;
  }
  // Reached only for a value outside the three enumerators.
  return -1;
}

}  // namespace

int AddUserProcessCountHistoryDay(void) {
  const uint32_t *counts = GetUserProcessCounts();
  // Without counters nothing is written and the history is left as it is.
  if (counts == nullptr) return -1;
  std::string path = UserProcessCountPath("upchist.dat");
  // A missing history is not an error: it is started with today as its only day.
  if (!DoesFileExist(path.c_str())) return WriteFirstHistoryDay(path, counts);

  UsageFileReader history;
  UsageFileOpen opened = OpenUsageFile(path.c_str(), &history);
  switch (opened) {
    case kUsageFileOpened: break;
    case kUsageFileNotOpened:
    case kUsageFileNotRegular:
      WriteLogMessage(1, "Unable to open user process count history file %s", path.c_str());
      break;
    case kUsageFileBadVersion:
      WriteLogMessage(1,
                      "Error reading version of user process count history file version or not a "
                      "version 1 file (%s)",
                      path.c_str());
      break;
    case kUsageFileNoEnd:
      WriteLogMessage(1, "Error seeking to end of user process count history file %s",
                      path.c_str());
      return -1;
    case kUsageFileNoStart:
      WriteLogMessage(1, "Error seeking to start of user process count history file %s",
                      path.c_str());
      return -1;
  }
  if (opened == kUsageFileOpened && history.body % static_cast<long>(kUsageDayBlockSize) != 0)
    WriteLogMessage(0, "User process count history file (%s) seems corrupt", path.c_str());
  // A history that cannot be read would stop the day roll for good: it is
  // set aside and the day starts a new one.
  if (IsUnreadable(opened, history)) {
    if (!SetHistoryAside(path)) return -1;
    return WriteFirstHistoryDay(path, counts);
  }
  // Only kUsageFileNotOpened gets this far without an open file, and it has already been logged.
  if (opened != kUsageFileOpened) return -1;
  // For example, a 12000-byte body gives 3 days and a 120000-byte body gives 30, which is cut to
  // 28 below so only the first 28 blocks are read.
  long days = history.body / static_cast<long>(kUsageDayBlockSize);
  if (days > kUsageHistoryDays) {
    WriteLogMessage(0,
                    "User process count history file (%s) too big, max days is %d: the older "
                    "days are dropped",
                    path.c_str(), kUsageHistoryDays);
    days = kUsageHistoryDays;
  }
  // The new day goes in front; what was the 28th day falls off the end.
  std::vector<unsigned char> image(
      UpcHistoryOffset::days + (kUsageHistoryDays + 1) * kUsageDayBlockSize, 0);
  unsigned char *blocks = image.data() + UpcHistoryOffset::days;
  size_t stored = static_cast<size_t>(days) * kUsageDayBlockSize;
  // Stored days are read one block in, behind the slot kept for today. For 28 days the image has
  // room for 29 blocks, and the resize below drops the last one.
  if (days > 0 && fread(blocks + kUsageDayBlockSize, 1, stored, history.file) != stored) {
    WriteLogMessage(1, "Unable to read user process count history file %s", path.c_str());
    return -1;
  }
  PutLE32(image.data() + UpcHistoryOffset::version, kUsageFileVersion);
  PutCounts(blocks, counts);
  // With 3 stored days this gives 4, so the file becomes 4 + 16000 bytes. At 28 days the count
  // stays 28 and the oldest stored day is cut.
  if (days < kUsageHistoryDays) ++days;
  image.resize(UpcHistoryOffset::days + static_cast<size_t>(days) * kUsageDayBlockSize);
  if (ReplaceUsageFile(path.c_str(), image.data(), image.size()) != kUsageFileWritten) {
    WriteLogMessage(1, "Error writing user process count history file %s", path.c_str());
    return -1;
  }
  return 0;
}

uint32_t *GetUserProcessCountData(int *blockCount, int *slotsPerBlock) {
  // Both outputs are set before any failure, so a failed call still reports 1000 slots and 0
  // blocks.
  if (slotsPerBlock != nullptr) *slotsPerBlock = kUsageSlots;
  if (blockCount != nullptr) *blockCount = 0;
  const uint32_t *counts = GetUserProcessCounts();
  if (counts == nullptr) return nullptr;
  std::string path = UserProcessCountPath("upchist.dat");
  UsageFileReader history;
  long days = 0;
  if (DoesFileExist(path.c_str())) {
    UsageFileOpen opened = OpenUsageFile(path.c_str(), &history);
    switch (opened) {
      case kUsageFileOpened: break;
      case kUsageFileNotOpened:
        WriteLogMessage(1, "Unable to open user process count history file %s", path.c_str());
        return nullptr;
      // A non-regular name leaves no open file; it is set aside below and days stays 0, so nothing
      // is read from it.
      case kUsageFileNotRegular:
        WriteLogMessage(1, "Unable to open user process count history file %s", path.c_str());
        break;
      case kUsageFileBadVersion:
        WriteLogMessage(
            1, "Unable to read version or not a version 1 user process count history file");
        break;
      case kUsageFileNoEnd:
        WriteLogMessage(1, "Unable to seek to end of user process count history file %s",
                        path.c_str());
        return nullptr;
      case kUsageFileNoStart:
        WriteLogMessage(1, "Unable to seek to start of user process count history file %s",
                        path.c_str());
        return nullptr;
    }
    if (opened == kUsageFileOpened && history.body % static_cast<long>(kUsageDayBlockSize) != 0)
      WriteLogMessage(0, "User process count history file %s seems corrupt", path.c_str());
    // An unreadable history is set aside; today's counters are still served.
    if (IsUnreadable(opened, history))
      SetHistoryAside(path);
    else
      days = std::min(history.body / static_cast<long>(kUsageDayBlockSize),
                      static_cast<long>(kUsageHistoryDays));
  }
  // Block 0 is today's counters. For example, a 12000-byte body gives days 3 and 4 blocks, 4000
  // counts in all.
  size_t blocks = static_cast<size_t>(days) + 1;
  uint32_t *data = static_cast<uint32_t *>(calloc(blocks * kUsageSlots, sizeof(uint32_t)));
  if (data == nullptr) {
    WriteLogMessage(1, "Unable to allocate buffer for user process count history");
    return nullptr;
  }
  memcpy(data, counts, kUsageSlots * sizeof(uint32_t));
  unsigned char block[kUsageDayBlockSize];
  // Reading starts just past the version word; blocks beyond the 28th are never read.
  for (long d = 0; d < days; ++d) {
    if (fread(block, 1, sizeof block, history.file) != sizeof block) {
      WriteLogMessage(1, "Unable to read user process count history file %s", path.c_str());
      free(data);
      return nullptr;
    }
    uint32_t *out = data + (static_cast<size_t>(d) + 1) * kUsageSlots;
    for (int i = 0; i < kUsageSlots; ++i) out[i] = GetLE32(block + 4 * i);
  }
  // blockCount is set only once every block has been read.
  if (blockCount != nullptr) *blockCount = static_cast<int>(blocks);
  return data;
}
