// AuthUser: the server's 572-byte user record, in memory as on the wire and
// in files (its layout: common/auth_user_layout.h, shared with the export
// tool). Texts are NUL-terminated in their fixed fields (a field of N bytes
// holds at most N - 1 characters); reserved bytes are zero.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/auth_user_layout.h"

// AuthUser::mailTime, and the ini key mail_time: when a user is mailed.
enum MailTime : int32_t {
  kMailTimeNew = 0,
  kMailTimeDaily = 1,
  kMailTimeOutstanding = 2,
  kMailTimeNever = 3,
};

constexpr int kDisplayWords = static_cast<int>(kAuthUserDisplayWords);

struct AuthUser {
  char userName[32];                // 0
  uint32_t passwordHash;            // 32
  char fullName[64];                // 36
  char email[128];                  // 100
  char companyName[64];             // 228
  int32_t level;                    // 292
  int32_t administrator;            // 296
  uint8_t reserved300[4];           // 300
  uint32_t uid;                     // 304
  uint8_t reserved308[8];           // 308
  int32_t mailTime;                 // 316
  uint32_t display[kDisplayWords];  // 320
  int32_t adUser;                   // 392
  uint8_t reserved396[36];          // 396
  int32_t pco;                      // 432
  uint8_t reserved436[136];         // 436
};
static_assert(sizeof(AuthUser) == kAuthUserSize, "AuthUser is 572 bytes");
static_assert(offsetof(AuthUser, userName) == kAuthUserNameOffset &&
                  sizeof(AuthUser::userName) == kAuthUserNameSize &&
                  offsetof(AuthUser, passwordHash) == kAuthUserPasswordHashOffset &&
                  offsetof(AuthUser, fullName) == kAuthUserFullNameOffset &&
                  sizeof(AuthUser::fullName) == kAuthUserFullNameSize &&
                  offsetof(AuthUser, email) == kAuthUserEmailOffset &&
                  sizeof(AuthUser::email) == kAuthUserEmailSize &&
                  offsetof(AuthUser, companyName) == kAuthUserCompanyOffset &&
                  sizeof(AuthUser::companyName) == kAuthUserCompanySize &&
                  offsetof(AuthUser, level) == kAuthUserLevelOffset &&
                  offsetof(AuthUser, administrator) == kAuthUserAdministratorOffset &&
                  offsetof(AuthUser, uid) == kAuthUserUidOffset &&
                  offsetof(AuthUser, mailTime) == kAuthUserMailTimeOffset &&
                  offsetof(AuthUser, display) == kAuthUserDisplayOffset &&
                  offsetof(AuthUser, adUser) == kAuthUserAdUserOffset &&
                  offsetof(AuthUser, pco) == kAuthUserPcoOffset,
              "AuthUser field offsets");

// Field by field, little-endian, at the record's offsets.
void EncodeAuthUser(const AuthUser &user, unsigned char image[kAuthUserSize]);
