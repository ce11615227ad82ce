/*
 * Tests the INI reader against files written into a fresh temporary directory. It covers which
 * lines count as key=value pairs of which section, how overlong lines are skipped whole, how the
 * two integer readers differ and log, and how PLAIN: and B64: password values are returned. The
 * fixture keeps one FILE open per test and makes every lookup on that same handle, so the expected
 * results also require each call to search the file anew, whatever earlier lookups read. Returned
 * strings are freed by the test, so the reader hands ownership to the caller.
 */
#include "server/log/inifile.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"
#include "tests/support/serverprocess.h"
#include "tests/support/temp_dir.h"

namespace {

class IniFileTest : public ::testing::Test {
 protected:
  // Each test gets its own directory, removed with all its content in TearDown.
  void SetUp() override { dir_ = orvixtest::MakeTempDir("inifile"); }
  void TearDown() override {
    if (file_ != nullptr) fclose(file_);
    orvixtest::RemoveTree(dir_);
  }
  // Rewrites quorv.ini and reopens it, first closing any handle from an earlier call so only one
  // stays open. Returns null if the file cannot be opened, which the tests assert against.
  FILE *Open(const std::string &content) {
    std::string path = dir_ + "/quorv.ini";
    orvixtest::WriteWholeFile(path, content);
    if (file_ != nullptr) fclose(file_);
    file_ = fopen(path.c_str(), "r");
    return file_;
  }
  // The value as a string, or "<none>" when absent.
  std::string Get(const char *section, const char *key) {
    // The string is heap memory owned by the caller; for an absent key it is null, and free of
    // null does nothing.
    char *value = GetIniString(file_, section, key);
    std::string s = value != nullptr ? value : "<none>";
    free(value);
    return s;
  }

  std::string dir_;
  FILE *file_ = nullptr;
};

TEST_F(IniFileTest, LineFormatAndLookupRules) {
  // The traps here are KEY1 before key1 with different values, a [quorv.more] header that must not
  // match quorv, a second [quorv] and a second [other] whose keys must stay unseen, and a CRLF
  // ending.
  ASSERT_NE(Open("; a comment\n"
                 "[other]\n"
                 "only=other\n"
                 "shared=from other\n"
                 "[QUORV]\n"
                 "  spaced = around  \n"
                 "KEY1=first\n"
                 "key1=second\n"
                 "quoted=\"hello world\"\n"
                 "onequote=\"abc\n"
                 "inner=a\"b\"\n"
                 "empty=\n"
                 "emptyquoted=\"\"\n"
                 "lonequote=\"\n"
                 "a line without equals\n"
                 ";commented=1\n"
                 "\ttabbed=t\t\n"
                 "eq=a=b\n"
                 "crlf=yes\r\n"
                 "[quorv.more]\n"
                 "after=1\n"
                 "[quorv]\n"
                 "second=section\n"
                 "[other]\n"
                 "shared=again\n"),
            nullptr);
  struct Case {
    const char *section;
    const char *key;
    const char *expected;
  } cases[] = {
      {"quorv", "spaced ", " around"},  // blanks next to "=" belong to key and value
      {"quorv", "spaced", "<none>"},
      {"quorv", "key1", "first"},  // first match wins, any case
      {"Quorv", "Key1", "first"},
      {"quorv", "quoted", "hello world"},
      {"quorv", "onequote", "\"abc"},  // only an enclosing pair is removed
      {"quorv", "inner", "a\"b\""},
      {"quorv", "empty", ""},
      {"quorv", "emptyquoted", ""},  // a pair of quotes around nothing
      {"quorv", "lonequote", "\""},  // one quote is no pair
      {"quorv", "a line without equals", "<none>"},
      {"quorv", ";commented", "<none>"},
      {"quorv", "tabbed", "t"},
      {"quorv", "eq", "a=b"},
      {"quorv", "crlf", "yes"},
      {"quorv", "after", "<none>"},  // the section ends at the next header
      {"quorv", "only", "<none>"},
      {"quorv", "second", "<none>"},  // only the first section of a name
      {"quorv.more", "after", "1"},
      {"other", "shared", "from other"},
      {"missing", "only", "<none>"},
  };
  // Section and key are printed on failure because many rows share a section.
  for (const Case &c : cases)
    EXPECT_EQ(Get(c.section, c.key), c.expected) << c.section << "/" << c.key;
  // Section names compare without case and in full, so the prefix "quorv.mor" does not match
  // "quorv.more".
  EXPECT_EQ(IniSectionExists(file_, "QUORV"), 1);
  EXPECT_EQ(IniSectionExists(file_, "quorv.mor"), 0);
}

TEST_F(IniFileTest, OverlongLinesAreSkippedWhole) {
  // No tail of a long line may be read as a line of its own: not a key
  // hidden behind 2048 characters, not one at the end of a long comment.
  std::string longLine(2048, 'x');
  // 3001 characters with the key appended to the same line, so the key is part of the comment.
  std::string longComment = ";" + std::string(3000, 'c');
  // "a=" plus 2045 characters makes 2047.
  std::string value2045(2045, 'v');
  ASSERT_NE(Open("[quorv]\n" + longLine + "hidden=1\n" + longComment + "KEYVORNENVIRONMENT=Evil\n" +
                 // 2047 characters, with and without a CR: the longest line read.
                 "a=" + value2045 + "\n" + "b=" + value2045 + "\r\n" +
                 // 2048 characters: skipped, and the line after it is read as it stands.
                 "c=" + value2045 + "v\n" + "last=2\n"),
            nullptr);
  EXPECT_EQ(Get("quorv", "hidden"), "<none>");
  EXPECT_EQ(Get("quorv", "KEYVORNENVIRONMENT"), "<none>");
  EXPECT_EQ(Get("quorv", "a"), value2045);
  EXPECT_EQ(Get("quorv", "b"), value2045);
  // "c=" plus 2046 characters is 2048, one past the longest line read.
  EXPECT_EQ(Get("quorv", "c"), "<none>");
  // Skipping stops at the line feed, so the following line is read as normal.
  EXPECT_EQ(Get("quorv", "last"), "2");
}

TEST_F(IniFileTest, LongLineAtTheEndOfTheFileWithoutLineFeed) {
  // The 5005-character line has no line feed and ends the file, so lookups of it and of an absent
  // key must both stop at end of file and report none.
  ASSERT_NE(Open("[quorv]\nfirst=1\n" + std::string(5000, 'z') + "=tail"), nullptr);
  EXPECT_EQ(Get("quorv", "first"), "1");
  EXPECT_EQ(Get("quorv", "tail"), "<none>");
  EXPECT_EQ(Get("quorv", "missing"), "<none>");
}

// GetIniInt returns its default for an empty value where GetIniAtoi gives 0. Both accept a leading
// blank or plus sign, and both reject any minus sign including -0, trailing or inner text, a lone
// sign and values above 2147483647.
TEST_F(IniFileTest, TheTwoIntegerReaders) {
  ASSERT_NE(
      Open("[quorv]\nempty=\nnum=42\nlead= 7\nplus=+5\nmax=2147483647\nzero=0\n"
           "tail=12abc\nword=abc\nneg=-3\nnegzero=-0\nbig=2147483648\nhuge=99999999999999999999\n"
           "inner=1 2\nsign=+\n"),
      nullptr);
  struct Case {
    const char *key;
    int withDefault;  // GetIniInt: default also for an empty value
    int withAtoi;     // GetIniAtoi: an empty value gives 0
    bool logged;      // the value is unusable: one line names the key
  } cases[] = {
      {"absent", 9, 9, false}, {"empty", 9, 0, false},  {"num", 42, 42, false},
      {"lead", 7, 7, false},   {"plus", 5, 5, false},   {"max", 2147483647, 2147483647, false},
      {"zero", 0, 0, false},   {"tail", 9, 9, true},    {"word", 9, 9, true},
      {"neg", 9, 9, true},     {"negzero", 9, 9, true}, {"big", 9, 9, true},
      {"huge", 9, 9, true},    {"inner", 9, 9, true},   {"sign", 9, 9, true},
  };
  for (const Case &c : cases) {
    // A fresh capture per row, so the text seen comes only from that key's two reads.
    LogCapture log;
    EXPECT_EQ(GetIniInt(file_, "quorv", c.key, 9), c.withDefault) << c.key;
    EXPECT_EQ(GetIniAtoi(file_, "quorv", c.key, 9), c.withAtoi) << c.key;
    std::string text = log.Text();
    // An unusable value is logged once by each reader, hence two matching lines and exactly two
    // line feeds, with the default 9 named.
    if (c.logged) {
      std::string line =
          std::string("Setting ") + c.key + " in section quorv is not a whole number of 0 or more";
      size_t first = text.find(line);
      EXPECT_NE(first, std::string::npos) << c.key << ": " << text;
      EXPECT_NE(text.find("using 9\n"), std::string::npos) << c.key << ": " << text;
      // One line per read, each naming the key.
      EXPECT_NE(text.find(line, first + 1), std::string::npos) << c.key << ": " << text;
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << c.key << ": " << text;
    } else {
      // Absent, empty and valid values log nothing.
      EXPECT_EQ(text, "") << c.key;
    }
  }
}

TEST_F(IniFileTest, PasswordValues) {
  // The PLAIN: and B64: prefixes are recognised only in upper case; any other value, lowercase
  // prefixes included, comes back unchanged.
  ASSERT_NE(Open("[quorv]\n"
                 "plain=PLAIN:secret\n"
                 "plainEmpty=PLAIN:\n"
                 "b64=B64:c2VjcmV0\n"
                 "b64one=B64:YQ==\n"
                 "b64two=B64:YWI=\n"
                 "b64empty=B64:\n"
                 "asIs=hunter2\n"
                 "lower=plain:x\n"
                 "lowerB64=b64:YQ==\n"
                 "badLength=B64:abc\n"
                 "badChar=B64:ab!d\n"
                 "padMiddle=B64:YQ==YQ==\n"
                 "padThenChar=B64:YQ=a\n"
                 "padFirst=B64:Y===\n"),
            nullptr);
  struct Case {
    const char *key;
    const char *expected;  // nullptr: no value
    int error;
  } cases[] = {
      {"plain", "secret", 0},    {"plainEmpty", "", 0},       {"b64", "secret", 0},
      {"b64one", "a", 0},        {"b64two", "ab", 0},         {"b64empty", "", 0},
      {"asIs", "hunter2", 0},    {"lower", "plain:x", 0},     {"lowerB64", "b64:YQ==", 0},
      {"absent", nullptr, 0},    {"badLength", nullptr, 1},   {"badChar", nullptr, 1},
      {"padMiddle", nullptr, 1}, {"padThenChar", nullptr, 1}, {"padFirst", nullptr, 1},
  };
  for (const Case &c : cases) {
    // error is reset per row, so a 1 can only come from this call. Absent keys give null with
    // error 0. Malformed B64: data gives null with error 1: a length not a multiple of four, a
    // character outside the alphabet, or = anywhere but the last two places.
    int error = 0;
    char *value = GetPasswordValue(file_, "quorv", c.key, &error);
    if (c.expected == nullptr)
      EXPECT_EQ(value, nullptr) << c.key;
    else
      EXPECT_STREQ(value, c.expected) << c.key;
    EXPECT_EQ(error, c.error) << c.key;
    // Freed on every row, including null results from absent or refused values.
    free(value);
  }
}

}  // namespace
