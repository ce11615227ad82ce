// Fixed-width text fields; expected bytes written by hand.
#include "common/fixedtext.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(FixedText, PutKeepsWidthLessOneAndClearsTheWholeField) {
  struct Case {
    const char *text;
    unsigned char expected[6];
  };
  const Case cases[] = {
      {"abcdefgh", {'a', 'b', 'c', 'd', 'e', 0}},
      {"ab", {'a', 'b', 0, 0, 0, 0}},
      {"", {0, 0, 0, 0, 0, 0}},
      {nullptr, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    unsigned char field[8];
    memset(field, 0xAA, sizeof field);
    PutFixedText(field, 6, c.text);
    EXPECT_EQ(memcmp(field, c.expected, 6), 0) << (c.text ? c.text : "(null)");
    EXPECT_EQ(field[6], 0xAA) << "wrote beyond the field";
  }
}

TEST(FixedText, GetIsBoundedByFieldAndByDestination) {
  // Exactly the field's bytes on the heap, so a read beyond it is caught.
  std::vector<unsigned char> full = {'w', 'x', 'y', 'z'};
  char wide[5];
  GetFixedText(wide, sizeof wide, full.data(), full.size());
  EXPECT_STREQ(wide, "wxyz");  // a whole field when the destination has room
  char same[4];
  GetFixedText(same, sizeof same, full.data(), full.size());
  EXPECT_STREQ(same, "wxy");  // width less one when it has not

  const unsigned char early[4] = {'a', 0, 'z', 'z'};
  char dest[8];
  memset(dest, 'Q', sizeof dest);
  GetFixedText(dest, sizeof dest, early, sizeof early);
  const char expected[8] = {'a', 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(dest, expected, sizeof dest), 0);
}

}  // namespace
