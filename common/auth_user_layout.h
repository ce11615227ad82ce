// The layout of AuthUser, the 572-byte user record: the server's user
// directory keeps its users in this form, and the archive's _AUUSERS.DAT
// holds records of the same layout, which the export tool reads. Integers
// are little-endian; each text field holds at most its size - 1 characters
// and a NUL (readers bound it to its size); bytes between fields are zero.
#pragma once

#include <cstddef>

constexpr size_t kAuthUserSize = 572;
constexpr size_t kAuthUserNameOffset = 0;  // char[32]
constexpr size_t kAuthUserNameSize = 32;
constexpr size_t kAuthUserPasswordHashOffset = 32;  // u32
constexpr size_t kAuthUserFullNameOffset = 36;      // char[64]
constexpr size_t kAuthUserFullNameSize = 64;
constexpr size_t kAuthUserEmailOffset = 100;  // char[128]
constexpr size_t kAuthUserEmailSize = 128;
constexpr size_t kAuthUserCompanyOffset = 228;  // char[64]
constexpr size_t kAuthUserCompanySize = 64;
constexpr size_t kAuthUserLevelOffset = 292;          // i32
constexpr size_t kAuthUserAdministratorOffset = 296;  // i32
constexpr size_t kAuthUserUidOffset = 304;            // u32
constexpr size_t kAuthUserMailTimeOffset = 316;       // i32
constexpr size_t kAuthUserDisplayOffset = 320;        // u32[18]
constexpr size_t kAuthUserDisplayWords = 18;
constexpr size_t kAuthUserAdUserOffset = 392;  // i32
constexpr size_t kAuthUserPcoOffset = 432;     // i32
constexpr size_t kAuthUserTailReserved = 136;  // zero to the end

static_assert(kAuthUserNameOffset + kAuthUserNameSize == kAuthUserPasswordHashOffset, "userName");
static_assert(kAuthUserPasswordHashOffset + 4 == kAuthUserFullNameOffset, "passwordHash");
static_assert(kAuthUserFullNameOffset + kAuthUserFullNameSize == kAuthUserEmailOffset, "fullName");
static_assert(kAuthUserEmailOffset + kAuthUserEmailSize == kAuthUserCompanyOffset, "email");
static_assert(kAuthUserCompanyOffset + kAuthUserCompanySize == kAuthUserLevelOffset, "companyName");
static_assert(kAuthUserLevelOffset + 4 == kAuthUserAdministratorOffset, "level");
static_assert(kAuthUserDisplayOffset + 4 * kAuthUserDisplayWords == kAuthUserAdUserOffset,
              "display");
static_assert(kAuthUserPcoOffset + 4 + kAuthUserTailReserved == kAuthUserSize, "AuthUser size");
