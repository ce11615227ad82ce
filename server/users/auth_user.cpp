/*
 * Serialises an AuthUser into the record image field by field at the layout's offsets,
 * little-endian, so the result does not depend on host byte order.
 */
#include "server/users/auth_user.h"

#include <cstring>

#include "common/byteorder.h"
#include "common/fixedtext.h"

void EncodeAuthUser(const AuthUser &u, unsigned char image[kAuthUserSize]) {
  // Zeroing first means every byte not written, including the reserved ranges, stays zero.
  memset(image, 0, kAuthUserSize);
  PutFixedText(image + kAuthUserNameOffset, sizeof u.userName, u.userName);
  PutLE32(image + kAuthUserPasswordHashOffset, u.passwordHash);
  PutFixedText(image + kAuthUserFullNameOffset, sizeof u.fullName, u.fullName);
  PutFixedText(image + kAuthUserEmailOffset, sizeof u.email, u.email);
  PutFixedText(image + kAuthUserCompanyOffset, sizeof u.companyName, u.companyName);
  // Signed fields go out as their 32-bit two's-complement bits, e.g. level -1 as FF FF FF FF.
  PutLE32(image + kAuthUserLevelOffset, static_cast<uint32_t>(u.level));
  PutLE32(image + kAuthUserAdministratorOffset, static_cast<uint32_t>(u.administrator));
  PutLE32(image + kAuthUserUidOffset, u.uid);
  PutLE32(image + kAuthUserMailTimeOffset, static_cast<uint32_t>(u.mailTime));
  for (int i = 0; i < kDisplayWords; ++i)
    PutLE32(image + kAuthUserDisplayOffset + 4 * i, u.display[i]);
  PutLE32(image + kAuthUserAdUserOffset, static_cast<uint32_t>(u.adUser));
  PutLE32(image + kAuthUserPcoOffset, static_cast<uint32_t>(u.pco));
}
