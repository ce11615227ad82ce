#include "server/users/auth_user.h"

#include <cstring>

#include "common/byteorder.h"
#include "common/fixedtext.h"

void EncodeAuthUser(const AuthUser &u, unsigned char image[kAuthUserSize]) {
  memset(image, 0, kAuthUserSize);
  PutFixedText(image + kAuthUserNameOffset, sizeof u.userName, u.userName);
  PutLE32(image + kAuthUserPasswordHashOffset, u.passwordHash);
  PutFixedText(image + kAuthUserFullNameOffset, sizeof u.fullName, u.fullName);
  PutFixedText(image + kAuthUserEmailOffset, sizeof u.email, u.email);
  PutFixedText(image + kAuthUserCompanyOffset, sizeof u.companyName, u.companyName);
  PutLE32(image + kAuthUserLevelOffset, static_cast<uint32_t>(u.level));
  PutLE32(image + kAuthUserAdministratorOffset, static_cast<uint32_t>(u.administrator));
  PutLE32(image + kAuthUserUidOffset, u.uid);
  PutLE32(image + kAuthUserMailTimeOffset, static_cast<uint32_t>(u.mailTime));
  for (int i = 0; i < kDisplayWords; ++i)
    PutLE32(image + kAuthUserDisplayOffset + 4 * i, u.display[i]);
  PutLE32(image + kAuthUserAdUserOffset, static_cast<uint32_t>(u.adUser));
  PutLE32(image + kAuthUserPcoOffset, static_cast<uint32_t>(u.pco));
}

void DecodeAuthUser(const unsigned char image[kAuthUserSize], AuthUser &u) {
  memset(&u, 0, sizeof u);
  GetFixedText(u.userName, sizeof u.userName, image + kAuthUserNameOffset, sizeof u.userName);
  u.passwordHash = GetLE32(image + kAuthUserPasswordHashOffset);
  GetFixedText(u.fullName, sizeof u.fullName, image + kAuthUserFullNameOffset, sizeof u.fullName);
  GetFixedText(u.email, sizeof u.email, image + kAuthUserEmailOffset, sizeof u.email);
  GetFixedText(u.companyName, sizeof u.companyName, image + kAuthUserCompanyOffset,
               sizeof u.companyName);
  u.level = static_cast<int32_t>(GetLE32(image + kAuthUserLevelOffset));
  u.administrator = static_cast<int32_t>(GetLE32(image + kAuthUserAdministratorOffset));
  u.uid = GetLE32(image + kAuthUserUidOffset);
  u.mailTime = static_cast<int32_t>(GetLE32(image + kAuthUserMailTimeOffset));
  for (int i = 0; i < kDisplayWords; ++i)
    u.display[i] = GetLE32(image + kAuthUserDisplayOffset + 4 * i);
  u.adUser = static_cast<int32_t>(GetLE32(image + kAuthUserAdUserOffset));
  u.pco = static_cast<int32_t>(GetLE32(image + kAuthUserPcoOffset));
}
