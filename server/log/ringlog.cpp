#include "server/log/ringlog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/byteorder.h"
#include "common/fixedtext.h"
#include "platform/clock.h"

namespace {

std::string logPath;
bool headerKept = false;
LogFileHeader keptHeader;
std::string requestUserName;
uint32_t requestWord1 = 0;
uint32_t requestWord2 = 0;

bool WriteAll(int fd, const unsigned char *data, size_t n, off_t offset) {
  while (n > 0) {
    ssize_t w = pwrite(fd, data, n, offset);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
    offset += w;
  }
  return true;
}

// The header of a file we did not write ourselves in this run is checked
// against the file itself, so that a damaged or foreign header can neither
// send a write far beyond the end of the file nor make it grow for ever.
bool HeaderIsUsable(const LogFileHeader &h, off_t fileSize) {
  if (h.version != kLogFileVersion) return false;
  if (h.slotCount < 2) return false;
  if (h.nextSlot < 1 || h.nextSlot >= h.slotCount) return false;
  return static_cast<uint64_t>(h.nextSlot) * kLogBlockSize <= static_cast<uint64_t>(fileSize);
}

}  // namespace

void EncodeLogFileHeader(const LogFileHeader &header, unsigned char block[kLogBlockSize]) {
  std::memset(block, 0, kLogBlockSize);
  PutLE32(block + kLogHeaderVersionOffset, header.version);
  PutLE32(block + kLogHeaderCreatorOffset, header.creator);
  PutLE32(block + kLogHeaderReservedOffset, header.reserved);
  PutLE32(block + kLogHeaderSlotCountOffset, header.slotCount);
  PutLE32(block + kLogHeaderNextSlotOffset, header.nextSlot);
  PutLE32(block + kLogHeaderSequenceOffset, header.sequence);
}

void DecodeLogFileHeader(const unsigned char block[kLogBlockSize], LogFileHeader *header) {
  header->version = GetLE32(block + kLogHeaderVersionOffset);
  header->creator = GetLE32(block + kLogHeaderCreatorOffset);
  header->reserved = GetLE32(block + kLogHeaderReservedOffset);
  header->slotCount = GetLE32(block + kLogHeaderSlotCountOffset);
  header->nextSlot = GetLE32(block + kLogHeaderNextSlotOffset);
  header->sequence = GetLE32(block + kLogHeaderSequenceOffset);
}

void EncodeLogSlot(const LogSlot &slot, unsigned char block[kLogBlockSize]) {
  std::memset(block, 0, kLogBlockSize);
  PutLE32(block + kLogSlotSequenceOffset, slot.sequence);
  PutLE32(block + kLogSlotLevelOffset, slot.level);
  PutLE32(block + kLogSlotErrnoOffset, slot.errorNumber);
  PutLE32(block + kLogSlotTimeOffset, slot.time);
  PutFixedText(block + kLogSlotUserNameOffset, kLogSlotUserNameSize, slot.userName);
  PutLE32(block + kLogSlotRequestWord1Offset, slot.requestWord1);
  PutLE32(block + kLogSlotRequestWord2Offset, slot.requestWord2);
  PutFixedText(block + kLogSlotTextOffset, kLogSlotTextSize, slot.text);
}

void DecodeLogSlot(const unsigned char block[kLogBlockSize], LogSlot *slot) {
  slot->sequence = GetLE32(block + kLogSlotSequenceOffset);
  slot->level = GetLE32(block + kLogSlotLevelOffset);
  slot->errorNumber = GetLE32(block + kLogSlotErrnoOffset);
  slot->time = GetLE32(block + kLogSlotTimeOffset);
  GetFixedText(slot->userName, sizeof slot->userName, block + kLogSlotUserNameOffset,
               kLogSlotUserNameSize);
  slot->requestWord1 = GetLE32(block + kLogSlotRequestWord1Offset);
  slot->requestWord2 = GetLE32(block + kLogSlotRequestWord2Offset);
  GetFixedText(slot->text, sizeof slot->text, block + kLogSlotTextOffset, kLogSlotTextSize);
}

void SetLogPath(const char *path) {
  logPath = path != nullptr ? path : "";
  headerKept = false;
}

const char *GetLogPath(void) { return logPath.empty() ? nullptr : logPath.c_str(); }

int CreateLogFile(uint32_t creator, uint32_t slotCount) {
  headerKept = false;
  if (logPath.empty()) return -1;
  // Written beside the old file and renamed over it, so that a failed
  // write leaves the old log in place instead of a broken one.
  std::string tempPath = logPath + ".new";
  int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  LogFileHeader header = {kLogFileVersion, creator, 0, slotCount, 1, 1};
  unsigned char block[kLogBlockSize];
  EncodeLogFileHeader(header, block);
  bool ok = WriteAll(fd, block, sizeof block, 0);
  if (close(fd) != 0) ok = false;
  if (!ok || rename(tempPath.c_str(), logPath.c_str()) != 0) {
    unlink(tempPath.c_str());
    return -1;
  }
  return 0;
}

void AppendLogSlot(uint32_t level, const char *text) {
  if (logPath.empty() || text == nullptr) return;
  LogSlot slot;
  std::memset(&slot, 0, sizeof slot);
  slot.errorNumber = static_cast<uint32_t>(errno);
  slot.level = level;
  std::strncpy(slot.userName, requestUserName.c_str(), kLogSlotUserNameSize - 1);
  slot.requestWord1 = requestWord1;
  slot.requestWord2 = requestWord2;
  std::strncpy(slot.text, text, kLogSlotTextSize - 1);

  int savedErrno = errno;
  int fd = open(logPath.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    errno = savedErrno;
    return;
  }
  if (!headerKept) {
    unsigned char block[kLogBlockSize];
    struct stat st;
    LogFileHeader header;
    if (pread(fd, block, sizeof block, 0) != static_cast<ssize_t>(sizeof block) || fstat(fd, &st) != 0) {
      close(fd);
      errno = savedErrno;
      return;
    }
    DecodeLogFileHeader(block, &header);
    if (!HeaderIsUsable(header, st.st_size)) {
      close(fd);
      errno = savedErrno;
      return;
    }
    keptHeader = header;
    headerKept = true;
  }
  slot.time = static_cast<uint32_t>(ClockNow());
  slot.sequence = keptHeader.sequence;
  keptHeader.sequence++;

  unsigned char block[kLogBlockSize];
  EncodeLogSlot(slot, block);
  if (!WriteAll(fd, block, sizeof block, static_cast<off_t>(keptHeader.nextSlot) * kLogBlockSize)) {
    close(fd);
    errno = savedErrno;
    return;
  }
  keptHeader.nextSlot++;
  if (keptHeader.nextSlot == keptHeader.slotCount) keptHeader.nextSlot = 1;
  EncodeLogFileHeader(keptHeader, block);
  WriteAll(fd, block, sizeof block, 0);
  close(fd);
  errno = savedErrno;
}

void AppendLogSlotLine(const char *text) { AppendLogSlot(0, text); }

int GetLogSlotCount(void) {
  if (logPath.empty()) return -1;
  int fd = open(logPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  unsigned char block[kLogBlockSize];
  ssize_t r = pread(fd, block, sizeof block, 0);
  close(fd);
  if (r != static_cast<ssize_t>(sizeof block)) return -1;
  LogFileHeader header;
  DecodeLogFileHeader(block, &header);
  return static_cast<int>(header.slotCount);
}

void SetLogRequestUserName(const char *name) { requestUserName = name != nullptr ? name : ""; }

const char *GetLogRequestUserName(void) { return requestUserName.empty() ? nullptr : requestUserName.c_str(); }

void SetLogRequestWords(uint32_t word1, uint32_t word2) {
  requestWord1 = word1;
  requestWord2 = word2;
}
