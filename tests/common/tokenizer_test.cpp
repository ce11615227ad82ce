/*
 * Checks GetNextToken, which skips leading blanks and returns either a run of token characters or
 * a quoted string with its escapes resolved, moving *end just past the token. It also checks the
 * byte class that IsTokenChar defines.
 */
#include "common/tokenizer.h"

#include <cstddef>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

struct TokenCase {
  const char *text;
  int keepQuotes;
  const char *token;  // nullptr: no token
  int endOffset;      // -1: *end is NULL
};

TEST(ExportLibGetNextToken, TokensQuotesAndEscapes) {
  const TokenCase cases[] = {
      {"  abc=def", 0, "abc", 5},
      {"=def ghi", 0, "=def", 4},
      {"\t\r\nx.y-z_1;", 0, "x.y-z_1", 10},
      {"\"a\\tb\" rest", 0, "a\tb", 6},
      {"\"a\\tb\" rest", 1, "\"a\tb\"", 6},
      {"\"say \\\"hi\\\"\"", 0, "say \"hi\"", 12},
      {"\"back\\\\slash\"", 0, "back\\slash", 13},
      {"\"\\n\\r\\b\\f\\q\"", 0, "\n\r\b\fq", 12},
      {"\"\"", 0, "", 2},
      {"\"\"", 1, "\"\"", 2},
      {"\"unclosed", 0, nullptr, 0},
      {"\"ends in backslash\\", 0, nullptr, 0},
      {"\xE9t\xE9", 0, "\xE9t", 2},
  };
  for (const TokenCase &c : cases) {
    SCOPED_TRACE(c.text);
    // A non-null starting value, so the test sees that *end is set.
    const char *end = reinterpret_cast<const char *>(1);
    const char *token = GetNextToken(c.text, &end, c.keepQuotes);
    if (c.token == nullptr) {
      EXPECT_EQ(token, nullptr);
      continue;
    }
    ASSERT_NE(token, nullptr);
    EXPECT_STREQ(token, c.token);
    EXPECT_EQ(end, c.text + c.endOffset);
  }
}

TEST(ExportLibGetNextToken, EndOfTextAndLengthLimit) {
  const char *blanks = " \t\r\n";
  const char *end = blanks;
  // Text of blanks alone gives a pointer to its own terminating NUL and sets *end to null; a null
  // end pointer is allowed.
  EXPECT_EQ(GetNextToken(blanks, &end, 0), blanks + 4);  // the text's own NUL
  EXPECT_EQ(end, nullptr);
  EXPECT_EQ(GetNextToken(nullptr, &end, 0), nullptr);
  EXPECT_STREQ(GetNextToken("abc def", nullptr, 0), "abc");

  // A token holds at most 1023 characters and 1024 gives null. With keepQuotes the two quotes
  // count too, so 1022 inside the quotes makes 1024 and fails.
  std::string longest(1023, 'a');
  const char *token = GetNextToken(longest.c_str(), &end, 0);
  ASSERT_NE(token, nullptr);
  EXPECT_EQ(strlen(token), 1023u);
  EXPECT_EQ(GetNextToken(std::string(1024, 'a').c_str(), &end, 0), nullptr);
  EXPECT_NE(GetNextToken(("\"" + std::string(1023, 'q') + "\"").c_str(), &end, 0), nullptr);
  EXPECT_EQ(GetNextToken(("\"" + std::string(1024, 'q') + "\"").c_str(), &end, 0), nullptr);
  EXPECT_EQ(GetNextToken(("\"" + std::string(1022, 'q') + "\"").c_str(), &end, 1), nullptr);
}

TEST(ExportLibTokenChars, ClassOfEveryByte) {
  int count = 0;
  for (int c = 0; c < 256; ++c) count += IsTokenChar(c);
  // Digits, both letter cases and the three characters "-", "." and "_": 65 bytes in all.
  EXPECT_EQ(count, 10 + 26 + 26 + 3);
  EXPECT_EQ(IsTokenChar('-'), 1);
  EXPECT_EQ(IsTokenChar('.'), 1);
  EXPECT_EQ(IsTokenChar('_'), 1);
  EXPECT_EQ(IsTokenChar(0xE9), 0);
  EXPECT_EQ(IsTokenChar('"'), 0);
}

}  // namespace
