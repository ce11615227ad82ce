// Little-endian words; expected bytes written by hand.
#include "common/byteorder.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(ByteOrder, WordsAreLittleEndianWhateverTheHost) {
  unsigned char b[4];
  // PutLE32 writes the lowest byte first, whatever the host order.
  PutLE32(b, 0x11223344u);
  EXPECT_EQ(b[0], 0x44);
  EXPECT_EQ(b[1], 0x33);
  EXPECT_EQ(b[2], 0x22);
  EXPECT_EQ(b[3], 0x11);
  const unsigned char minusTwo[4] = {0xFE, 0xFF, 0xFF, 0xFF};
  // GetLE32 reads the same order back as an unsigned word.
  EXPECT_EQ(GetLE32(minusTwo), 0xFFFFFFFEu);

  std::vector<unsigned char> out = {0x99};
  // AppendLE32 adds the four bytes after what the vector already holds.
  AppendLE32(out, 0xA1B2C3D4u);
  EXPECT_EQ(out, (std::vector<unsigned char>{0x99, 0xD4, 0xC3, 0xB2, 0xA1}));
}

}  // namespace
