#include "server/log/ringlog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/clock.h"

namespace {

std::string logPath;
bool headerKept = false;
LogFileHeader keptHeader;
std::string requestUserName;
uint32_t requestWord1 = 0;
uint32_t requestWord2 = 0;

void PutU32(unsigned char *p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

uint32_t GetU32(const unsigned char *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Copies at most size-1 characters and zero-fills the rest of the field.
void PutText(unsigned char *field, unsigned size, const char *text) {
  std::memset(field, 0, size);
  if (text == nullptr) return;
  size_t n = strnlen(text, size - 1);
  std::memcpy(field, text, n);
}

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
  PutU32(block + kLogHeaderVersionOffset, header.version);
  PutU32(block + kLogHeaderCreatorOffset, header.creator);
  PutU32(block + kLogHeaderReservedOffset, header.reserved);
  PutU32(block + kLogHeaderSlotCountOffset, header.slotCount);
  PutU32(block + kLogHeaderNextSlotOffset, header.nextSlot);
  PutU32(block + kLogHeaderSequenceOffset, header.sequence);
}

void DecodeLogFileHeader(const unsigned char block[kLogBlockSize], LogFileHeader *header) {
  header->version = GetU32(block + kLogHeaderVersionOffset);
  header->creator = GetU32(block + kLogHeaderCreatorOffset);
  header->reserved = GetU32(block + kLogHeaderReservedOffset);
  header->slotCount = GetU32(block + kLogHeaderSlotCountOffset);
  header->nextSlot = GetU32(block + kLogHeaderNextSlotOffset);
  header->sequence = GetU32(block + kLogHeaderSequenceOffset);
}

void EncodeLogSlot(const LogSlot &slot, unsigned char block[kLogBlockSize]) {
  std::memset(block, 0, kLogBlockSize);
  PutU32(block + kLogSlotSequenceOffset, slot.sequence);
  PutU32(block + kLogSlotLevelOffset, slot.level);
  PutU32(block + kLogSlotErrnoOffset, slot.errorNumber);
  PutU32(block + kLogSlotTimeOffset, slot.time);
  PutText(block + kLogSlotUserNameOffset, kLogSlotUserNameSize, slot.userName);
  PutU32(block + kLogSlotRequestWord1Offset, slot.requestWord1);
  PutU32(block + kLogSlotRequestWord2Offset, slot.requestWord2);
  PutText(block + kLogSlotTextOffset, kLogSlotTextSize, slot.text);
}

void DecodeLogSlot(const unsigned char block[kLogBlockSize], LogSlot *slot) {
  slot->sequence = GetU32(block + kLogSlotSequenceOffset);
  slot->level = GetU32(block + kLogSlotLevelOffset);
  slot->errorNumber = GetU32(block + kLogSlotErrnoOffset);
  slot->time = GetU32(block + kLogSlotTimeOffset);
  std::memcpy(slot->userName, block + kLogSlotUserNameOffset, kLogSlotUserNameSize);
  slot->userName[kLogSlotUserNameSize - 1] = '\0';
  slot->requestWord1 = GetU32(block + kLogSlotRequestWord1Offset);
  slot->requestWord2 = GetU32(block + kLogSlotRequestWord2Offset);
  std::memcpy(slot->text, block + kLogSlotTextOffset, kLogSlotTextSize);
  slot->text[kLogSlotTextSize - 1] = '\0';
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

void SetLogRequestWords(uint32_t word1, uint32_t word2) {
  requestWord1 = word1;
  requestWord2 = word2;
}
