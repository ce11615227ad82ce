// AuthEntry: the record of one document on a route, as held in memory, in
// database rows and on the wire (the 4700-byte version-3 image). Versions 1
// and 2 only occur in old auth files and are raised to version 3 on reading.
//
// Texts are 8-bit and NUL-terminated inside their fixed fields: a field of N
// bytes holds at most N - 1 characters. Integers are little-endian on the
// wire. The image is always built and read field by field.
#pragma once

#include <cstdint>

constexpr int kAuthEntryV1Size = 2356;
constexpr int kAuthEntryV2Size = 4664;
constexpr int kAuthEntrySize = 4700;

// Special state numbers.
constexpr int CompletedOkState = 1024;
constexpr int CompletedFailState = 2048;
constexpr int QueryStateFlag = 4096;

// Bit of `status` that only clients set; cleared after validated user data.
constexpr int32_t kStatusUserDataPending = 0x10000;

enum EntryAction : int32_t {
  EntryActionUnknown = 0,
  EntryActionAccepted = 1,
  EntryActionRejected = 2,
  EntryActionQueried = 3,
  EntryActionCancelled = 4,
  EntryActionAcceptedWithChange = 5,
  EntryActionNewEntry = 6,
  EntryActionChangeUserData = 7,
  EntryActionChangeComment = 8,
  EntryActionChangeRoute = 9,
  EntryActionReminder = 10,
  EntryActionChangeOther = 11,
  EntryActionChangeGrid = 12,
};

struct AuthEntry {
  char routeName[32];
  int32_t routeVersion;
  int32_t stateNumber;
  char reference[32];
  uint32_t entryTime;
  int32_t status;
  int32_t numRemindersSent;
  char archTable[32];
  char archField[32];
  char archValue[32];
  char docRef[128];
  char other[2048];
  int32_t changeNeeded;  // version 2 on
  char comment[256];
  char user1[256];
  char user2[256];
  char user3[256];
  char user4[256];
  char user5[256];
  char user6[256];
  char user7[256];
  char user8[256];
  char username[32];  // version 3 on
  int32_t action;
};

// Offsets of the version-3 wire image.
namespace AuthEntryOffset {
constexpr int routeName = 0;
constexpr int routeVersion = 32;
constexpr int stateNumber = 36;
constexpr int reference = 40;
constexpr int entryTime = 72;
constexpr int status = 76;
constexpr int numRemindersSent = 80;
constexpr int archTable = 84;
constexpr int archField = 116;
constexpr int archValue = 148;
constexpr int docRef = 180;
constexpr int other = 308;
constexpr int changeNeeded = 2356;
constexpr int comment = 2360;
constexpr int user1 = 2616;  // user n at user1 + (n - 1) * 256
constexpr int username = 4664;
constexpr int action = 4696;
}  // namespace AuthEntryOffset

// The in-memory record happens to have no padding; the image code does not
// rely on that, but the database code hands the record around whole.
static_assert(sizeof(AuthEntry) == kAuthEntrySize, "AuthEntry must stay 4700 bytes");

// User-data text n (1..8), or nullptr for any other n.
char *AuthEntryUserField(AuthEntry *entry, int n);
const char *AuthEntryUserField(const AuthEntry *entry, int n);

// Whether the text fits a reference field (at most 31 characters). A longer
// one names no entry: the store would compare only its first 31.
bool FitsReferenceField(const char *reference);

// Writes the 4700-byte image: every field at its offset, each text cut to
// its width less one and NUL-padded, every other byte zero.
void EncodeAuthEntry(const AuthEntry *entry, unsigned char *image);

// Reads a 4700-byte image into a zero-filled record; texts are bounded to
// their fields and always NUL-terminated.
void DecodeAuthEntry(const unsigned char *image, AuthEntry *entry);

// Record size of file version 1, 2 or 3; 0 for any other version.
int AuthEntryRecordSize(int version);

// The word spool files print for an action; "Unknown" outside 1 to 12.
const char *EntryActionWord(int32_t action);
