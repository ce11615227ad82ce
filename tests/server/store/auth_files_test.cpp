// The old auth files through the converters: every expected file is built
// from the record layout (tests/support/entry_image.h), never by the code
// under test.
#include "server/store/auth_files.h"

#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/entry_image.h"
#include "tests/support/log_capture.h"
#include "tests/support/serverprocess.h"
#include "tests/support/temp_dir_fixture.h"

namespace {

using orvixtest::AuthFileBytes;
using orvixtest::EntryFields;
using orvixtest::EntryImage;
using orvixtest::ReadWholeFile;
using orvixtest::WriteWholeFile;

// Uses lstat, which does not follow symbolic links, so a link counts as present even when its
// target is missing.
bool FileExists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Gives record n its own values throughout: for n = 2 the reference is INV-2, stateNumber 1026,
// entryTime 1600000002 and other is 2047 copies of 'c', so each record of a file can be told apart
// after conversion.
EntryFields Sample(int n) {
  EntryFields f;
  f.routeName = "Invoices";
  f.routeVersion = n;
  f.stateNumber = 1024 + n;
  f.reference = "INV-" + std::to_string(n);
  f.entryTime = 1600000000u + uint32_t(n);
  f.status = 0x10000 | n;
  f.numRemindersSent = n;
  f.archTable = "Table" + std::to_string(n);
  f.archField = "Field";
  f.archValue = "Value";
  f.docRef = "doc-ref";
  f.other = std::string(2047, char('a' + n));  // fills its field to the last byte but one
  f.changeNeeded = 1;
  f.comment = "comment " + std::to_string(n);
  for (int u = 0; u < 8; ++u) f.user[u] = "user" + std::to_string(u + 1);
  f.username = "alice";
  f.action = 5;
  return f;
}

// Images of records 1 to count, each laid out for the given version by EntryImage and not by the
// converters, so an expectation cannot inherit a converter's mistake.
std::vector<std::string> Records(int version, int count) {
  std::vector<std::string> records;
  for (int n = 1; n <= count; ++n) records.push_back(EntryImage(Sample(n), version));
  return records;
}

// A record of an older version as it reads after raising: its bytes, then
// zeros to the new size.
std::vector<std::string> Raised(const std::vector<std::string> &records, int version) {
  std::vector<std::string> raised;
  for (const std::string &r : records)
    raised.push_back(r + std::string(orvixtest::EntryRecordSize(version) - r.size(), '\0'));
  return raised;
}

class AuthFiles : public TempDirTest {
 protected:
  std::string Home() const { return dir_ + "/"; }
  std::string Auth() const { return Path("auth.dat"); }
  std::string History() const { return Path("authhistory.dat"); }
  // Collects the converters' log output so assertions can search it and failures can print it.
  LogCapture log_;
};

TEST_F(AuthFiles, VersionOneBecomesVersionThreeThroughBothConverters) {
  const std::vector<std::string> v1 = Records(1, 3);
  std::vector<std::string> history = Records(1, 2);
  WriteWholeFile(Auth(), AuthFileBytes(1, v1));
  WriteWholeFile(History(), AuthFileBytes(1, history));

  // Three current and two history records go through both steps; after each step both files must
  // equal images built from the version-1 records padded with zeros to that version's record size.
  ASSERT_EQ(ConvertAuth1To2(Home().c_str()), 0) << log_.Text();
  EXPECT_EQ(ReadWholeFile(Auth()), AuthFileBytes(2, Raised(v1, 2)));
  EXPECT_EQ(ReadWholeFile(History()), AuthFileBytes(2, Raised(history, 2)));
  ASSERT_EQ(ConvertAuth2To3(Home().c_str()), 0) << log_.Text();
  const std::string v3 = ReadWholeFile(Auth());
  EXPECT_EQ(v3, AuthFileBytes(3, Raised(v1, 3)));
  EXPECT_EQ(ReadWholeFile(History()), AuthFileBytes(3, Raised(history, 3)));

  // Field by field: what version 1 held is kept, what it lacked is zero.
  ASSERT_EQ(v3.size(), 4 + 3 * 4700u);
  // The file is a 4-byte version word followed by three 4700-byte records, so record n + 1 starts
  // at 4 + n * 4700. For n = 0 that is Sample(1): INV-1, stateNumber 1025, entryTime 1600000001
  // and 2047 'b's at offset 308.
  for (int n = 0; n < 3; ++n) {
    size_t at = 4 + size_t(n) * 4700;
    EXPECT_EQ(orvixtest::TextAt(v3, at + 40, 32), "INV-" + std::to_string(n + 1));
    EXPECT_EQ(orvixtest::WordAt(v3, at + 36), 1025u + n);
    EXPECT_EQ(orvixtest::WordAt(v3, at + 72), 1600000001u + n);
    EXPECT_EQ(orvixtest::TextAt(v3, at + 308, 2048), std::string(2047, char('b' + n)));
    EXPECT_EQ(orvixtest::WordAt(v3, at + 2356), 0u) << "changeNeeded";
    EXPECT_EQ(orvixtest::TextAt(v3, at + 2360, 256), "") << "comment";
    EXPECT_EQ(orvixtest::TextAt(v3, at + 2616, 256), "") << "user1";
    EXPECT_EQ(orvixtest::TextAt(v3, at + 4664, 32), "") << "username";
    EXPECT_EQ(orvixtest::WordAt(v3, at + 4696), 0u) << "action";
  }
  // After both successful runs neither temporary name is left in the directory.
  EXPECT_FALSE(FileExists(Path("new_auth.dat")));
  EXPECT_FALSE(FileExists(Path("new_authhistory.dat")));
}

// Version-2 records already hold changeNeeded, comment and the eight user texts, which the first
// record must keep at offsets 2356, 2360 and 2616 + 7 * 256; username and action come from the
// zero padding.
TEST_F(AuthFiles, VersionTwoKeepsItsUserTextsAndGainsAZeroUserAndAction) {
  const std::vector<std::string> v2 = Records(2, 2);
  WriteWholeFile(Auth(), AuthFileBytes(2, v2));
  EXPECT_EQ(ConvertAuth1To2(Home().c_str()), 0) << "a later version passes the first converter";
  // The first converter leaves a version-2 file byte for byte as it was.
  EXPECT_EQ(ReadWholeFile(Auth()), AuthFileBytes(2, v2));
  ASSERT_EQ(ConvertAuth2To3(Home().c_str()), 0) << log_.Text();
  const std::string v3 = ReadWholeFile(Auth());
  EXPECT_EQ(v3, AuthFileBytes(3, Raised(v2, 3)));
  EXPECT_EQ(orvixtest::TextAt(v3, 4 + 2360, 256), "comment 1");
  EXPECT_EQ(orvixtest::TextAt(v3, 4 + 2616 + 7 * 256, 256), "user8");
  EXPECT_EQ(orvixtest::WordAt(v3, 4 + 2356), 1u);
}

// Each case is written fresh and run through both converters. Version 3 returns 0 from both.
// Version 4, version 0 and a file too short for its 4-byte version word return -3 from both.
// auth.dat keeps its bytes in every case.
TEST_F(AuthFiles, VersionsTheConvertersLeaveOrRefuse) {
  struct Case {
    const char *what;
    std::string file;
    int first, second;
    bool unchanged;
  } cases[] = {
      {"version 3", AuthFileBytes(3, Records(3, 2)), 0, 0, true},
      {"version 4", AuthFileBytes(4, Records(3, 1)), -3, -3, true},
      {"version 0", AuthFileBytes(0, {}), -3, -3, true},
      {"no whole version word", std::string("\x01\x00", 2), -3, -3, true},
  };
  for (const Case &c : cases) {
    WriteWholeFile(Auth(), c.file);
    EXPECT_EQ(ConvertAuth1To2(Home().c_str()), c.first) << c.what;
    EXPECT_EQ(ConvertAuth2To3(Home().c_str()), c.second) << c.what;
    EXPECT_EQ(ReadWholeFile(Auth()), c.file) << c.what;
  }
  // Each converter logs the refusal under its own name.
  EXPECT_NE(
      log_.Text().find(
          "ConvertAuth1To2:Unable to read version of current auth file, or incorrect version"),
      std::string::npos);
  EXPECT_NE(
      log_.Text().find(
          "ConvertAuth2To3:Unable to read version of current auth file, or incorrect version"),
      std::string::npos);
}

// A start on an installation whose files are both at version 2 passes the
// first converter without a word and raises both with the second.
TEST_F(AuthFiles, BothFilesAtVersionTwoAreRaisedByTheSecondConverterOnly) {
  const std::vector<std::string> current = Records(2, 2), history = Records(2, 1);
  WriteWholeFile(Auth(), AuthFileBytes(2, current));
  WriteWholeFile(History(), AuthFileBytes(2, history));
  EXPECT_EQ(ConvertAuth1To2(Home().c_str()), 0) << log_.Text();
  EXPECT_EQ(ReadWholeFile(History()), AuthFileBytes(2, history));
  EXPECT_EQ(ConvertAuth2To3(Home().c_str()), 0) << log_.Text();
  EXPECT_EQ(ReadWholeFile(Auth()), AuthFileBytes(3, Raised(current, 3)));
  EXPECT_EQ(ReadWholeFile(History()), AuthFileBytes(3, Raised(history, 3)));
  // Not one refusal message is logged on this path.
  EXPECT_EQ(log_.Text().find("incorrect version"), std::string::npos);
}

// An upgrade that stopped after the current file was raised and before its
// history was is finished by the next run.
TEST_F(AuthFiles, AHistoryLeftBehindByAnEarlierRunIsRaisedByTheNext) {
  const std::vector<std::string> current = Records(1, 1), history = Records(1, 2);
  WriteWholeFile(Auth(), AuthFileBytes(1, current));
  WriteWholeFile(History(), AuthFileBytes(1, history));
  // A directory in the way of the temporary history file stops the first run with -10 after
  // auth.dat has been raised to version 2; the history stays at version 1.
  ASSERT_EQ(mkdir(Path("new_authhistory.dat").c_str(), 0755), 0);
  ASSERT_EQ(ConvertAuth1To2(Home().c_str()), -10);
  ASSERT_EQ(rmdir(Path("new_authhistory.dat").c_str()), 0);
  // The rerun finds auth.dat already at version 2 and still raises the version-1 history, so the
  // history is checked for itself.
  EXPECT_EQ(ConvertAuth1To2(Home().c_str()), 0) << log_.Text();
  EXPECT_EQ(ConvertAuth2To3(Home().c_str()), 0) << log_.Text();
  EXPECT_EQ(ReadWholeFile(Auth()), AuthFileBytes(3, Raised(current, 3)));
  EXPECT_EQ(ReadWholeFile(History()), AuthFileBytes(3, Raised(history, 3)));
}

// Without auth.dat the first converter returns 0, creates no auth.dat and leaves even a version-1
// history untouched.
TEST_F(AuthFiles, NothingWithoutAuthFileNotEvenTheHistory) {
  const std::string history = AuthFileBytes(1, Records(1, 1));
  WriteWholeFile(History(), history);
  EXPECT_EQ(ConvertAuth1To2(Home().c_str()), 0);
  EXPECT_EQ(ReadWholeFile(History()), history);
  EXPECT_FALSE(FileExists(Auth()));
}

// A version-2 history beside a version-1 auth.dat is refused with -9, but only after auth.dat has
// been replaced by its version-2 form; the history keeps its bytes.
TEST_F(AuthFiles, HistoryAtALaterVersionFailsAfterTheCurrentFileIsConverted) {
  const std::vector<std::string> v1 = Records(1, 2);
  const std::string history = AuthFileBytes(2, Records(2, 1));
  WriteWholeFile(Auth(), AuthFileBytes(1, v1));
  WriteWholeFile(History(), history);
  EXPECT_EQ(ConvertAuth1To2(Home().c_str()), -9);
  EXPECT_EQ(ReadWholeFile(Auth()), AuthFileBytes(2, Raised(v1, 2)));
  EXPECT_EQ(ReadWholeFile(History()), history);
  EXPECT_NE(
      log_.Text().find(
          "ConvertAuth1To2:Unable to read version of auth history file, or incorrect version"),
      std::string::npos);
}

// A record cut short at the end is left out of the converted file, said
// in the log with its bytes, and the old file stays beside the new one, so
// that the bytes are not lost; a later cut file never replaces it.
TEST_F(AuthFiles, ARecordCutShortAtTheEndIsLeftOutAndTheOldFileKept) {
  const std::vector<std::string> v1 = Records(1, 2);
  // Two whole records plus a 2355-byte tail, and three plus a 10-byte tail. Each tail is dropped,
  // and each original file is copied byte for byte to its .cut name.
  const std::string current = AuthFileBytes(1, v1, std::string(2355, 'x'));
  const std::string history = AuthFileBytes(1, Records(1, 3), std::string(10, 'y'));
  WriteWholeFile(Auth(), current);
  WriteWholeFile(History(), history);
  ASSERT_EQ(ConvertAuth1To2(Home().c_str()), 0) << log_.Text();
  EXPECT_EQ(ReadWholeFile(Auth()), AuthFileBytes(2, Raised(v1, 2)));
  EXPECT_EQ(ReadWholeFile(History()), AuthFileBytes(2, Raised(Records(1, 3), 2)));
  EXPECT_EQ(ReadWholeFile(Path("auth.dat.cut")), current);
  EXPECT_EQ(ReadWholeFile(Path("authhistory.dat.cut")), history);
  // Each log line gives the dropped byte count, the file and the name of its kept copy.
  for (const std::string &line :
       {"ConvertAuth1To2:The last 2355 bytes of " + Auth() +
            " are a record cut short and are left out; the old file is kept as " + Auth() + ".cut",
        "ConvertAuth1To2:The last 10 bytes of " + History() +
            " are a record cut short and are left out; the old file is kept as " + History() +
            ".cut"})
    EXPECT_NE(log_.Text().find(line), std::string::npos) << line << "\n" << log_.Text();

  // Whole records only: the next conversion keeps nothing more.
  ASSERT_EQ(ConvertAuth2To3(Home().c_str()), 0) << log_.Text();
  // Whole version-2 files produce no .cut.1, so a copy is kept only when a tail is found.
  EXPECT_FALSE(FileExists(Path("auth.dat.cut.1")));
  EXPECT_FALSE(FileExists(Path("authhistory.dat.cut.1")));

  // A second cut file, one whole version-2 record plus 4663 bytes, must not overwrite
  // auth.dat.cut; it is kept as auth.dat.cut.1.
  const std::string again = AuthFileBytes(2, Records(2, 1), std::string(4663, 'z'));
  WriteWholeFile(Auth(), again);
  unlink(History().c_str());
  // With no history file at all the second converter still returns 0.
  ASSERT_EQ(ConvertAuth2To3(Home().c_str()), 0) << log_.Text();
  EXPECT_EQ(ReadWholeFile(Auth()), AuthFileBytes(3, Raised(Records(2, 1), 3)));
  EXPECT_EQ(ReadWholeFile(Path("auth.dat.cut")), current);
  EXPECT_EQ(ReadWholeFile(Path("auth.dat.cut.1")), again);
}

// When the old file cannot be kept, the conversion stops as when the new
// file cannot take its place: the old file stays, the converted data in
// new_auth.dat.
TEST_F(AuthFiles, ACutFileThatCannotBeKeptIsNotReplaced) {
  const std::vector<std::string> v2 = Records(2, 1);
  const std::string current = AuthFileBytes(2, v2, std::string(1, 'x'));
  WriteWholeFile(Auth(), current);
  // auth.dat.cut and every name from .cut.1 to .cut.99 are already taken, so the cut file has
  // nowhere to go, and the log names .cut.99.
  WriteWholeFile(Path("auth.dat.cut"), "an earlier one");
  for (int n = 1; n < 100; n++) WriteWholeFile(Path("auth.dat.cut." + std::to_string(n)), "");
  // The run returns -8. auth.dat is not replaced, the converted image stays in new_auth.dat and
  // the earlier .cut keeps its text.
  EXPECT_EQ(ConvertAuth2To3(Home().c_str()), -8);
  EXPECT_EQ(ReadWholeFile(Auth()), current);
  EXPECT_EQ(ReadWholeFile(Path("new_auth.dat")), AuthFileBytes(3, Raised(v2, 3)));
  EXPECT_EQ(ReadWholeFile(Path("auth.dat.cut")), "an earlier one");
  EXPECT_NE(log_.Text().find("ConvertAuth2To3:Unable to keep " + Auth() +
                             ", whose last record is cut short, as " + Auth() + ".cut.99"),
            std::string::npos)
      << log_.Text();
}

TEST_F(AuthFiles, AHistoryThatCannotBeWrittenStaysWhole) {
  const std::vector<std::string> v1 = Records(1, 1);
  const std::string history = AuthFileBytes(1, Records(1, 3));
  WriteWholeFile(Auth(), AuthFileBytes(1, v1));
  WriteWholeFile(History(), history);
  // Creating the temporary history fails on the directory. The run returns -10 and logs the full
  // temporary path; the history keeps its version-1 bytes while auth.dat has already been raised.
  ASSERT_EQ(mkdir(Path("new_authhistory.dat").c_str(), 0755), 0);
  EXPECT_EQ(ConvertAuth1To2(Home().c_str()), -10);
  EXPECT_EQ(ReadWholeFile(History()), history);
  EXPECT_EQ(ReadWholeFile(Auth()), AuthFileBytes(2, Raised(v1, 2)));
  EXPECT_NE(log_.Text().find("ConvertAuth1To2:Unable to create updated auth history file " +
                             Home() + "new_authhistory.dat"),
            std::string::npos)
      << log_.Text();
}

TEST_F(AuthFiles, ALeftoverTemporaryFileIsReplacedAndNeverFollowed) {
  const std::string outside = Path("outside.dat");
  WriteWholeFile(outside, "not to be touched");
  // The leftover new_auth.dat is a symbolic link to a file outside. The conversion must replace
  // the link rather than write through it, and the result must keep auth.dat's 0640 mode.
  ASSERT_EQ(symlink(outside.c_str(), Path("new_auth.dat").c_str()), 0);
  const std::vector<std::string> v2 = Records(2, 1);
  WriteWholeFile(Auth(), AuthFileBytes(2, v2));
  ASSERT_EQ(chmod(Auth().c_str(), 0640), 0);
  ASSERT_EQ(ConvertAuth2To3(Home().c_str()), 0) << log_.Text();
  EXPECT_EQ(ReadWholeFile(outside), "not to be touched");
  EXPECT_EQ(ReadWholeFile(Auth()), AuthFileBytes(3, Raised(v2, 3)));
  struct stat st;
  ASSERT_EQ(stat(Auth().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "the converted file keeps the old one's mode";
}

// A conversion killed at any moment leaves auth.dat whole: the old file
// until the new one replaces it in one step, never a part of either.
TEST_F(AuthFiles, AnInterruptedConversionLeavesTheAuthFileWhole) {
  const int count = 4000;  // about 19 MB: long enough to be caught in the act
  const std::vector<std::string> v2 = Records(2, count);
  const std::string original = AuthFileBytes(2, v2);
  const std::string converted = AuthFileBytes(3, Raised(v2, 3));

  // First: stopped while the new file is being written.
  WriteWholeFile(Auth(), original);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves by _exit, so this forked copy of the test process runs no atexit handlers or
  // static destructors.
  if (child == 0) _exit(ConvertAuth2To3(Home().c_str()) == 0 ? 0 : 1);
  struct stat st;
  bool caught = false;
  // Polls up to 200000 times, about 20 microseconds apart, for new_auth.dat to pass 4 * 4700 =
  // 18800 bytes, partway through the writing. If the conversion finishes first, caught stays false
  // and only the weaker check applies.
  for (int i = 0; i < 200000 && !caught; ++i) {
    caught = stat(Path("new_auth.dat").c_str(), &st) == 0 && st.st_size > 4 * 4700;
    if (!caught) std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
  // SIGKILL ends the child with no cleanup, like a crash; waitpid reaps it before auth.dat is
  // read.
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  const std::string after = ReadWholeFile(Auth());
  // Whether or not the kill landed mid-write, auth.dat must be one whole image or the other.
  EXPECT_TRUE(after == original || after == converted) << "auth.dat is neither file whole";
  if (caught) {
    EXPECT_EQ(after, original) << "killed while the new file was written";
  }

  // Then: killed the moment auth.dat changes. It may only change into the
  // whole new file.
  WriteWholeFile(Auth(), original);
  struct stat before;
  // Records auth.dat's inode and size, then spins until either changes or the child exits by
  // itself. A rename over auth.dat changes the inode; writing into it in place would change its
  // size.
  ASSERT_EQ(stat(Auth().c_str(), &before), 0);
  child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(ConvertAuth2To3(Home().c_str()) == 0 ? 0 : 1);
  for (;;) {
    if (stat(Auth().c_str(), &st) == 0 &&
        (st.st_ino != before.st_ino || st.st_size != before.st_size))
      break;
    if (waitpid(child, &status, WNOHANG) == child) {
      // -1 marks the child as already reaped, so it is neither killed nor waited for again.
      child = -1;
      break;
    }
  }
  if (child > 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  EXPECT_TRUE(ReadWholeFile(Auth()) == converted)
      << "auth.dat changed into something other than the new file";

  // A run after an interruption finishes the job.
  WriteWholeFile(Auth(), original);
  // A stale new_auth.dat from a killed run must be overwritten, not refused or appended to.
  WriteWholeFile(Path("new_auth.dat"), "left over from a killed run");
  ASSERT_EQ(ConvertAuth2To3(Home().c_str()), 0) << log_.Text();
  EXPECT_TRUE(ReadWholeFile(Auth()) == converted);
}

}  // namespace
