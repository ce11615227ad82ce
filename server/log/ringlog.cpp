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
#include "common/safefile.h"
#include "platform/clock.h"

namespace {

// Whether the held file was deleted is asked at most this often: lines in
// between go to a file nobody can read any more, which is what becomes of
// lines logged to a deleted log anyway.
constexpr int64_t kDeletedCheckMs = 200;

// The ring log's one state.
struct RingLogState {
  std::string path;
  bool headerKept = false;
  LogFileHeader keptHeader = {};
  // The log file, held open from the first line that found a usable header:
  // each line is then two writes, and the file stays readable to anyone
  // between them. -1 when not open.
  int fd = -1;
  int64_t nextDeletedCheckMs = 0;
  // The request every slot names (SetLogRequestUserName, SetLogRequestWords).
  std::string requestUserName;
  uint32_t requestWord1 = 0;
  uint32_t requestWord2 = 0;
};

RingLogState g_log;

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

// The text cut to at most max characters, with its NUL (no padding: the
// encoder pads the field).
void CopyCut(char *field, const char *text, size_t max) {
  size_t n = strnlen(text, max);
  std::memcpy(field, text, n);
  field[n] = '\0';
}

void CloseHeldLog() {
  if (g_log.fd >= 0) close(g_log.fd);
  g_log.fd = -1;
  g_log.nextDeletedCheckMs = 0;
}

int64_t CoarseMonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A header is used only when every field fits the file it heads: a damaged
// or foreign header can then neither send a write far beyond the end of
// the file, nor make it grow for ever, nor keep lines out of it.
bool HeaderFitsFile(const LogFileHeader &h, off_t fileSize) {
  if (h.version != kLogFileVersion) return false;
  if (h.slotCount < 2) return false;
  if (h.nextSlot < 1 || h.nextSlot >= h.slotCount) return false;
  uint64_t size = static_cast<uint64_t>(fileSize);
  if (size < kLogBlockSize || size > static_cast<uint64_t>(h.slotCount) * kLogBlockSize)
    return false;
  return static_cast<uint64_t>(h.nextSlot) * kLogBlockSize <= size;
}

// Reads block 0 of an open log file: true with *header when it fits.
bool ReadFittingHeader(int fd, LogFileHeader *header) {
  unsigned char block[kLogBlockSize];
  struct stat st;
  if (pread(fd, block, sizeof block, 0) != static_cast<ssize_t>(sizeof block) ||
      fstat(fd, &st) != 0)
    return false;
  DecodeLogFileHeader(block, header);
  return HeaderFitsFile(*header, st.st_size);
}

// The held descriptor when the file it names is still there; else the file
// now at the path (only a regular file, opened without blocking), whose
// header is read when none is kept. -1 when there is nothing to write to.
int LogFileForWriting() {
  if (g_log.fd >= 0) {
    int64_t now = CoarseMonotonicMs();
    if (now < g_log.nextDeletedCheckMs) return g_log.fd;
    struct stat st;
    // A log deleted (or replaced) while the server runs is let go.
    if (fstat(g_log.fd, &st) == 0 && st.st_nlink > 0) {
      g_log.nextDeletedCheckMs = now + kDeletedCheckMs;
      return g_log.fd;
    }
    CloseHeldLog();
  }
  int fd = OpenRegularFile(g_log.path.c_str(), O_RDWR);
  if (fd < 0) return -1;
  if (!g_log.headerKept) {
    LogFileHeader header;
    if (!ReadFittingHeader(fd, &header)) {
      close(fd);
      return -1;
    }
    g_log.keptHeader = header;
    g_log.headerKept = true;
  }
  g_log.fd = fd;
  return g_log.fd;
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
  // Every byte is written once: the fields, the two texts with their
  // padding, and the zero gap between them.
  std::memset(block + kLogSlotRequestWord2Offset + 4, 0,
              kLogSlotTextOffset - kLogSlotRequestWord2Offset - 4);
  PutLE32(block + kLogSlotSequenceOffset, slot.sequence);
  PutLE32(block + kLogSlotLevelOffset, slot.level);
  PutLE32(block + kLogSlotErrnoOffset, slot.errorNumber);
  PutLE32(block + kLogSlotTimeOffset, slot.time);
  PutFixedText(block + kLogSlotUserNameOffset, kLogSlotUserNameSize, slot.userName);
  PutLE32(block + kLogSlotRequestWord1Offset, slot.requestWord1);
  PutLE32(block + kLogSlotRequestWord2Offset, slot.requestWord2);
  PutFixedText(block + kLogSlotTextOffset, kLogSlotTextSize, slot.text);
}

void SetLogPath(const char *path) {
  CloseHeldLog();
  g_log.path = path != nullptr ? path : "";
  g_log.headerKept = false;
}

const char *GetLogPath(void) { return g_log.path.empty() ? nullptr : g_log.path.c_str(); }

int CreateLogFile(uint32_t creator, uint32_t slotCount) {
  CloseHeldLog();
  g_log.headerKept = false;
  if (g_log.path.empty()) return -1;
  // Written beside the old file and renamed over it, so that a failed
  // write leaves the old log in place instead of a broken one.
  std::string tempPath = g_log.path + ".new";
  int fd = CreateFreshTempFile(tempPath.c_str(), 0644);
  if (fd < 0) return -1;
  LogFileHeader header = {kLogFileVersion, creator, 0, slotCount, 1, 1};
  unsigned char block[kLogBlockSize];
  EncodeLogFileHeader(header, block);
  if (!WriteAll(fd, block, sizeof block, 0)) {
    close(fd);
    unlink(tempPath.c_str());
    return -1;
  }
  return CommitTempFile(fd, tempPath.c_str(), g_log.path.c_str()) == 0 ? 0 : -1;
}

void AppendLogSlot(uint32_t level, const char *text) {
  if (g_log.path.empty() || text == nullptr) return;
  LogSlot slot;
  slot.errorNumber = static_cast<uint32_t>(errno);
  slot.level = level;
  CopyCut(slot.userName, g_log.requestUserName.c_str(), kLogSlotUserNameSize - 1);
  slot.requestWord1 = g_log.requestWord1;
  slot.requestWord2 = g_log.requestWord2;
  CopyCut(slot.text, text, kLogSlotTextSize - 1);

  int savedErrno = errno;
  int fd = LogFileForWriting();
  if (fd < 0) {
    errno = savedErrno;
    return;
  }
  slot.time = static_cast<uint32_t>(ClockNow());
  slot.sequence = g_log.keptHeader.sequence;
  g_log.keptHeader.sequence++;

  unsigned char block[kLogBlockSize];
  EncodeLogSlot(slot, block);
  if (!WriteAll(fd, block, sizeof block,
                static_cast<off_t>(g_log.keptHeader.nextSlot) * kLogBlockSize)) {
    CloseHeldLog();
    errno = savedErrno;
    return;
  }
  g_log.keptHeader.nextSlot++;
  if (g_log.keptHeader.nextSlot == g_log.keptHeader.slotCount) g_log.keptHeader.nextSlot = 1;
  EncodeLogFileHeader(g_log.keptHeader, block);
  WriteAll(fd, block, sizeof block, 0);
  errno = savedErrno;
}

void AppendLogSlotLine(const char *text) { AppendLogSlot(0, text); }

int GetLogSlotCount(void) {
  if (g_log.path.empty()) return -1;
  int fd = OpenRegularFile(g_log.path.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  LogFileHeader header;
  bool fits = ReadFittingHeader(fd, &header);
  close(fd);
  return fits ? static_cast<int>(header.slotCount) : -1;
}

void SetLogRequestUserName(const char *name) {
  g_log.requestUserName = name != nullptr ? name : "";
}

void SetLogRequestWords(uint32_t word1, uint32_t word2) {
  g_log.requestWord1 = word1;
  g_log.requestWord2 = word2;
}
