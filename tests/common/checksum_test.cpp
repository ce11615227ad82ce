// Known answers below were computed with a separate Python script (zlib's
// CRC-32 with the inversions undone, and the shift register as described).
#include "common/checksum.h"

#include <cstring>
#include <memory>

#include <gtest/gtest.h>

namespace {

const unsigned char kCheckText[] = "123456789";

// CalculateCRC32 takes its start value from the caller and applies no final inversion. The
// well-known check value therefore appears only in inverted form.
TEST(Crc32, KnownAnswersWithoutInversion) {
  EXPECT_EQ(CalculateCRC32(kCheckText, 9, 0xFFFFFFFFu), 0x340BC6D9u);  // ~0xCBF43926
  EXPECT_EQ(CalculateCRC32(kCheckText, 9, 0), 0x2DFD2D88u);
}

TEST(Crc32, ChainsAcrossCalls) {
  // Feeding the result for the first four bytes in as the start for the other five gives the
  // one-call result, since nothing is inverted between calls.
  uint32_t part = CalculateCRC32(kCheckText, 4, 0xFFFFFFFFu);
  EXPECT_EQ(CalculateCRC32(kCheckText + 4, 5, part), 0x340BC6D9u);
}

TEST(Crc32, EmptyOrNullGivesZeroNotStart) {
  // A zero length or a null buffer returns 0, not the start value 613.
  EXPECT_EQ(CalculateCRC32(kCheckText, 0, 613), 0u);
  EXPECT_EQ(CalculateCRC32(nullptr, 9, 613), 0u);
}

TEST(StringHash, CrcFrom613) {
  EXPECT_EQ(CalculateStringHash("password"), 0x5F74264Au);
  EXPECT_EQ(CalculateStringHash("Admin"), 0x7436E5D9u);
  // The empty text and null both hash to 0.
  EXPECT_EQ(CalculateStringHash(""), 0u);
  EXPECT_EQ(CalculateStringHash(nullptr), 0u);
}

TEST(StringHash, LeadingBackspaceCarriesHashAsHex) {
  // A text starting with a backspace character is read as hex, and that number is returned as the
  // hash. Hex letters in either case are accepted, as 5F74264A and 0000002a show. A hash kept as
  // text this way compares equal to hashing the plain text.
  EXPECT_EQ(CalculateStringHash("\x08"
                                "DEADBEEF"),
            0xDEADBEEFu);
  EXPECT_EQ(CalculateStringHash("\x08"
                                "5F74264A"),
            CalculateStringHash("password"));
  EXPECT_EQ(CalculateStringHash("\x08"
                                "0000002a"),
            42u);
}

TEST(Lfsr, Steps) {
  // Each step shifts right by one and puts a feedback bit into bit 30. 1 gives 0x40000000, while
  // 0x12345678 and 0x7FFFFFFF give only their shifted value, so the feedback is not bit 0 alone.
  // Zero stays zero.
  EXPECT_EQ(GetNextLFSRValue(1), 0x40000000u);
  EXPECT_EQ(GetNextLFSRValue(0), 0u);
  EXPECT_EQ(GetNextLFSRValue(0x12345678u), 0x091A2B3Cu);
  EXPECT_EQ(GetNextLFSRValue(0x7FFFFFFFu), 0x3FFFFFFFu);
}

struct ScrambleCase {
  int seed;
  uint32_t state;
  unsigned char keystream[8];
};

TEST(Scramble, KeystreamAndResultBySeed) {
  // ScrambleData returns the register state after the buffer. On a zeroed buffer, the bytes it
  // leaves are the keystream bytes for that seed.
  const ScrambleCase cases[] = {
      {kSeedCredentialBlock, 0x0B200028u, {0x06, 0x03, 0x01, 0x80, 0x40, 0xA0, 0x50, 0x28}},
      {kSeedGridData, 0x5BE5E5E0u, {0x17, 0x0B, 0x05, 0x02, 0x01, 0x80, 0xC0, 0xE0}},
      {kSeedArchiveUserFiles, 0x578047FEu, {0x56, 0xAB, 0xD5, 0xEA, 0xF5, 0xFA, 0xFD, 0xFE}},
      {kSeedGroupTableSend, 0x3DE3E3E0u, {0x1F, 0x0F, 0x07, 0x03, 0x01, 0x80, 0xC0, 0xE0}},
  };
  for (const ScrambleCase &c : cases) {
    unsigned char buffer[8] = {0};
    EXPECT_EQ(ScrambleData(buffer, 8, c.seed), c.state) << c.seed;
    EXPECT_EQ(0, memcmp(buffer, c.keystream, 8)) << c.seed;
  }
}

TEST(Scramble, TextKnownAnswer) {
  unsigned char buffer[] = {'h', 'e', 'l', 'l', 'o'};
  const unsigned char expected[] = {0xDA, 0xBC, 0x00, 0x5A, 0x74};
  EXPECT_EQ(ScrambleData(buffer, 5, kSeedRingLogDownload), 0x7C00071Bu);
  EXPECT_EQ(0, memcmp(buffer, expected, 5));
}

TEST(Scramble, IsItsOwnInverseAndNeverLeavesAByteUnchanged) {
  unsigned char original[1000];
  for (int i = 0; i < 1000; i++) original[i] = static_cast<unsigned char>(i * 7 + 3);
  unsigned char buffer[1000];
  memcpy(buffer, original, sizeof buffer);
  uint32_t first = ScrambleData(buffer, 1000, kSeedGridData);
  // For this seed and length no keystream byte is zero, so every byte changes.
  for (int i = 0; i < 1000; i++) ASSERT_NE(buffer[i], original[i]) << i;
  // UnscrambleData restores the original bytes and ends in the same register state as the
  // scramble.
  uint32_t second = UnscrambleData(buffer, 1000, kSeedGridData);
  EXPECT_EQ(first, second);
  EXPECT_EQ(0, memcmp(buffer, original, sizeof buffer));
}

TEST(Scramble, ResultDependsOnlyOnSeedAndLength) {
  unsigned char a[16] = {0};
  unsigned char b[16];
  memset(b, 0x5A, sizeof b);
  // The returned state depends on the seed and the length only, not on the bytes.
  EXPECT_EQ(ScrambleData(a, 16, kSeedArchiveLogon), ScrambleData(b, 16, kSeedArchiveLogon));
}

TEST(Scramble, NothingChangedForNoBufferLengthOrSeed) {
  unsigned char buffer[4] = {1, 2, 3, 4};
  const unsigned char same[4] = {1, 2, 3, 4};
  // A null buffer, a zero length or a zero seed returns 0 and leaves the bytes alone.
  EXPECT_EQ(ScrambleData(nullptr, 4, 47), 0u);
  EXPECT_EQ(ScrambleData(buffer, 0, 47), 0u);
  EXPECT_EQ(ScrambleData(buffer, 4, 0), 0u);
  // Only the low 31 bits seed the register: this seed is zero there.
  EXPECT_EQ(ScrambleData(buffer, 4, static_cast<int>(0x80000000u)), 0u);
  EXPECT_EQ(0, memcmp(buffer, same, 4));
}

}  // namespace
