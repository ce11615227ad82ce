/*
 * Checks small platform helpers: creating directory paths, the folder lookups that read
 * environment variables, the replaceable clock and random sources, the message box written as one
 * line to a chosen stream, and the event log redirected to a file. Each test that replaces a seam
 * (time source, random source, message stream, log file, environment variable) puts the default
 * back before it ends, so later tests see the real behaviour again.
 */
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/directory.h"
#include "platform/eventlog.h"
#include "platform/messagebox.h"
#include "platform/random.h"
#include "platform/shellfolders.h"
#include "tests/support/temp_dir_fixture.h"

namespace {

bool IsDir(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string FileText(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using Directory = TempDirTest;

TEST_F(Directory, CreatesEveryFolderUpToTheLastSlash) {
  // A trailing slash makes every component a folder. In x//y/file.dat only x and y are made,
  // because the part after the last slash counts as a file name, and the doubled slash does not
  // make the call fail.
  EXPECT_EQ(MakeSureDirectoryPathExists(Path("a/b/c/").c_str()), 1);
  EXPECT_TRUE(IsDir(Path("a/b/c")));
  EXPECT_EQ(MakeSureDirectoryPathExists(Path("x//y/file.dat").c_str()), 1);
  EXPECT_TRUE(IsDir(Path("x/y")));
  EXPECT_FALSE(Exists(Path("x/y/file.dat")));
  EXPECT_EQ(MakeSureDirectoryPathExists(Path("a/b/c/").c_str()), 1);  // existing: fine
  // A name with no slash has no folder to create and still counts as success.
  EXPECT_EQ(MakeSureDirectoryPathExists("plainname"), 1);
}

TEST_F(Directory, FileInTheWayFails) {
  std::ofstream(Path("f")) << "x";
  // errno is cleared first so that the ENOTDIR checked below must come from this call and not from
  // an earlier one.
  errno = 0;
  EXPECT_EQ(MakeSureDirectoryPathExists(Path("f/sub/").c_str()), 0);
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_EQ(MakeSureDirectoryPathExists(nullptr), 0);
}

TEST(ShellFolders, EnvironmentOrDefault) {
  unsetenv("ORVIX_COMMON_APPDATA");
  unsetenv("ORVIX_PROGRAM_FILES");
  // With both variables unset the defaults are expected. Once they are set, the values are used,
  // and a trailing slash is dropped: /tmp/appdata/ comes back as /tmp/appdata.
  EXPECT_EQ(GetCommonAppDataFolder(), "/var/lib");
  EXPECT_EQ(GetProgramFilesFolder(), "/opt");
  setenv("ORVIX_COMMON_APPDATA", "/tmp/appdata/", 1);
  setenv("ORVIX_PROGRAM_FILES", "/tmp/progs", 1);
  EXPECT_EQ(GetCommonAppDataFolder(), "/tmp/appdata");
  EXPECT_EQ(GetProgramFilesFolder(), "/tmp/progs");
  unsetenv("ORVIX_COMMON_APPDATA");
  unsetenv("ORVIX_PROGRAM_FILES");
}

int64_t FixedTime() { return 1700000000; }

TEST(Clock, InjectableSource) {
  SetTimeSource(FixedTime);
  EXPECT_EQ(ClockNow(), 1700000000);
  SetTimeSource(nullptr);
  int64_t now = ClockNow();
  // A real clock reading is larger than the fixed value, which shows that a null source puts the
  // system clock back.
  EXPECT_GT(now, 1700000000);  // the system clock again
}

int CountingSource(void *buffer, size_t length) {
  unsigned char *p = static_cast<unsigned char *>(buffer);
  for (size_t i = 0; i < length; i++) p[i] = static_cast<unsigned char>(i + 1);
  return 0;
}

int FailingSource(void *, size_t) {
  errno = ENOSYS;
  return -1;
}

TEST(Random, KernelSourceAndSeam) {
  unsigned char a[64] = {0};
  unsigned char b[64] = {0};
  ASSERT_EQ(RandomBytes(a, sizeof a), 0);
  ASSERT_EQ(RandomBytes(b, sizeof b), 0);
  EXPECT_NE(0, memcmp(a, b, sizeof a));  // equal with chance 2^-512

  SetRandomSource(CountingSource);
  // CountingSource writes the bytes 1, 2, 3, 4. Read little-endian, they make 0x04030201, so
  // RandomU32 builds its word low byte first.
  EXPECT_EQ(RandomU32(), 0x04030201u);
  SetRandomSource(FailingSource);
  EXPECT_EQ(RandomBytes(a, 4), -1);
  // A failing source gives -1 from RandomBytes. RandomU32 has no way to report an error, so it
  // gives 0.
  EXPECT_EQ(RandomU32(), 0u);
  SetRandomSource(nullptr);
}

TEST(MessageBox, OneLineOnTheStream) {
  FILE *stream = tmpfile();
  ASSERT_NE(stream, nullptr);
  SetMessageBoxStream(stream);
  ShowMessageBox("Orvix Error", "Params incorrect");
  // The stream is reset before fclose below, so no later message box can write into the closed
  // temporary file.
  SetMessageBoxStream(nullptr);
  rewind(stream);
  char line[128] = {0};
  ASSERT_NE(fgets(line, sizeof line, stream), nullptr);
  EXPECT_STREQ(line, "Orvix Error: Params incorrect\n");
  fclose(stream);
}

using EventLog = TempDirTest;

TEST_F(EventLog, RedirectedToFile) {
  std::string file = Path("events.log");
  EventLogRedirectToFile(file.c_str());
  EventLogOpen("QuorvServer", 1);
  EventLogWrite(kEventInformation, "QuorvServer service stopped");
  EventLogWrite(kEventError, "Cannot start");
  EventLogWrite(kEventWarning, "careful");
  EventLogClose();
  // Each line is written as the level, the source name, a colon and the text. The redirect is
  // undone before the check, so later tests do not log into this temporary folder.
  EventLogRedirectToFile(nullptr);
  EXPECT_EQ(FileText(file),
            "information QuorvServer: QuorvServer service stopped\n"
            "error QuorvServer: Cannot start\n"
            "warning QuorvServer: careful\n");
}

}  // namespace
