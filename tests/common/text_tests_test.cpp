/*
 * Checks IsIntegerString, which trims blanks in place, and IsBlankString and IsNumberString on
 * their edge cases.
 */
#include "common/text_tests.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Each case gives the input, the result and the text left in the buffer. A lone "-" counts as an
// integer, eleven digits do not, and ten zeros do.
TEST(ExportLibTextTests, IntegerStringsAreTrimmedInPlace) {
  struct Case {
    const char *text;
    int result;
    const char *after;
  } cases[] = {
      {"  -1234567890\t", 1, "-1234567890"},
      {"12345678901", 0, "12345678901"},
      {"12a", 0, "12a"},
      {" - ", 1, "-"},
      {" \t ", 0, ""},
      {"", 0, ""},
      {"--1", 0, "--1"},
      {"+1", 0, "+1"},
      {"1 2", 0, "1 2"},
      {"0000000000", 1, "0000000000"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // A writable copy with its NUL, since IsIntegerString changes the text it is given.
    std::vector<char> text(c.text, c.text + strlen(c.text) + 1);
    EXPECT_EQ(IsIntegerString(text.data()), c.result);
    EXPECT_STREQ(text.data(), c.after);
  }
  EXPECT_EQ(IsIntegerString(nullptr), 0);
}

TEST(ExportLibTextTests, BlankAndNumberStrings) {
  // Null gives -1. The six C whitespace characters count as blank; byte 0xA0 does not.
  EXPECT_EQ(IsBlankString(nullptr), -1);
  EXPECT_EQ(IsBlankString(""), 1);
  EXPECT_EQ(IsBlankString(" \t\n\v\f\r"), 1);
  EXPECT_EQ(IsBlankString(" a "), 0);
  EXPECT_EQ(IsBlankString("\xA0"), 0);

  struct Case {
    const char *text;
    int result;
  } numbers[] = {{"", 1},   {"12", 1},  {"-1.5e3", 1}, {" 7", 1},
                 {"7 ", 0}, {"abc", 0}, {"1,5", 0},    {"0x1A", 1}};
  for (const Case &c : numbers) EXPECT_EQ(IsNumberString(c.text), c.result) << c.text;
  EXPECT_EQ(IsNumberString(nullptr), 0);
}

}  // namespace
