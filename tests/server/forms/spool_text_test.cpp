// Spool lines, keyed lines, the tag-file reader and the user-data text.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "server/forms/spool_lines.h"
#include "server/forms/tag_file.h"
#include "server/forms/user_data_text.h"
#include "server/model/authentry.h"
#include "tests/support/log_capture.h"

namespace {

// Each input line becomes one Comment line. CR LF and LF both end a line, a trailing break gives a
// last empty line, and even empty input gives one line.
TEST(KeyedLines, EachLineRepeatsTheKey) {
  struct {
    const char *text;
    const char *lines;
  } cases[] = {
      {"", "Comment:\n"},
      {"one", "Comment:one\n"},
      {"a\r\nb\n", "Comment:a\nComment:b\nComment:\n"},
      {"a\n\nb", "Comment:a\nComment:\nComment:b\n"},
      {"cr\ronly", "Comment:cr\ronly\n"},  // a carriage return alone stays
      {"a\r\r\nb", "Comment:a\r\nComment:b\n"},
      // A form feed would end the record: it goes, as if never there.
      {"a\fb\r\f\n\f", "Comment:ab\nComment:\n"},
  };
  // Each case is checked with the key Comment, so only the splitting and the handling of CR and
  // form feed vary.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(KeyedLines("Comment", c.text), c.lines);
  }
}

// SpoolLine drops CR, LF and form feed from a value and writes an empty value for null. A third
// argument replaces the LF ending, as the STATUS line with CR LF shows, and SpoolNumberLine keeps
// the sign of a negative number.
TEST(SpoolLines, SingleLineValuesLoseLineBreaksAndFormFeeds) {
  EXPECT_EQ(SpoolLine("To:", "a@x\r\nTo:b@y\n") + SpoolLine("Empty:", nullptr) +
                SpoolNumberLine("Response:", -3) + SpoolLine("STATUS:", "ok", "\r\n") +
                SpoolLine("Subject:", "\fa\fb\f"),
            "To:a@xTo:b@y\nEmpty:\nResponse:-3\nSTATUS:ok\r\nSubject:ab\n");
  // SpoolFreeText keeps line breaks but removes every form feed, at the start, after a break or at
  // the end.
  EXPECT_EQ(SpoolFreeText("\fline\r\n\fnext\f"), "line\r\nnext");
}

// message is the reason left in the message buffer after reading, and otherSupplied records
// whether any OTHER line was read.
struct TagCase {
  const char *name;
  std::string tag;
  int result;
  const char *message;  // after reading
  const char *user1;
  const char *user2;
  const char *other;
  const char *response;
  bool otherSupplied;
};

// ReadValidationTag returns 0 for VALID:1, 2 for VALID:2, and 1 when no VALID line counts, such as
// VALID:0, a missing line or VALID:11. VALID:1 stops the reading, so the USER2 line after it is
// never stored, while VALID:0 lets reading go on. A later VALID:1 overrides an earlier 0, but the
// reason already copied stays.
TEST(TagFile, Reader) {
  const std::string longValue(300, 'v');
  // A single line of "OTHER:", 2100 'o' characters and then VALID:1. Only its first 2047
  // characters are read, so OTHER gets 2047 - 6 = 2041 characters, the rest of the line, VALID:1
  // included, is dropped, and the result is 1.
  const std::string longLine = "OTHER:" + std::string(2100, 'o') + "VALID:1\n";
  const TagCase cases[] = {
      {"valid 1", "USER1:a\nVALID:1\nUSER2:after\n", 0, "", "a", "", "", "", false},
      {"valid 2 with reason", "VALID:2:looks odd\n", 2, "looks odd", "", "", "", "", false},
      {"valid 0 then end", "VALID:0:bad date\nUSER1:x\n", 1, "bad date", "x", "", "", "", false},
      {"valid 0 then 1", "VALID:0:bad\nVALID:1\n", 0, "bad", "", "", "", "", false},
      {"no valid line", "USER1:x\n", 1, "", "x", "", "", "", false},
      {"user lines join", "USER2:first\nUSER2:second\nVALID:1\n", 0, "", "", "first\r\nsecond", "",
       "", false},
      {"CR LF and lower-case keys", "user1:a\r\nvalid:1\r\n", 0, "", "a", "", "", "", false},
      {"other and response", "OTHER:o1\nRESPONSE:r1\nOTHER:o2\nRESPONSE:r2\nVALID:1\n", 0, "", "",
       "", "o1\r\no2", "r1\r\nr2", true},
      {"no colon, unknown key, USER9, USER0", "garbage\nFOO:1\nUSER9:x\nUSER0:y\nVALID:1\n", 0, "",
       "", "", "", "", false},
      {"value keeps later colons", "USER1:a:b\nVALID:1\n", 0, "", "a:b", "", "", "", false},
      {"value that does not fit is not added", "USER1:a\nUSER1:" + longValue + "\nVALID:1\n", 0, "",
       "a", "", "", "", false},
      {"first value too long", "USER1:" + longValue + "\nUSER1:b\nVALID:1\n", 0, "", "b", "", "",
       "", false},
      // The rest of an over-long line is dropped, never read as a line.
      {"over-long line", longLine + "USER1:z\n", 1, "", "z", "", "", "", false},
      {"last line without line end", "USER1:a\nVALID:1", 0, "", "a", "", "", "", false},
      {"empty file", "", 1, "", "", "", "", "", false},
      {"valid 11 is not 1", "VALID:11\n", 1, "", "", "", "", "", false},
  };
  for (const TagCase &c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    // The entry starts zeroed, so any field the tag file does not set reads as empty.
    AuthEntry entry = {};
    char message[kFormsMessageSize] = "";
    char response[64] = "";
    TagReadState state;
    state.entry = &entry;
    state.message = message;
    state.response = response;
    // responseSize bounds the RESPONSE text, including its NUL and the CR LF between joined lines.
    state.responseSize = sizeof response;
    // tmpfile gives an anonymous file that is removed on fclose; rewinding after the write lets
    // the reader start at the first byte.
    FILE *tag = tmpfile();
    ASSERT_NE(tag, nullptr);
    fwrite(c.tag.data(), 1, c.tag.size(), tag);
    rewind(tag);
    EXPECT_EQ(ReadValidationTag(tag, &state), c.result);
    fclose(tag);
    EXPECT_STREQ(message, c.message);
    EXPECT_STREQ(entry.user1, c.user1);
    EXPECT_STREQ(entry.user2, c.user2);
    // USER3 to USER8 stay empty in every case, so the USER9 and USER0 keys set nothing.
    for (int n = 3; n <= 8; ++n) EXPECT_STREQ(AuthEntryUserField(&entry, n), "");
    // The over-long case is checked by building the expected 2041-character value, which the table
    // cannot hold as a literal.
    if (std::string(c.name) == "over-long line")
      EXPECT_EQ(std::string(entry.other), std::string(2047 - 6, 'o'));
    else
      EXPECT_STREQ(entry.other, c.other);
    EXPECT_STREQ(response, c.response);
    // The OTHER key of the over-long line still counts as supplied, although its value was cut
    // short.
    EXPECT_EQ(state.otherSupplied, c.otherSupplied || std::string(c.name) == "over-long line");
  }
}

// The message buffer is filled with '#' past kFormsMessageSize, so any byte written beyond the
// buffer would show.
TEST(TagFile, ReasonIsCutAndBuffersAreBounded) {
  AuthEntry entry = {};
  char message[kFormsMessageSize + 8];
  memset(message, '#', sizeof message);
  message[0] = '\0';
  char response[8];
  memset(response, 0, sizeof response);
  TagReadState state;
  state.entry = &entry;
  state.message = message;
  state.response = response;
  state.responseSize = sizeof response;
  // The 7-character response fills the 8-byte buffer together with its NUL. Joining "x" would need
  // 7 + 2 + 1 characters plus the NUL, so the second RESPONSE line is not added.
  std::string text = "RESPONSE:1234567\nRESPONSE:x\nVALID:0:" + std::string(400, 'r') + "\n";
  FILE *tag = tmpfile();
  fwrite(text.data(), 1, text.size(), tag);
  rewind(tag);
  LogCapture log;
  EXPECT_EQ(ReadValidationTag(tag, &state), 1);
  fclose(tag);
  EXPECT_EQ(std::string(message), std::string(254, 'r'));
  EXPECT_EQ(message[kFormsMessageSize], '#');  // nothing beyond the buffer
  EXPECT_STREQ(response, "1234567");           // the second line does not fit
  // Without a response buffer RESPONSE lines are ignored.
  state.response = nullptr;
  text = "RESPONSE:x\nVALID:1\n";
  tag = tmpfile();
  fwrite(text.data(), 1, text.size(), tag);
  rewind(tag);
  // With no response buffer the RESPONSE line is skipped and the result is still 0.
  EXPECT_EQ(ReadValidationTag(tag, &state), 0);
  fclose(tag);
}

TEST(TagFile, AppendTagLine) {
  LogCapture log;
  char field[256] = "";
  // Appending an empty value to an empty field adds nothing, not even a separator.
  AppendTagLine(field, "");
  EXPECT_STREQ(field, "");
  // Every value after the first is joined with CR LF.
  AppendTagLine(field, "a");
  AppendTagLine(field, "b");
  EXPECT_STREQ(field, "a\r\nb");
  std::string fill(250, 'f');
  AppendTagLine(field, fill.c_str());  // 4 + 2 + 250 does not fit: nothing added
  EXPECT_STREQ(field, "a\r\nb");
  AppendTagLine(field, std::string(249, 'f').c_str());  // 255 characters fit
  // 4 + 2 + 249 = 255 characters plus the NUL fill the 256-byte field exactly.
  EXPECT_EQ(strlen(field), 255u);
}

// Builds NUL-separated texts the way they reach the unpacker. With endWithNul false the last NUL
// is dropped, so the final text ends at the buffer's end; an empty list gives an empty string
// either way.
std::string TextRun(std::initializer_list<std::string> texts, bool endWithNul = true) {
  std::string run;
  for (const std::string &t : texts) {
    run += t;
    run += '\0';
  }
  if (!endWithNul && !run.empty()) run.pop_back();
  return run;
}

TEST(UserDataText, Unpack) {
  LogCapture log;
  AuthEntry entry = {};
  strcpy(entry.other, "old other");
  strcpy(entry.user8, "old8");
  char action[kValidateActionSize];

  // Ten texts: the eight user fields, then the other data, then the action.
  std::string text = TextRun({"u1", "u2", "u3", "u4", "u5", "u6", "u7", "u8", "other", "Check"});
  // In mode 0 only the eight user fields are set, and the action is Validate, whatever the tenth
  // text holds.
  EXPECT_EQ(UnpackUserDataText(&entry, text.data(), text.size(), 0, action), 0);
  EXPECT_STREQ(entry.user1, "u1");
  EXPECT_STREQ(entry.user8, "u8");
  EXPECT_STREQ(entry.other, "old other");  // mode 0 leaves the other data
  EXPECT_STREQ(action, "Validate");

  // Mode 3 also takes the ninth text as the other data and the tenth as the action.
  EXPECT_EQ(UnpackUserDataText(&entry, text.data(), text.size(), 3, action), 0);
  EXPECT_STREQ(entry.other, "other");
  EXPECT_STREQ(action, "Check");

  // A text that ends early leaves the rest empty; the last text needs no NUL.
  text = TextRun({"a", "b", "c"}, false);
  // Every field that no text reaches is cleared rather than left with its earlier value, and the
  // action becomes empty.
  EXPECT_EQ(UnpackUserDataText(&entry, text.data(), text.size(), 3, action), 0);
  EXPECT_STREQ(entry.user1, "a");
  EXPECT_STREQ(entry.user3, "c");
  EXPECT_STREQ(entry.user4, "");
  EXPECT_STREQ(entry.user8, "");
  EXPECT_STREQ(entry.other, "");
  EXPECT_STREQ(action, "");

  // Each text is cut to its field.
  text = TextRun({std::string(300, 'x')});
  EXPECT_EQ(UnpackUserDataText(&entry, text.data(), text.size(), 0, action), 0);
  // A 300-character text is cut to the 255 characters the field holds next to its NUL.
  EXPECT_EQ(std::string(entry.user1), std::string(255, 'x'));

  // A null entry or a null text gives -1.
  EXPECT_EQ(UnpackUserDataText(nullptr, text.data(), text.size(), 0, action), -1);
  EXPECT_EQ(UnpackUserDataText(&entry, nullptr, 0, 0, action), -1);
}

}  // namespace
