// Base64 decoding; known answers worked out by hand from the alphabet.
#include "common/base64.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

// Base64DecodeInPlace writes the bytes over the text, sets count and puts a NUL after the last
// byte. The count, not strlen, gives the length, which matters when a NUL is among the bytes.
TEST(Base64, DecodesInPlaceWithCount) {
  struct Case {
    const char *text;
    std::string bytes;
  };
  const Case cases[] = {
      {"c2VjcmV0", "secret"},
      {"YQ==", "a"},
      {"YWI=", "ab"},
      {"", ""},
      {"/+8A", std::string("\xFF\xEF\x00", 3)},  // 63 62 60 0: a NUL inside
  };
  for (const Case &c : cases) {
    char buffer[16];
    snprintf(buffer, sizeof buffer, "%s", c.text);
    size_t count = 99;
    ASSERT_EQ(Base64DecodeInPlace(buffer, &count), 0) << c.text;
    EXPECT_EQ(std::string(buffer, count), c.bytes) << c.text;
    EXPECT_EQ(buffer[count], '\0') << c.text;
  }
}

TEST(Base64, RejectsBadInput) {
  // Refused are a length that is not a multiple of four, a character outside the alphabet, text
  // after padding, a letter after padding, three padding characters and leading padding.
  const char *bad[] = {"abc", "ab!d", "YQ==YQ==", "YQ=a", "Y===", "=AAA"};
  for (const char *text : bad) {
    char buffer[16];
    snprintf(buffer, sizeof buffer, "%s", text);
    size_t count = 99;
    EXPECT_EQ(Base64DecodeInPlace(buffer, &count), -1) << text;
    // A refused text leaves count untouched.
    EXPECT_EQ(count, 99u) << text;
  }
}

}  // namespace
