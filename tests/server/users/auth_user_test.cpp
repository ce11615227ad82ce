// The 572-byte AuthUser record, golden bytes written from its offset table.
#include "server/users/auth_user.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "common/auth_user_layout.h"

namespace {

TEST(AuthUserRecord, FieldsAtTheirOffsets) {
  AuthUser u;
  // Zeroing the whole struct first means every field left unset, and any padding, is zero, to
  // match the zero bytes of expected.
  memset(&u, 0, sizeof u);
  strcpy(u.userName, "ab");
  // Multi-byte fields are written little-endian: 0x11223344 appears at offset 32 as 44 33 22 11.
  u.passwordHash = 0x11223344;
  strcpy(u.fullName, "F");
  strcpy(u.email, "e");
  strcpy(u.companyName, "c");
  // -2 is written as two's complement, low byte first: FE FF FF FF at offset 292.
  u.level = -2;
  u.administrator = 1;
  u.uid = 0xA1B2C3D4;
  u.mailTime = 3;
  u.display[0] = 0x01020304;
  // display[17] is at 320 + 17 × 4 = 388, the four FF bytes below.
  u.display[17] = 0xFFFFFFFF;
  u.adUser = 5;
  u.pco = 0x0102;
  // Filled with 0x77, yet the expected image is zero there, which shows these bytes are not
  // encoded.
  memset(u.reserved436, 0x77, sizeof u.reserved436);  // never written out
  unsigned char image[kAuthUserSize];
  EncodeAuthUser(u, image);

  unsigned char expected[kAuthUserSize] = {0};
  expected[0] = 'a';
  expected[1] = 'b';
  expected[32] = 0x44;
  expected[33] = 0x33;
  expected[34] = 0x22;
  expected[35] = 0x11;
  expected[36] = 'F';
  expected[100] = 'e';
  expected[228] = 'c';
  expected[292] = 0xFE;
  expected[293] = 0xFF;
  expected[294] = 0xFF;
  expected[295] = 0xFF;
  expected[296] = 1;
  expected[304] = 0xD4;
  expected[305] = 0xC3;
  expected[306] = 0xB2;
  expected[307] = 0xA1;
  expected[316] = 3;
  expected[320] = 0x04;
  expected[321] = 0x03;
  expected[322] = 0x02;
  expected[323] = 0x01;
  expected[388] = expected[389] = expected[390] = expected[391] = 0xFF;
  expected[392] = 5;
  // pco is two bytes, low byte first, at offset 432.
  expected[432] = 0x02;
  expected[433] = 0x01;
  EXPECT_EQ(memcmp(image, expected, kAuthUserSize), 0);
}

}  // namespace
