/*
 * Converts AuthEntry records to and from the fixed 4700-byte little-endian image, and maps small
 * numbers to user fields, record sizes and action words. EncodeAuthEntry and DecodeAuthEntry walk
 * the same fields in the same order at the AuthEntryOffset positions. They use
 * PutFixedText/GetFixedText for texts and PutLE32/GetLE32 for integers, so the image never depends
 * on the in-memory layout. Both reach user1 to user8 through AuthEntryUserField by index.
 * AuthEntryRecordSize chooses a record size by file version, and EntryActionWord gives the printed
 * word for an action.
 */
#include "server/model/authentry.h"

#include <cstring>

#include "common/byteorder.h"
#include "common/fixedtext.h"

// A switch over the index lets callers loop over the user fields by number; 0, 9 or a negative n
// gives nullptr, so a caller passing an unchecked n must test the result.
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

// Reuses the non-const overload; the cast only selects it, and the pointer is made const again on
// return, so nothing is written through it.
const char *AuthEntryUserField(const AuthEntry *entry, int n) {
  return AuthEntryUserField(const_cast<AuthEntry *>(entry), n);
}

// strnlen stops at 32, the field's size, so a text with no NUL in its first 32 bytes gives 32 and
// fails. A 31-character text gives 31 < 32 and fits; a 32-character one does not. nullptr never
// fits.
bool FitsReferenceField(const char *reference) {
  return reference != nullptr &&
         strnlen(reference, sizeof(AuthEntry::reference)) < sizeof(AuthEntry::reference);
}

void EncodeAuthEntry(const AuthEntry *e, unsigned char *image) {
  namespace O = AuthEntryOffset;
  // Zeroing first makes every byte that no field writes zero.
  std::memset(image, 0, kAuthEntrySize);
  PutFixedText(image + O::routeName, sizeof e->routeName, e->routeName);
  // Signed fields are cast to uint32_t so their two's-complement bits are written; DecodeAuthEntry
  // casts back to int32_t, so a negative value such as -1 travels as 0xFFFFFFFF and returns as -1.
  PutLE32(image + O::routeVersion, static_cast<uint32_t>(e->routeVersion));
  PutLE32(image + O::stateNumber, static_cast<uint32_t>(e->stateNumber));
  PutFixedText(image + O::reference, sizeof e->reference, e->reference);
  PutLE32(image + O::entryTime, e->entryTime);
  PutLE32(image + O::status, static_cast<uint32_t>(e->status));
  PutLE32(image + O::numRemindersSent, static_cast<uint32_t>(e->numRemindersSent));
  PutFixedText(image + O::archTable, sizeof e->archTable, e->archTable);
  PutFixedText(image + O::archField, sizeof e->archField, e->archField);
  PutFixedText(image + O::archValue, sizeof e->archValue, e->archValue);
  PutFixedText(image + O::docRef, sizeof e->docRef, e->docRef);
  PutFixedText(image + O::other, sizeof e->other, e->other);
  PutLE32(image + O::changeNeeded, static_cast<uint32_t>(e->changeNeeded));
  PutFixedText(image + O::comment, sizeof e->comment, e->comment);
  // The eight 256-byte user fields lie back to back, so field n starts at user1 + (n - 1) * 256;
  // user3, for example, is at 2616 + 512 = 3128. The literal 256 must match sizeof
  // AuthEntry::user1.
  for (int n = 1; n <= 8; n++)
    PutFixedText(image + O::user1 + (n - 1) * 256, 256, AuthEntryUserField(e, n));
  PutFixedText(image + O::username, sizeof e->username, e->username);
  PutLE32(image + O::action, static_cast<uint32_t>(e->action));
}

void DecodeAuthEntry(const unsigned char *image, AuthEntry *e) {
  namespace O = AuthEntryOffset;
  // Zero-filling first means any byte of the record that no Get call writes stays zero.
  std::memset(e, 0, sizeof *e);
  GetFixedText(e->routeName, sizeof e->routeName, image + O::routeName, sizeof e->routeName);
  e->routeVersion = static_cast<int32_t>(GetLE32(image + O::routeVersion));
  e->stateNumber = static_cast<int32_t>(GetLE32(image + O::stateNumber));
  GetFixedText(e->reference, sizeof e->reference, image + O::reference, sizeof e->reference);
  e->entryTime = GetLE32(image + O::entryTime);
  e->status = static_cast<int32_t>(GetLE32(image + O::status));
  e->numRemindersSent = static_cast<int32_t>(GetLE32(image + O::numRemindersSent));
  GetFixedText(e->archTable, sizeof e->archTable, image + O::archTable, sizeof e->archTable);
  GetFixedText(e->archField, sizeof e->archField, image + O::archField, sizeof e->archField);
  GetFixedText(e->archValue, sizeof e->archValue, image + O::archValue, sizeof e->archValue);
  GetFixedText(e->docRef, sizeof e->docRef, image + O::docRef, sizeof e->docRef);
  GetFixedText(e->other, sizeof e->other, image + O::other, sizeof e->other);
  e->changeNeeded = static_cast<int32_t>(GetLE32(image + O::changeNeeded));
  GetFixedText(e->comment, sizeof e->comment, image + O::comment, sizeof e->comment);
  // Mirrors the encode loop with the same offsets, so a record encoded and decoded lands in the
  // same user fields.
  for (int n = 1; n <= 8; n++)
    GetFixedText(AuthEntryUserField(e, n), 256, image + O::user1 + (n - 1) * 256, 256);
  GetFixedText(e->username, sizeof e->username, image + O::username, sizeof e->username);
  e->action = static_cast<int32_t>(GetLE32(image + O::action));
}

// The shorter sizes end exactly where later fields begin: 2356 is the offset of changeNeeded
// (version 2 on) and 4664 that of username (version 3 on). 0 marks an unknown version, so callers
// must not use it as a size.
int AuthEntryRecordSize(int version) {
  switch (version) {
    case 1: return kAuthEntryV1Size;
    case 2: return kAuthEntryV2Size;
    case 3: return kAuthEntrySize;
    default: return 0;
  }
}

// Actions 1 to 12 each get their word; 0 (EntryActionUnknown) and every other value fall to
// "Unknown". The words are string literals, so the pointer stays valid and must not be freed.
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
