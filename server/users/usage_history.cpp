#include "server/users/usage_history.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/byteorder.h"
#include "common/logline.h"
#include "common/strings.h"
#include "server/users/usage_file.h"

namespace {

void PutCounts(unsigned char *block, const uint32_t *counts) {
  for (int i = 0; i < kUsageSlots; ++i) PutLE32(block + 4 * i, counts[i]);
}

}  // namespace

int AddUserProcessCountHistoryDay(void) {
  const uint32_t *counts = GetUserProcessCounts();
  if (counts == nullptr) return -1;
  std::string path = UserProcessCountPath("upchist.dat");
  std::vector<unsigned char> image;
  if (!DoesFileExist(path.c_str())) {
    image.resize(UpcHistoryOffset::days + kUsageDayBlockSize);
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
    return -1;
  }

  UsageFileReader history;
  switch (OpenUsageFile(path.c_str(), &history)) {
    case kUsageFileOpened: break;
    case kUsageFileNotOpened:
      WriteLogMessage(1, "Unable to open user process count history file %s", path.c_str());
      return -1;
    case kUsageFileBadVersion:
      WriteLogMessage(1,
                      "Error reading version of user process count history file version or not a "
                      "version 1 file (%s)",
                      path.c_str());
      return -1;
    case kUsageFileNoEnd:
      WriteLogMessage(1, "Error seeking to end of user process count history file %s",
                      path.c_str());
      return -1;
    case kUsageFileNoStart:
      WriteLogMessage(1, "Error seeking to start of user process count history file %s",
                      path.c_str());
      return -1;
  }
  if (history.body % static_cast<long>(kUsageDayBlockSize) != 0) {
    WriteLogMessage(0, "User process count history file (%s) seems corrupt", path.c_str());
    return -1;
  }
  long days = history.body / static_cast<long>(kUsageDayBlockSize);
  if (days > kUsageHistoryDays) {
    WriteLogMessage(0, "User process count history file (%s) too big, max days is %d", path.c_str(),
                    kUsageHistoryDays);
    return -1;
  }
  // The new day goes in front; what was the 28th day falls off the end.
  image.assign(UpcHistoryOffset::days + (kUsageHistoryDays + 1) * kUsageDayBlockSize, 0);
  unsigned char *blocks = image.data() + UpcHistoryOffset::days;
  if (days > 0 && fread(blocks + kUsageDayBlockSize, 1, static_cast<size_t>(history.body),
                        history.file) != static_cast<size_t>(history.body)) {
    WriteLogMessage(1, "Unable to read user process count history file %s", path.c_str());
    return -1;
  }
  PutLE32(image.data() + UpcHistoryOffset::version, kUsageFileVersion);
  PutCounts(blocks, counts);
  if (days < kUsageHistoryDays) ++days;
  image.resize(UpcHistoryOffset::days + static_cast<size_t>(days) * kUsageDayBlockSize);
  if (ReplaceUsageFile(path.c_str(), image.data(), image.size()) != kUsageFileWritten) {
    WriteLogMessage(1, "Error writing user process count history file %s", path.c_str());
    return -1;
  }
  return 0;
}

uint32_t *GetUserProcessCountData(int *blockCount, int *slotsPerBlock) {
  if (slotsPerBlock != nullptr) *slotsPerBlock = kUsageSlots;
  if (blockCount != nullptr) *blockCount = 0;
  const uint32_t *counts = GetUserProcessCounts();
  if (counts == nullptr) return nullptr;
  std::string path = UserProcessCountPath("upchist.dat");
  UsageFileReader history;
  if (DoesFileExist(path.c_str())) {
    switch (OpenUsageFile(path.c_str(), &history)) {
      case kUsageFileOpened: break;
      case kUsageFileNotOpened:
        WriteLogMessage(1, "Unable to open user process count history file %s", path.c_str());
        return nullptr;
      case kUsageFileBadVersion:
        WriteLogMessage(
            1, "Unable to read version or not a version 1 user process count history file");
        return nullptr;
      case kUsageFileNoEnd:
        WriteLogMessage(1, "Unable to seek to end of user process count history file %s",
                        path.c_str());
        return nullptr;
      case kUsageFileNoStart:
        WriteLogMessage(1, "Unable to seek to start of user process count history file %s",
                        path.c_str());
        return nullptr;
    }
    if (history.body % static_cast<long>(kUsageDayBlockSize) != 0) {
      WriteLogMessage(0, "User process count history file %s seems corrupt", path.c_str());
      return nullptr;
    }
  }
  long days = history.body / static_cast<long>(kUsageDayBlockSize);
  size_t blocks = static_cast<size_t>(days) + 1;
  uint32_t *data = static_cast<uint32_t *>(calloc(blocks * kUsageSlots, sizeof(uint32_t)));
  if (data == nullptr) {
    WriteLogMessage(1, "Unable to allocate buffer for user process count history");
    return nullptr;
  }
  memcpy(data, counts, kUsageSlots * sizeof(uint32_t));
  unsigned char block[kUsageDayBlockSize];
  for (long d = 0; d < days; ++d) {
    if (fread(block, 1, sizeof block, history.file) != sizeof block) {
      WriteLogMessage(1, "Unable to read user process count history file %s", path.c_str());
      free(data);
      return nullptr;
    }
    uint32_t *out = data + (static_cast<size_t>(d) + 1) * kUsageSlots;
    for (int i = 0; i < kUsageSlots; ++i) out[i] = GetLE32(block + 4 * i);
  }
  if (blockCount != nullptr) *blockCount = static_cast<int>(blocks);
  return data;
}
