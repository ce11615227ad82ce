#include "server/users/auth_user.h"

#include <cstring>

#include "common/byteorder.h"
#include "common/fixedtext.h"

void EncodeAuthUser(const AuthUser &u, unsigned char image[kAuthUserSize]) {
  memset(image, 0, kAuthUserSize);
  PutFixedText(image + 0, sizeof u.userName, u.userName);
  PutLE32(image + 32, u.passwordHash);
  PutFixedText(image + 36, sizeof u.fullName, u.fullName);
  PutFixedText(image + 100, sizeof u.email, u.email);
  PutFixedText(image + 228, sizeof u.companyName, u.companyName);
  PutLE32(image + 292, static_cast<uint32_t>(u.level));
  PutLE32(image + 296, static_cast<uint32_t>(u.administrator));
  PutLE32(image + 304, u.uid);
  PutLE32(image + 316, static_cast<uint32_t>(u.mailTime));
  for (int i = 0; i < kDisplayWords; ++i) PutLE32(image + 320 + 4 * i, u.display[i]);
  PutLE32(image + 392, static_cast<uint32_t>(u.adUser));
  PutLE32(image + 432, static_cast<uint32_t>(u.pco));
}

void DecodeAuthUser(const unsigned char image[kAuthUserSize], AuthUser &u) {
  memset(&u, 0, sizeof u);
  GetFixedText(u.userName, sizeof u.userName, image + 0, sizeof u.userName);
  u.passwordHash = GetLE32(image + 32);
  GetFixedText(u.fullName, sizeof u.fullName, image + 36, sizeof u.fullName);
  GetFixedText(u.email, sizeof u.email, image + 100, sizeof u.email);
  GetFixedText(u.companyName, sizeof u.companyName, image + 228, sizeof u.companyName);
  u.level = static_cast<int32_t>(GetLE32(image + 292));
  u.administrator = static_cast<int32_t>(GetLE32(image + 296));
  u.uid = GetLE32(image + 304);
  u.mailTime = static_cast<int32_t>(GetLE32(image + 316));
  for (int i = 0; i < kDisplayWords; ++i) u.display[i] = GetLE32(image + 320 + 4 * i);
  u.adUser = static_cast<int32_t>(GetLE32(image + 392));
  u.pco = static_cast<int32_t>(GetLE32(image + 432));
}
