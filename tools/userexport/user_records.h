// Record layouts of the archive's user files and their field-by-field readers.
//
// Every input file is a 4-byte little-endian version word followed by a
// scrambled payload of fixed-size records. Version 1 means the writer was
// little-endian; 0x01000000 (1 written big-endian) means big-endian integers.
// Text fields are bounded to their width: a field with no NUL is taken whole
// and never runs into the next field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/auth_user_layout.h"

constexpr uint32_t kVersionLittleEndian = 1;
constexpr uint32_t kVersionBigEndian = 0x01000000;
constexpr long kVersionWordSize = 4;

// _AUUSERS.DAT: the server's 572-byte user record (common/auth_user_layout.h).

// _USERS.DAT: one archive user.
constexpr size_t kArchiveUserSize = 104;
constexpr size_t kArchiveUserNameOffset = 0;  // char[80]
constexpr size_t kArchiveUserNameSize = 80;
constexpr size_t kArchiveUserPasswordOffset = 80;  // char[20], the plain password
constexpr size_t kArchiveUserPasswordSize = 20;
constexpr size_t kArchiveUserAccessLevelOffset = 100;  // u32 in the writer's byte order
static_assert(kArchiveUserNameOffset + kArchiveUserNameSize == kArchiveUserPasswordOffset,
              "userName");
static_assert(kArchiveUserPasswordOffset + kArchiveUserPasswordSize ==
                  kArchiveUserAccessLevelOffset,
              "password");
static_assert(kArchiveUserAccessLevelOffset + 4 == kArchiveUserSize, "ArchiveUser size");

// _PERMS.DAT: one access level; only its name is read.
constexpr size_t kAccessLevelSize = 2644;
constexpr size_t kAccessLevelNameOffset = 1620;
static_assert(kAccessLevelNameOffset < kAccessLevelSize, "ArchiveAccessLevel name");

// Decoded records: each text holds its whole field plus a NUL.
struct AuthUser {
  char userName[kAuthUserNameSize + 1];
  uint32_t passwordHash;
  char email[kAuthUserEmailSize + 1];
  char companyName[kAuthUserCompanySize + 1];
  int32_t level;
  int32_t administrator;
  int32_t mailTime;
  uint32_t display[kAuthUserDisplayWords];
  int32_t pco;
};

struct ArchiveUser {
  char userName[kArchiveUserNameSize + 1];
  char password[kArchiveUserPasswordSize + 1];
  uint32_t accessLevel;
};

uint32_t ReverseU32(uint32_t value);

// Unscrambles a whole payload with the archive files' seed as one stream,
// however long it is: the scrambler takes an int length per call, so the
// payload goes in pieces of at most pieceSize bytes.
constexpr size_t kScramblePieceSize = size_t(1) << 30;
void UnscrambleArchivePayload(unsigned char *payload, size_t length,
                              size_t pieceSize = kScramblePieceSize);

// REQUIRES: record holds kAuthUserSize bytes of little-endian data.
void DecodeAuthUser(const unsigned char *record, AuthUser *user);
// REQUIRES: record holds kArchiveUserSize bytes; accessLevel is read
// little-endian and left for the caller to reverse for big-endian files.
void DecodeArchiveUser(const unsigned char *record, ArchiveUser *user);

// Number of leading records whose userName is not empty: the list ends at the
// first empty name.
size_t CountListedRecords(const unsigned char *payload, size_t count, size_t recordSize);

// 1 for the built-in accounts that are never exported.
int IsBuiltInAccount(const char *userName);
