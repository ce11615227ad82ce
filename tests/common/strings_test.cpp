/*
 * Checks the string and file helpers: ASCII upper-casing, blank trimming, strict integer parsing,
 * bounded copy and join, file existence and time, whole-file store and read, UTF-8 checking and
 * XML escaping. Copy, join and file calls log what they cut or refuse, and LogCapture lets each
 * test compare that log as exact text. File tests run in a fresh folder per test. They expect
 * StoreFile to replace a file whole: it keeps the old mode, follows a link to its target, never
 * writes through links at temporary names and keeps the old content when a write fails.
 * ReadFileIntoMemory is expected to give a distinct marker for an empty file and null for anything
 * it cannot read.
 */
#include "common/strings.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/logline.h"
#include "tests/support/fifo_guard.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir_fixture.h"

namespace {

// A fresh folder per test, removed afterwards.
using TempDir = TempDirTest;

// Turns null and EMPTY_FILE_MARKER alike into an empty string, so a missing file and an empty file
// read the same here; only a real buffer is freed, never the marker.
std::string ReadAll(const std::string &path) {
  unsigned length = 0;
  void *data = ReadFileIntoMemory(path.c_str(), &length);
  if (data == nullptr || data == EMPTY_FILE_MARKER) return std::string();
  std::string text(static_cast<char *>(data), length);
  free(data);
  return text;
}

TEST(UpperCaseString, OnlyAsciiLetters) {
  // Only a to z are raised; the hyphen, the digit and the byte 0xE9 must come through unchanged.
  char text[] = "ab-Z\xe9z1";
  // Works in place and returns its own argument; null in gives null out.
  EXPECT_EQ(UpperCaseString(text), text);
  EXPECT_STREQ(text, "AB-Z\xe9Z1");
  EXPECT_EQ(UpperCaseString(nullptr), nullptr);
}

TEST(TrimBlanks, BlanksAndTabsBothEnds) {
  char text[] = " \tab c \t";
  // The result is a pointer into the same buffer; an all-blank string gives an empty string, not
  // null.
  EXPECT_STREQ(TrimBlanks(text), "ab c");
  char blank[] = " \t ";
  EXPECT_STREQ(TrimBlanks(blank), "");
  EXPECT_EQ(TrimBlanks(nullptr), nullptr);
}

// Only an optional leading minus followed by decimal digits is accepted. Any other character
// anywhere (a blank, a plus, a trailing minus), an empty string or a lone minus gives 0, so 0 also
// stands for "not a number". Leading zeros are allowed ("007" gives 7), and the largest int parses
// exactly.
TEST(StringToInt, DigitsWithOptionalMinus) {
  struct {
    const char *in;
    int out;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"-42", -42},
      {"12a", 0},
      {"-", 0},
      {"", 0},
      {" 1", 0},
      {"+1", 0},
      {"1-", 0},
      {"007", 7},
      {"2147483647", 2147483647},
  };
  for (auto &c : cases) EXPECT_EQ(StringToInt(c.in), c.out) << c.in;
  EXPECT_EQ(StringToInt(nullptr), 0);
}

TEST(SafeStringCopy, CutsLongSourceAndLogs) {
  LogCapture log;
  const char *source = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHI";  // 45 characters
  ASSERT_EQ(strlen(source), 45u);
  // One byte more than the size passed, so byte 32 shows whether anything was written past the
  // field.
  char field[33];
  memset(field, 'X', sizeof field);
  // A 45-character source into size 32 keeps 31 characters, size minus one, leaving room for the
  // NUL.
  EXPECT_EQ(SafeStringCopy(field, source, 32), field);
  EXPECT_EQ(std::string(field), std::string(source, 31));
  EXPECT_EQ(field[32], 'X');  // nothing written past the field
  // The log holds the whole source, the kept length and then the kept text on a line of its own.
  EXPECT_EQ(log.Text(), std::string(source) + " exceeds 31, truncating to >\n" +
                            std::string(source, 31) + "\n");
}

// A short source is copied and the rest of the field is zero-filled, not just terminated. A null
// source zero-fills the whole field, and a null destination gives null.
TEST(SafeStringCopy, ShortSourceZeroFillsWholeField) {
  char field[8];
  memset(field, 'X', sizeof field);
  SafeStringCopy(field, "ab", 8);
  const char expected[8] = {'a', 'b', 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, memcmp(field, expected, 8));

  memset(field, 'X', sizeof field);
  SafeStringCopy(field, nullptr, 8);
  const char empty[8] = {0};
  EXPECT_EQ(0, memcmp(field, empty, 8));
  EXPECT_EQ(SafeStringCopy(nullptr, "ab", 8), nullptr);
}

// A source of exactly size - 1 characters fits with no log line; "abcd" into 4 bytes is one too
// many, so it is cut to "abc" and logged.
TEST(SafeStringCopy, ExactFitOfSizeMinusOneIsNotCut) {
  LogCapture log;
  char field[4];
  SafeStringCopy(field, "abc", 4);
  EXPECT_STREQ(field, "abc");
  SafeStringCopy(field, "abcd", 4);
  EXPECT_STREQ(field, "abc");
  EXPECT_EQ(log.Text(), "abcd exceeds 3, truncating to >\nabc\n");
}

// With size 0 not even a NUL is written, yet the destination is still returned; the guard bytes on
// both sides catch any stray write.
TEST(SafeStringCopy, SizeZeroWritesNothing) {
  char guard[4] = {'X', 'X', 'X', 'X'};
  EXPECT_EQ(SafeStringCopy(guard + 1, "abc", 0), guard + 1);
  EXPECT_EQ(0, memcmp(guard, "XXXX", 4));
}

// Appends only when both lengths plus the NUL fit: "abc" and "de" need 6 bytes, so size 5 leaves
// dest as it was and logs size - 1 (4), while size 6 joins. A null in either argument gives null.
TEST(SafeStringJoin, JoinsOnlyWhenItFits) {
  LogCapture log;
  char dest[8] = "abc";
  EXPECT_EQ(SafeStringJoin(dest, "de", 5), dest);
  EXPECT_STREQ(dest, "abc");
  EXPECT_EQ(log.Text(), "Tried to join abc and de into a 4 size string\n");
  EXPECT_EQ(SafeStringJoin(dest, "de", 6), dest);
  EXPECT_STREQ(dest, "abcde");
  EXPECT_EQ(SafeStringJoin(nullptr, "x", 6), nullptr);
  EXPECT_EQ(SafeStringJoin(dest, nullptr, 6), nullptr);
}

// DoesFileExist gives 1 for a folder as well as a file. GetFileModifiedTime gives 0 for a missing,
// empty or null path, and otherwise the stat mtime cut to 32 bits.
TEST_F(TempDir, DoesFileExistAndModifiedTime) {
  std::string file = Path("f");
  EXPECT_EQ(DoesFileExist(file.c_str()), 0);
  EXPECT_EQ(GetFileModifiedTime(file.c_str()), 0u);
  // With 0 as the last argument the buffer is not freed (the calls passing 1 free it), so a
  // literal may be passed once const is cast away.
  ASSERT_EQ(StoreFile(file.c_str(), const_cast<char *>("x"), 1, 0), 1);
  EXPECT_EQ(DoesFileExist(file.c_str()), 1);
  EXPECT_EQ(DoesFileExist(dir_.c_str()), 1);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(GetFileModifiedTime(file.c_str()), static_cast<uint32_t>(st.st_mtime));
  EXPECT_EQ(GetFileModifiedTime(""), 0u);
  EXPECT_EQ(GetFileModifiedTime(nullptr), 0u);
}

TEST_F(TempDir, StoreAndReadRoundTrip) {
  std::string file = Path("data.bin");
  // A NUL, a newline and 0xFF show that storing and reading are byte-exact, not text based.
  const char bytes[] = {'a', 0, 'b', '\n', static_cast<char>(0xFF)};
  char *buffer = static_cast<char *>(malloc(sizeof bytes));
  memcpy(buffer, bytes, sizeof bytes);
  EXPECT_EQ(StoreFile(file.c_str(), buffer, 5, 1), 5);  // buffer freed (ASan checks)
  // Starts at 99 so the test sees that ReadFileIntoMemory sets it.
  unsigned length = 99;
  void *data = ReadFileIntoMemory(file.c_str(), &length);
  ASSERT_NE(data, nullptr);
  ASSERT_NE(data, EMPTY_FILE_MARKER);
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(0, memcmp(data, bytes, 5));
  free(data);
}

TEST_F(TempDir, StoreReplacesOldContentWhole) {
  std::string file = Path("f");
  ASSERT_EQ(StoreFile(file.c_str(), const_cast<char *>("long old text"), 13, 0), 13);
  ASSERT_EQ(StoreFile(file.c_str(), const_cast<char *>("new"), 3, 0), 3);
  // Shorter new content must not leave the tail of the old text behind.
  EXPECT_EQ(ReadAll(file), "new");
}

TEST_F(TempDir, EmptyFileGivesMarker) {
  std::string file = Path("empty");
  char untouched = 'q';
  // Length 0 never touches the buffer, even when asked to free it.
  EXPECT_EQ(StoreFile(file.c_str(), &untouched, 0, 1), 0);
  // A zero-length store still creates the file.
  EXPECT_EQ(DoesFileExist(file.c_str()), 1);
  unsigned length = 99;
  // An empty file reads as EMPTY_FILE_MARKER with length 0, not null, so callers can tell empty
  // from missing.
  EXPECT_EQ(ReadFileIntoMemory(file.c_str(), &length), EMPTY_FILE_MARKER);
  EXPECT_EQ(length, 0u);
  // Storing the marker back writes an empty file and does not free it.
  EXPECT_EQ(StoreFile(file.c_str(), EMPTY_FILE_MARKER, 0, 1), 0);
}

TEST_F(TempDir, MissingFileLogsWithErrorNumber) {
  LogCapture log;
  std::string file = Path("missing");
  unsigned length = 99;
  EXPECT_EQ(ReadFileIntoMemory(file.c_str(), &length), nullptr);
  EXPECT_EQ(length, 0u);
  // The logged number is errno; 2 is ENOENT.
  EXPECT_EQ(log.Text(), "Cannot open file " + file + " : 2\n");
}

TEST_F(TempDir, StoreIntoMissingFolderFailsAndFrees) {
  LogCapture log;
  std::string file = Path("no/such/file");
  char *buffer = static_cast<char *>(malloc(3));
  memcpy(buffer, "abc", 3);
  // The path runs through folders that do not exist, so the open fails; the buffer passed with 1
  // is freed on this path too.
  EXPECT_EQ(StoreFile(file.c_str(), buffer, 3, 1), -1);  // freed on failure too
  EXPECT_EQ(log.Text(), "Cannot open '" + file + "' to store file: WinErr 2 : 2\n");
}

TEST_F(TempDir, FailedWriteLeavesOldFileAndNoLeftovers) {
  std::string file = Path("keep");
  ASSERT_EQ(StoreFile(file.c_str(), const_cast<char *>("old"), 3, 0), 3);
  // In a child, a file-size limit of 4 bytes makes the write fail; its log
  // line comes back through a pipe, which the limit does not touch.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Forking keeps the file-size limit, the ignored signal and the redirected log stream inside the
  // child only.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    FILE *logPipe = fdopen(fds[1], "w");
    SetLogStream(logPipe);
    // Past the limit the child would otherwise be killed by SIGXFSZ; with it ignored, the write
    // fails with an error instead.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {4, 4};
    setrlimit(RLIMIT_FSIZE, &limit);
    int rc = StoreFile(file.c_str(), const_cast<char *>("new and longer"), 14, 0);
    fclose(logPipe);
    // Exit status 0 means StoreFile reported the failure, as expected. _exit leaves out the test
    // framework's exit handlers in the child.
    _exit(rc == -1 ? 0 : 1);
  }
  close(fds[1]);
  std::string logged;
  char chunk[512];
  ssize_t n;
  while ((n = read(fds[0], chunk, sizeof chunk)) > 0) logged.append(chunk, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(logged, "Cannot write 14 bytes of file to '" + file + "': WinErr 27 : 27\n");  // EFBIG
  EXPECT_EQ(ReadAll(file), "old");
  // Exactly one name is left in the folder (ls -A counts hidden ones too), so no temporary file is
  // left behind.
  EXPECT_EQ(0, system(("test $(ls -A '" + dir_ + "' | wc -l) -eq 1").c_str()));
}

TEST_F(TempDir, NegativeLengthIsRefused) {
  LogCapture log;
  std::string file = Path("f");
  EXPECT_EQ(StoreFile(file.c_str(), const_cast<char *>("abc"), -1, 0), -1);
  // A negative length is refused before any file is created.
  EXPECT_EQ(DoesFileExist(file.c_str()), 0);
}

TEST_F(TempDir, StoreThroughSymlinkReplacesTheTarget) {
  std::string target = Path("target");
  std::string link = Path("link");
  ASSERT_EQ(StoreFile(target.c_str(), const_cast<char *>("old"), 3, 0), 3);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  // The link is the path given; the target's content is replaced, and the link itself must stay a
  // link.
  ASSERT_EQ(StoreFile(link.c_str(), const_cast<char *>("new"), 3, 0), 3);
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadAll(target), "new");
}

TEST_F(TempDir, StoreKeepsModeOfReplacedFile) {
  std::string file = Path("secret");
  ASSERT_EQ(StoreFile(file.c_str(), const_cast<char *>("a"), 1, 0), 1);
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  ASSERT_EQ(StoreFile(file.c_str(), const_cast<char *>("b"), 1, 0), 1);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // Replacing the file keeps the 0600 mode the old one had.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(TempDir, StoreNeverWritesThroughALinkAtATemporaryName) {
  // Links planted at the temporary names this process would use: none is
  // followed, and the store still gets its file.
  std::string file = Path("target");
  std::string victim = Path("victim");
  ASSERT_EQ(StoreFile(victim.c_str(), const_cast<char *>("precious"), 8, 0), 8);
  for (int n = 0; n < 12; n++) {
    std::string name = file + ".tmp" + std::to_string(getpid()) + "." + std::to_string(n);
    ASSERT_EQ(symlink(victim.c_str(), name.c_str()), 0);
  }
  for (int round = 0; round < 3; round++)
    EXPECT_EQ(StoreFile(file.c_str(), const_cast<char *>("new"), 3, 0), 3) << round;
  EXPECT_EQ(ReadAll(victim), "precious");
  EXPECT_EQ(ReadAll(file), "new");
  struct stat st;
  ASSERT_EQ(lstat(file.c_str(), &st), 0);
  // The stored file must be a regular file, not one of the planted links renamed into place.
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(TempDir, ReadingSomethingOtherThanARegularFileFailsAtOnce) {
  LogCapture log;
  std::string fifo = Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Non-null and non-zero starting values, so the test sees that both are overwritten.
  void *data = reinterpret_cast<void *>(2);
  unsigned length = 9;
  // Opening a FIFO with no writer would block; EndsWithoutBlockingOn fails the check if the read
  // does not return.
  EXPECT_TRUE(orvixtest::EndsWithoutBlockingOn(fifo, [&] {
    data = ReadFileIntoMemory(fifo.c_str(), &length);
  })) << "blocked opening a FIFO";
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(ReadFileIntoMemory(dir_.c_str(), &length), nullptr) << "a folder";
  EXPECT_NE(log.Text().find("Cannot open file " + fifo), std::string::npos) << log.Text();
}

// Checks only the pattern of lead and continuation bytes: overlong forms pass, and null counts as
// valid (1).
TEST(IsValidUTF8, LeadAndContinuationBytes) {
  struct {
    const char *in;
    int out;
  } cases[] = {
      {"", 1},
      {"plain", 1},
      {"caf\xc3\xa9", 1},
      {"\xe2\x82\xac", 1},
      {"\xf0\x9f\x98\x80", 1},
      {"\xe9 ", 0},                 // Latin-1
      {"\xc3", 0},                  // cut short
      {"\xe2\x82", 0},              // cut short
      {"\x80", 0},                  // continuation byte where a character starts
      {"\xf8\x80\x80\x80\x80", 0},  // no five-byte form
      {"\xc0\x80", 1},              // overlong forms are not tested
  };
  for (auto &c : cases) EXPECT_EQ(IsValidUTF8(c.in), c.out) << c.in;
  EXPECT_EQ(IsValidUTF8(nullptr), 1);
}

// The five XML special characters become named entities. Text that is not valid UTF-8 keeps only
// ASCII letters and digits, and every other byte becomes a decimal numeric escape, so a blank
// becomes "&#32;". Valid UTF-8 keeps its bytes and blanks.
TEST(XMLEscape, EntitiesAndNumericEscapes) {
  struct {
    const char *in;
    const char *out;
  } cases[] = {
      {"a<b", "a&lt;b"},
      {"&\"<>'", "&amp;&quot;&lt;&gt;&apos;"},
      {"\xe9 ", "&#233;&#32;"},
      {"a b", "a b"},                         // valid UTF-8: blanks stay
      {"\xe9-a1", "&#233;&#45;a1"},           // not UTF-8: only letters and digits stay
      {"caf\xc3\xa9 <", "caf\xc3\xa9 &lt;"},  // UTF-8 bytes kept
      {"", ""},
  };
  for (auto &c : cases) {
    const char *out = XMLEscape(c.in);
    ASSERT_NE(out, nullptr) << c.in;
    EXPECT_STREQ(out, c.out) << c.in;
  }
  EXPECT_EQ(XMLEscape(nullptr), nullptr);
}

TEST(XMLEscape, ResultOfLimitLengthOrMoreIsNull) {
  // A result must be shorter than 16370 characters. 16369 passes; 16370 gives null.
  std::string justBelow(16369, 'a');
  const char *out = XMLEscape(justBelow.c_str());
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(strlen(out), 16369u);
  std::string atLimit(16370, 'a');
  EXPECT_EQ(XMLEscape(atLimit.c_str()), nullptr);
  // The last entity takes the count past the limit: still refused.
  std::string entityOver = std::string(16368, 'a') + "&";
  EXPECT_EQ(XMLEscape(entityOver.c_str()), nullptr);
  std::string longText(100000, '"');
  EXPECT_EQ(XMLEscape(longText.c_str()), nullptr);
}

TEST(XMLEscapePrintf, ThreeDigitEscapes) {
  // Uses three-digit numeric escapes for &, < and >; quotes and apostrophes stay, and byte 0xE9
  // becomes "&#233;".
  EXPECT_STREQ(XMLEscapePrintf("a&b"), "a&#038;b");
  EXPECT_STREQ(XMLEscapePrintf("%s=%d", "<x>", 7), "&#060;x&#062;=7");
  EXPECT_STREQ(XMLEscapePrintf("%s", "\"it's\" \xe9"), "\"it's\" &#233;");
}

TEST(XMLEscapePrintf, LongestTextStaysInBuffer) {
  std::string amps(20000, '&');  // formatting keeps 16383 of them
  const char *out = XMLEscapePrintf("%s", amps.c_str());
  ASSERT_NE(out, nullptr);
  // Each kept & grows to the 6 characters of "&#038;", so 16383 * 6 = 98298 characters must all
  // come back.
  ASSERT_EQ(strlen(out), 16383u * 6);
  EXPECT_EQ(std::string(out + 16382 * 6), "&#038;");
}

}  // namespace
