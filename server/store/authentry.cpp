/*
 * Converts an AuthEntry to and from its fixed-size record image. Each field sits at its
 * AuthEntryOffset position: whole numbers as four little-endian bytes, and texts as NUL-padded
 * byte runs, so an image reads back the same on any host byte order. Encode clears the image first
 * and Decode clears the entry first, so the bytes after each text are always zero. Older, shorter
 * records are raised to the current size before decoding, and action codes are turned into words
 * for display.
 */
#include "server/store/authentry.h"

#include <cstring>

namespace {

// Low byte first: 513 (0x0201) is stored as 01 02 00 00. A negative int32 field cast to uint32
// keeps its bit pattern, so -1 becomes FF FF FF FF, and GetU32 with the int32_t cast gives -1
// back.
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

// Copies at most width - 1 bytes and writes no terminator; the NUL after the text comes from
// EncodeAuthEntry's memset of the whole image.
void PutText(unsigned char *p, const char *text, int width) {
  std::memcpy(p, text, strnlen(text, width - 1));
}

// Stops at the first NUL or after width - 1 bytes, then zeroes the rest of the field, so the
// result is always terminated: width 32 with "AB" in the image gives 2 bytes of text and 30 zeros.
void GetText(const unsigned char *p, char *text, int width) {
  size_t n = strnlen(reinterpret_cast<const char *>(p), width - 1);
  std::memcpy(text, p, n);
  std::memset(text + n, 0, width - n);
}

}  // namespace

// Any n outside 1 to 8 gives nullptr; the encode and decode loops pass only 1 to 8.
char *AuthEntryUserField(AuthEntry *entry, int n) {
  switch (n) {
    case 1: return entry->user1;
    case 2: return entry->user2;
    case 3: return entry->user3;
    case 4: return entry->user4;
    case 5: return entry->user5;
    case 6: return entry->user6;
    case 7: return entry->user7;
    case 8: return entry->user8;
    default: return nullptr;
  }
}

// Reuses the mutable switch; the pointer it returns is const again, so nothing is written through
// it.
const char *AuthEntryUserField(const AuthEntry *entry, int n) {
  return AuthEntryUserField(const_cast<AuthEntry *>(entry), n);
}

void EncodeAuthEntry(const AuthEntry *e, unsigned char *image) {
  namespace O = AuthEntryOffset;
  std::memset(image, 0, kAuthEntrySize);
  PutText(image + O::routeName, e->routeName, sizeof e->routeName);
  PutU32(image + O::routeVersion, static_cast<uint32_t>(e->routeVersion));
  PutU32(image + O::stateNumber, static_cast<uint32_t>(e->stateNumber));
  PutText(image + O::reference, e->reference, sizeof e->reference);
  PutU32(image + O::entryTime, e->entryTime);
  PutU32(image + O::status, static_cast<uint32_t>(e->status));
  PutU32(image + O::numRemindersSent, static_cast<uint32_t>(e->numRemindersSent));
  PutText(image + O::archTable, e->archTable, sizeof e->archTable);
  PutText(image + O::archField, e->archField, sizeof e->archField);
  PutText(image + O::archValue, e->archValue, sizeof e->archValue);
  PutText(image + O::docRef, e->docRef, sizeof e->docRef);
  PutText(image + O::other, e->other, sizeof e->other);
  PutU32(image + O::changeNeeded, static_cast<uint32_t>(e->changeNeeded));
  PutText(image + O::comment, e->comment, sizeof e->comment);
  // The eight user texts lie 256 bytes apart, user n at user1 + (n - 1) * 256.
  for (int n = 1; n <= 8; n++)
    PutText(image + O::user1 + (n - 1) * 256, AuthEntryUserField(e, n), 256);
  PutText(image + O::username, e->username, sizeof e->username);
  PutU32(image + O::action, static_cast<uint32_t>(e->action));
}

void DecodeAuthEntry(const unsigned char *image, AuthEntry *e) {
  namespace O = AuthEntryOffset;
  std::memset(e, 0, sizeof *e);
  GetText(image + O::routeName, e->routeName, sizeof e->routeName);
  e->routeVersion = static_cast<int32_t>(GetU32(image + O::routeVersion));
  e->stateNumber = static_cast<int32_t>(GetU32(image + O::stateNumber));
  GetText(image + O::reference, e->reference, sizeof e->reference);
  e->entryTime = GetU32(image + O::entryTime);
  e->status = static_cast<int32_t>(GetU32(image + O::status));
  e->numRemindersSent = static_cast<int32_t>(GetU32(image + O::numRemindersSent));
  GetText(image + O::archTable, e->archTable, sizeof e->archTable);
  GetText(image + O::archField, e->archField, sizeof e->archField);
  GetText(image + O::archValue, e->archValue, sizeof e->archValue);
  GetText(image + O::docRef, e->docRef, sizeof e->docRef);
  GetText(image + O::other, e->other, sizeof e->other);
  e->changeNeeded = static_cast<int32_t>(GetU32(image + O::changeNeeded));
  GetText(image + O::comment, e->comment, sizeof e->comment);
  for (int n = 1; n <= 8; n++)
    GetText(image + O::user1 + (n - 1) * 256, AuthEntryUserField(e, n), 256);
  GetText(image + O::username, e->username, sizeof e->username);
  e->action = static_cast<int32_t>(GetU32(image + O::action));
}

int AuthEntryRecordSize(int version) {
  switch (version) {
    case 1: return kAuthEntryV1Size;
    case 2: return kAuthEntryV2Size;
    case 3: return kAuthEntrySize;
    default: return 0;
  }
}

// Returns -1 for a version with no known size and leaves image untouched. Otherwise image must
// hold kAuthEntrySize bytes: the old record's bytes come first and every byte after them is zero.
int RaiseAuthEntryRecord(int version, const unsigned char *record, unsigned char *image) {
  int size = AuthEntryRecordSize(version);
  if (size == 0) return -1;
  // memmove: a caller may raise in place inside a 4700-byte buffer.
  std::memmove(image, record, size);
  std::memset(image + size, 0, kAuthEntrySize - size);
  return 0;
}

// Any code not listed, a negative one too, reads as "Unknown".
const char *EntryActionWord(int32_t action) {
  switch (action) {
    case EntryActionAccepted: return "Accepted";
    case EntryActionRejected: return "Rejected";
    case EntryActionQueried: return "Queried";
    case EntryActionCancelled: return "Cancelled";
    case EntryActionAcceptedWithChange: return "Accepted with change";
    case EntryActionNewEntry: return "New entry";
    case EntryActionChangeUserData: return "Change user data";
    case EntryActionChangeComment: return "Change comment";
    case EntryActionChangeRoute: return "Change route";
    case EntryActionReminder: return "Reminder";
    case EntryActionChangeOther: return "Change other";
    case EntryActionChangeGrid: return "Change grid";
    default: return "Unknown";
  }
}
