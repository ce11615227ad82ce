#include "server/users/auth_user.h"

#include <cstring>

namespace {

void PutText(unsigned char *image, int offset, const char *text, size_t width) {
  size_t n = strnlen(text, width - 1);
  memset(image + offset, 0, width);
  memcpy(image + offset, text, n);
}

void GetText(const unsigned char *image, int offset, char *text, size_t width) {
  memcpy(text, image + offset, width - 1);
  text[width - 1] = '\0';
}

void PutU32(unsigned char *image, int offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) image[offset + i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t GetU32(const unsigned char *image, int offset) {
  return uint32_t(image[offset]) | uint32_t(image[offset + 1]) << 8 |
         uint32_t(image[offset + 2]) << 16 | uint32_t(image[offset + 3]) << 24;
}

}  // namespace

void EncodeAuthUser(const AuthUser &u, unsigned char image[kAuthUserSize]) {
  memset(image, 0, kAuthUserSize);
  PutText(image, 0, u.userName, sizeof u.userName);
  PutU32(image, 32, u.passwordHash);
  PutText(image, 36, u.fullName, sizeof u.fullName);
  PutText(image, 100, u.email, sizeof u.email);
  PutText(image, 228, u.companyName, sizeof u.companyName);
  PutU32(image, 292, static_cast<uint32_t>(u.level));
  PutU32(image, 296, static_cast<uint32_t>(u.administrator));
  PutU32(image, 304, u.uid);
  PutU32(image, 316, static_cast<uint32_t>(u.mailTime));
  for (int i = 0; i < kDisplayWords; ++i) PutU32(image, 320 + 4 * i, u.display[i]);
  PutU32(image, 392, static_cast<uint32_t>(u.adUser));
  PutU32(image, 432, static_cast<uint32_t>(u.pco));
}

void DecodeAuthUser(const unsigned char image[kAuthUserSize], AuthUser &u) {
  memset(&u, 0, sizeof u);
  GetText(image, 0, u.userName, sizeof u.userName);
  u.passwordHash = GetU32(image, 32);
  GetText(image, 36, u.fullName, sizeof u.fullName);
  GetText(image, 100, u.email, sizeof u.email);
  GetText(image, 228, u.companyName, sizeof u.companyName);
  u.level = static_cast<int32_t>(GetU32(image, 292));
  u.administrator = static_cast<int32_t>(GetU32(image, 296));
  u.uid = GetU32(image, 304);
  u.mailTime = static_cast<int32_t>(GetU32(image, 316));
  for (int i = 0; i < kDisplayWords; ++i) u.display[i] = GetU32(image, 320 + 4 * i);
  u.adUser = static_cast<int32_t>(GetU32(image, 392));
  u.pco = static_cast<int32_t>(GetU32(image, 432));
}
