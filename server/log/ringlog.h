// The server's ring log: a file of 1024-byte blocks, block 0 the header,
// blocks 1 .. slotCount-1 one log line each, written round and round so
// that the latest slotCount-1 lines survive without the file growing.
//
// File layout (all integers little-endian):
//   header  0 version(=1)  4 creator  8 reserved  12 slotCount
//          16 nextSlot    20 sequence  24..1023 zero
//   slot    0 sequence  4 level  8 errno  12 time  16 userName[32]
//          48 requestWord1  52 requestWord2  56..67 zero  68 text[956]
//
// A header is used only when all its fields fit the file (version 1, at
// least two slots, nextSlot inside the slots and inside the file, the file
// no longer than its slots); the start-up makes any other log anew. The log
// must be a regular file; it is opened without blocking.
//
// Every failure here is silent: a line that cannot be kept is only missing
// from the file. Nothing in this file logs, so it cannot recurse.
#pragma once

#include <cstdint>

constexpr unsigned kLogBlockSize = 1024;
constexpr uint32_t kLogFileVersion = 1;

constexpr unsigned kLogHeaderVersionOffset = 0;
constexpr unsigned kLogHeaderCreatorOffset = 4;
constexpr unsigned kLogHeaderReservedOffset = 8;
constexpr unsigned kLogHeaderSlotCountOffset = 12;
constexpr unsigned kLogHeaderNextSlotOffset = 16;
constexpr unsigned kLogHeaderSequenceOffset = 20;

constexpr unsigned kLogSlotSequenceOffset = 0;
constexpr unsigned kLogSlotLevelOffset = 4;
constexpr unsigned kLogSlotErrnoOffset = 8;
constexpr unsigned kLogSlotTimeOffset = 12;
constexpr unsigned kLogSlotUserNameOffset = 16;
constexpr unsigned kLogSlotUserNameSize = 32;
constexpr unsigned kLogSlotRequestWord1Offset = 48;
constexpr unsigned kLogSlotRequestWord2Offset = 52;
constexpr unsigned kLogSlotTextOffset = 68;
constexpr unsigned kLogSlotTextSize = 956;
static_assert(kLogSlotTextOffset + kLogSlotTextSize == kLogBlockSize, "slot is one block");
static_assert(kLogSlotUserNameOffset + kLogSlotUserNameSize == kLogSlotRequestWord1Offset,
              "slot layout");

struct LogFileHeader {
  uint32_t version;
  uint32_t creator;
  uint32_t reserved;
  uint32_t slotCount;
  uint32_t nextSlot;
  uint32_t sequence;
};

struct LogSlot {
  uint32_t sequence;
  uint32_t level;
  uint32_t errorNumber;
  uint32_t time;
  char userName[kLogSlotUserNameSize];
  uint32_t requestWord1;
  uint32_t requestWord2;
  char text[kLogSlotTextSize];
};

void EncodeLogFileHeader(const LogFileHeader &header, unsigned char block[kLogBlockSize]);
void DecodeLogFileHeader(const unsigned char block[kLogBlockSize], LogFileHeader *header);
void EncodeLogSlot(const LogSlot &slot, unsigned char block[kLogBlockSize]);

// The file every call below works on; nullptr or "" unsets it. Setting it
// drops the kept header.
void SetLogPath(const char *path);
const char *GetLogPath(void);

// Creates or replaces the file with a fresh header {1, creator, 0,
// slotCount, 1, 1}; drops the kept header. The new file is written as
// "<path>.new" (created afresh, never through a link), synced and renamed
// over the path. -1 when no path is set or the file cannot be written (an
// existing file is then left as it was).
int CreateLogFile(uint32_t creator, uint32_t slotCount);

// Writes one slot, then the kept header. Does nothing when no path is set,
// text is NULL or the file is missing (a deleted log is not created again).
// The file stays open between lines (close-on-exec); every line is in the
// file, in its slot, as soon as this returns.
void AppendLogSlot(uint32_t level, const char *text);

// The writer installed with SetLogSlotWriter: one slot of level 0.
void AppendLogSlotLine(const char *text);

// slotCount of the file's header, or -1 when it cannot be read or the header
// does not fit the file.
int GetLogSlotCount(void);

// The request user name and request words recorded in every slot; the
// listener sets them at every request.
void SetLogRequestUserName(const char *name);
void SetLogRequestWords(uint32_t word1, uint32_t word2);
