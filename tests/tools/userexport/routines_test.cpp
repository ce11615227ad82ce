// The export tool's library routines and record readers, case by case.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

#include "common/logline.h"
#include "tests/support/archive_fixture.h"
#include "tools/userexport/comparators.h"
#include "tools/userexport/file_queries.h"
#include "tools/userexport/last_message.h"
#include "tools/userexport/line_reader.h"
#include "tools/userexport/table_name.h"
#include "tools/userexport/temp_file_name.h"
#include "tools/userexport/user_records.h"
#include "tools/userexport/utf8_count.h"

namespace {

TEST(ExportLibComparators, OrderAndNaN) {
  int i1 = -5, i2 = 3;
  EXPECT_EQ(CompareInts(&i1, &i2), -1);
  EXPECT_EQ(CompareInts(&i2, &i1), 1);
  EXPECT_EQ(CompareInts(&i1, &i1), 0);
  unsigned u1 = 0xFFFFFFFFu, u2 = 1;
  EXPECT_EQ(CompareUnsigned(&u1, &u2), 1);
  EXPECT_EQ(CompareUnsigned(&u2, &u1), -1);
  EXPECT_EQ(CompareUnsigned(&u2, &u2), 0);
  double nan = std::nan(""), one = 1.0, two = 2.0;
  // A NaN on either side gives -1, whichever argument holds it.
  EXPECT_EQ(CompareDoubles(&nan, &one), -1);
  EXPECT_EQ(CompareDoubles(&one, &nan), -1);
  EXPECT_EQ(CompareDoubles(&two, &one), 1);
  EXPECT_EQ(CompareDoubles(&one, &one), 0);
  EXPECT_EQ(CompareStringsNoCase("Alice", "aLICE"), 0);
  EXPECT_LT(CompareStringsNoCase("alice", "Bob"), 0);
  EXPECT_GT(CompareStringsNoCase("carol", "Bob"), 0);
  EXPECT_LT(CompareStringsNoCase("a_b", "aab"), 0);  // '_' sorts before letters, as lower case
}

TEST(ExportLibReadTextLine, LinesCarriageReturnsAndLimits) {
  char bytes[] = "ab\r\ncd";
  FILE *stream = fmemopen(bytes, 6, "r");
  ASSERT_NE(stream, nullptr);
  char line[16];
  // The CR before the LF is dropped along with the LF.
  EXPECT_STREQ(ReadTextLine(stream, line, sizeof line), "ab");
  EXPECT_STREQ(ReadTextLine(stream, line, sizeof line), "cd");
  // At the end of the stream the buffer is still returned, holding an empty string, rather than
  // null.
  EXPECT_EQ(ReadTextLine(stream, line, sizeof line), line);
  EXPECT_STREQ(line, "");
  fclose(stream);

  char longBytes[] = "abcdef\n";
  stream = fmemopen(longBytes, 7, "r");
  ASSERT_NE(stream, nullptr);
  // With a size of 4, three characters and the NUL fit, so the seven-byte line comes back in two
  // pieces.
  EXPECT_STREQ(ReadTextLine(stream, line, 4), "abc");
  EXPECT_STREQ(ReadTextLine(stream, line, 4), "def");
  // A size of 1 leaves no room for any character and gives null. A null buffer or a null stream
  // also gives null.
  EXPECT_EQ(ReadTextLine(stream, line, 1), nullptr);
  EXPECT_EQ(ReadTextLine(stream, nullptr, 4), nullptr);
  EXPECT_EQ(ReadTextLine(nullptr, line, 4), nullptr);
  fclose(stream);
}

TEST(ExportLibUTF8Count, CharacterLengths) {
  struct Case {
    const char *text;
    int first, total;
  } cases[] = {
      {"", 0, 0},
      {"a", 1, 1},
      {"\xC3\xA9", 2, 1},
      {"\xC3"
       "A",
       1, 2},
      {"\xE2\x82\xAC!", 3, 2},
      {"\xF0\x9F\x98\x80", 4, 1},
      {"\xF0\x9F\x98", 1, 3},  // cut short at the NUL
      {"\x80\xBF", 1, 2},
      {"\xFF", 1, 1},
  };
  // first is the length of the first character and total is the character count. Malformed input
  // counts one per byte: a lead byte without its continuation bytes, stray continuation bytes, and
  // 0xFF each count as one.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(UTF8CharLength(c.text), c.first);
    EXPECT_EQ(UTF8StringLength(c.text), c.total);
  }
  EXPECT_EQ(UTF8CharLength(nullptr), 0);
  EXPECT_EQ(UTF8StringLength(nullptr), 0);
}

TEST(ExportLibArchiveTableNames, SystemTablesAndIdentifiers) {
  struct Case {
    const char *text;
    int result;
  } cases[] = {{"_audit", 1},
               {"_LINKS", 1},
               {"_Annotations", 1},
               {"_failed_entries", 1},
               {"_OTHER", 0},
               {"Invoices_2024", 1},
               {"a", 1},
               {"1abc", 0},
               {"ab-c", 0},
               {"ab c", 0},
               {"\xE9t\xE9", 0},
               {"", 0}};
  // Underscore names pass only as the listed system tables, written here in lower, upper and mixed
  // case. A leading digit, a hyphen, a blank, a byte above 0x7F or an empty name makes a name
  // fail.
  for (const Case &c : cases) EXPECT_EQ(IsValidArchiveTableName(c.text), c.result) << c.text;
  EXPECT_EQ(IsValidArchiveTableName(nullptr), 0);
}

TEST(ExportLibFileQueries, LengthAndChange) {
  TempFolder dir;
  std::string path = dir.File("five");
  WriteBytes(path, Bytes{1, 2, 3, 4, 5});
  struct utimbuf times = {1000, 1000};
  // The modification time is set to 1000 so HasFileChanged can be checked against known times.
  ASSERT_EQ(utime(path.c_str(), &times), 0);

  EXPECT_EQ(GetFileLength(path.c_str()), 5);
  EXPECT_EQ(GetFileLength(dir.File("missing").c_str()), -1);
  EXPECT_EQ(GetFileLength(""), -1);
  EXPECT_EQ(GetFileLength(nullptr), -1);
  // The file's time of 1000 against a given 999 counts as changed, and an equal time does not.
  // Missing, empty and null paths give 0, not an error.
  EXPECT_EQ(HasFileChanged(path.c_str(), 1000), 0);
  EXPECT_EQ(HasFileChanged(path.c_str(), 999), 1);
  EXPECT_EQ(HasFileChanged(dir.File("missing").c_str(), 999), 0);
  EXPECT_EQ(HasFileChanged("", 1), 0);
  EXPECT_EQ(HasFileChanged(nullptr, 1), 0);
}

TEST(ExportLibTempFileName, CreatesUniqueFilesInTheTempFolder) {
  TempFolder dir;
  setenv("TMPDIR", dir.path().c_str(), 1);
  std::string first = MakeTempFileName();
  std::string second = MakeTempFileName();
  EXPECT_NE(first, second);
  for (const std::string &name : {first, second}) {
    // Each name is TMPDIR followed by /MRL, a unique part and .tmp, and the file itself already
    // exists with length 0.
    EXPECT_EQ(name.compare(0, dir.path().size() + 4, dir.path() + "/MRL"), 0) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    EXPECT_EQ(GetFileLength(name.c_str()), 0);
  }

  // A 1100-character TMPDIR gives null and prints nothing. A folder that does not exist also gives
  // null but prints errno 2.
  setenv("TMPDIR", std::string(1100, 'd').c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(MakeTempFileName(), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  setenv("TMPDIR", dir.File("gone").c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(MakeTempFileName(), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to get temporary file name : 2\n");
  // TMPDIR is cleared so later tests in this process use the default folder.
  unsetenv("TMPDIR");
}

TEST(ExportLibLastMessage, SetAndClearWithoutPrinting) {
  testing::internal::CaptureStderr();
  errno = 13;
  SetLastMessage(1, "Cannot open %s", "x");
  // A first argument of 1 appends " : " and errno, here 13.
  EXPECT_STREQ(GetLastLogMessage(), "Cannot open x : 13");
  SetLastMessage(0, "%d items", 3);
  EXPECT_STREQ(GetLastLogMessage(), "3 items");
  std::string huge(20000, 'h');
  SetLastMessage(0, "%s", huge.c_str());
  // Longer text is cut to 16383 characters rather than refused.
  EXPECT_EQ(strlen(GetLastLogMessage()), 16383u);
  ClearLastMessage();
  EXPECT_STREQ(GetLastLogMessage(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ExportLibUserRecords, FieldsAtTheirOffsets) {
  ServerUserFixture fixture;
  fixture.userName = "Name";
  fixture.passwordHash = 0x89ABCDEF;
  fixture.email = "e@x";
  fixture.companyName = "Co";
  fixture.level = -2;
  fixture.administrator = 1;
  fixture.mailTime = 3;
  // Each display word repeats its index in all four bytes, so index 3 gives 0x03030303. A word
  // read from the wrong slot then shows.
  for (int i = 0; i < 18; ++i) fixture.display[i] = 0x01010101u * static_cast<uint32_t>(i);
  fixture.pco = 77;
  Bytes record = MakeServerUserRecord(fixture);
  AuthUser user;
  DecodeAuthUser(record.data(), &user);
  EXPECT_STREQ(user.userName, "Name");
  EXPECT_EQ(user.passwordHash, 0x89ABCDEFu);
  EXPECT_STREQ(user.email, "e@x");
  EXPECT_STREQ(user.companyName, "Co");
  EXPECT_EQ(user.level, -2);
  EXPECT_EQ(user.administrator, 1);
  EXPECT_EQ(user.mailTime, 3);
  for (int i = 0; i < 18; ++i) EXPECT_EQ(user.display[i], 0x01010101u * static_cast<uint32_t>(i));
  EXPECT_EQ(user.pco, 77);

  // The 80-character name and 20-character password fill their fields with no NUL. The level is
  // written big-endian, so it reads back byte-reversed.
  Bytes archive =
      MakeArchiveUserRecord(std::string(80, 'n'), std::string(20, 'p'), 0x01020304, true);
  ArchiveUser archiveUser;
  DecodeArchiveUser(archive.data(), &archiveUser);
  EXPECT_EQ(std::string(archiveUser.userName), std::string(80, 'n'));
  EXPECT_EQ(std::string(archiveUser.password), std::string(20, 'p'));
  EXPECT_EQ(archiveUser.accessLevel, 0x04030201u);  // read little-endian; the caller reverses
}

// A payload unscrambled in pieces is one keystream from end to end: any
// piece size gives what the keystream written from its definition gives.
TEST(ExportLibUserRecords, PayloadInPiecesIsOneKeystream) {
  Bytes expected(1000, 0x5A);
  TestScramble(&expected, 4718253);
  for (size_t piece : {size_t(1), size_t(7), size_t(999), size_t(1000), size_t(4096)}) {
    Bytes payload(1000, 0x5A);
    // Piece sizes of 1, 7, 999 and the full 1000 are used, plus one larger than the buffer. Each
    // must give the bytes scrambled in one pass.
    UnscrambleArchivePayload(payload.data(), payload.size(), piece);
    EXPECT_EQ(payload, expected) << piece;
  }
}

}  // namespace
