// AuthUser: the server's 572-byte user record, also the record layout of the
// archive's _AUUSERS.DAT. Texts are NUL-terminated in their fixed fields (a
// field of N bytes holds at most N - 1 characters); reserved bytes are zero.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kAuthUserSize = 572;

// AuthUser::mailTime, and the ini key mail_time: when a user is mailed.
enum MailTime : int32_t {
  kMailTimeNew = 0,
  kMailTimeDaily = 1,
  kMailTimeOutstanding = 2,
  kMailTimeNever = 3,
};
constexpr int kDisplayWords = 18;

struct AuthUser {
  char userName[32];       // 0
  uint32_t passwordHash;   // 32
  char fullName[64];       // 36
  char email[128];         // 100
  char companyName[64];    // 228
  int32_t level;           // 292
  int32_t administrator;   // 296
  uint8_t reserved300[4];  // 300
  uint32_t uid;            // 304
  uint8_t reserved308[8];  // 308
  int32_t mailTime;        // 316
  uint32_t display[kDisplayWords];  // 320
  int32_t adUser;          // 392
  uint8_t reserved396[36]; // 396
  int32_t pco;             // 432
  uint8_t reserved436[136];// 436
};
static_assert(sizeof(AuthUser) == kAuthUserSize, "AuthUser is 572 bytes");
static_assert(offsetof(AuthUser, uid) == 304 && offsetof(AuthUser, display) == 320 &&
                  offsetof(AuthUser, pco) == 432,
              "AuthUser field offsets");

// Field by field, little-endian, at the record's offsets.
void EncodeAuthUser(const AuthUser &user, unsigned char image[kAuthUserSize]);
// Texts bounded to their fields and always NUL-terminated.
void DecodeAuthUser(const unsigned char image[kAuthUserSize], AuthUser &user);
