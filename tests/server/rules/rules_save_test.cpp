// Saving never damages the file that is there, and the reload before each
// request follows the file's modification time.
#include "server/rules/rules_save.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <set>
#include <string>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/logline.h"
#include "server/model/route_list.h"
#include "server/rules/rules_file.h"
#include "tests/server/rules/rules_fixture.h"
#include "tests/server/rules/sample_rules.h"

namespace {

void SetModifiedTime(const std::string &path, time_t when) {
  struct timeval times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0);
}

std::set<std::string> FilesIn(const std::string &folder) {
  std::set<std::string> names;
  DIR *dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent *e = readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  closedir(dir);
  return names;
}

// While it lives, no file of this process may grow beyond `bytes`: a write
// past it fails (EFBIG) as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, oldHandler_);
  }

 private:
  struct rlimit old_;
  sighandler_t oldHandler_;
};

// The log in memory: a captured log in a file would hit the size limit too.
class MemoryLog {
 public:
  MemoryLog() : stream_(open_memstream(&buffer_, &size_)) { SetLogStream(stream_); }
  ~MemoryLog() {
    SetLogStream(nullptr);
    std::fclose(stream_);
    std::free(buffer_);
  }
  MemoryLog(const MemoryLog &) = delete;
  MemoryLog &operator=(const MemoryLog &) = delete;
  std::string Text() {
    std::fflush(stream_);
    return std::string(buffer_, size_);
  }

 private:
  char *buffer_ = nullptr;
  size_t size_ = 0;
  FILE *stream_;
};

class RulesSave : public RulesTest {};

TEST_F(RulesSave, AFailedSaveLeavesTheFileThatWasThereAndTheLoadedRules) {
  struct Case {
    rlim_t limit;
    int result;
    const char *line;
  } cases[] = {
      {4, -3, "Unable to write header ro routes and rules file"},
      {SampleAt::alpha + 100, -11, "Unable to write route alpha to routes and rules file"},
      {SampleAt::alphaState1 + 10, -21, "Unable to write route state to routes and rules file"},
      {SampleAt::alphaAction0 + 10, -31, "Unable to write action to routes and rules file"},
      {SampleAt::alphaCond0 + 100, -41, "Unable to write condition to routes and rules file"},
      {SampleAt::end - 1, -11, "Unable to write route Zeta to routes and rules file"},
  };
  Bytes old = SampleRulesFile();
  WriteBytes(RulesPath(), old);
  SetModifiedTime(RulesPath(), 1700000000);
  ASSERT_EQ(LoadRulesFile(RulesPath().c_str()), 0);
  // After the load, which writes its own.
  WriteBytes(RulesPath() + ".cmp", {'o', 'l', 'd'});
  std::set<std::string> before = FilesIn(home_);

  for (const Case &c : cases) {
    MemoryLog log;
    int result;
    {
      FileSizeLimit limit(c.limit);
      result = SaveRulesFile(RulesPath().c_str());
    }
    EXPECT_EQ(result, c.result) << "limit " << c.limit;
    EXPECT_NE(log.Text().find(c.line), std::string::npos) << c.limit << ": " << log.Text();
    EXPECT_EQ(ReadBytes(RulesPath()), old) << c.limit;
    EXPECT_EQ(ReadBytes(RulesPath() + ".cmp"), Bytes({'o', 'l', 'd'})) << c.limit;
    EXPECT_EQ(FilesIn(home_), before) << "a temporary file was left behind";
    // The next request finds the file unchanged and keeps the rules.
    EXPECT_EQ(CheckUpdatedRules(home_.c_str()), 0);
    EXPECT_EQ(GetRouteCount(), 3);
  }
}

TEST_F(RulesSave, AFailedCompressedSaveLeavesTheOldCompressedFile) {
  BuildSampleRoutes();
  ASSERT_FALSE(HasFatalFailure());
  std::string cmp = home_ + "authrules.dat.cmp";
  WriteBytes(cmp, {'o', 'l', 'd'});
  MemoryLog log;
  {
    FileSizeLimit limit(20);
    EXPECT_EQ(SaveCompressedRulesFile(cmp.c_str()), -11);
  }
  EXPECT_NE(log.Text().find("Unable to write route alpha to compressed routes and rules file"),
            std::string::npos)
      << log.Text();
  EXPECT_EQ(ReadBytes(cmp), Bytes({'o', 'l', 'd'}));
  EXPECT_EQ(FilesIn(home_), std::set<std::string>{"authrules.dat.cmp"});
}

TEST_F(RulesSave, TheRulesFileCountsEvenWhenItsCompressedFileCannotBeWritten) {
  BuildSampleRoutes();
  ASSERT_FALSE(HasFatalFailure());
  // A folder where the compressed file should go cannot be replaced.
  ASSERT_EQ(mkdir((RulesPath() + ".cmp").c_str(), 0700), 0);
  MemoryLog log;
  EXPECT_EQ(SaveRulesFile(RulesPath().c_str()), 0);
  EXPECT_EQ(ReadBytes(RulesPath()), SampleRulesFile());
  EXPECT_NE(log.Text().find("Cannot save routes and rules as could not replace file " +
                            RulesPath() + ".cmp"),
            std::string::npos)
      << log.Text();
  EXPECT_EQ(FilesIn(home_), (std::set<std::string>{"authrules.dat", "authrules.dat.cmp"}));
}

// Clients must not download rules that the rules file no longer holds: a
// compressed half that fails takes the old compressed file with it.
TEST_F(RulesSave, ACompressedHalfThatFailsRemovesTheOldCompressedFile) {
  BuildSampleRoutes();
  ASSERT_FALSE(HasFatalFailure());
  // A name with room for the rules file's temporary name, "<name>.tmp<pid>.<n>"
  // (n below 10000), but not for the compressed file's, "<name>.cmp.tmp<pid>.<n>":
  // only the compressed half cannot be made.
  long nameMax = pathconf(home_.c_str(), _PC_NAME_MAX);
  ASSERT_GT(nameMax, 40);
  const size_t counterDigits = 4;
  std::string tmpPid = ".tmp" + std::to_string(getpid()) + ".";
  std::string name(static_cast<size_t>(nameMax) - tmpPid.size() - counterDigits, 'r');
  std::string path = home_ + name;
  WriteBytes(path + ".cmp", {'o', 'l', 'd'});
  MemoryLog log;
  EXPECT_EQ(SaveRulesFile(path.c_str()), 0);
  EXPECT_EQ(ReadBytes(path), SampleRulesFile());
  EXPECT_NE(
      log.Text().find("Cannot save routes and rules as could not create file " + path + ".cmp"),
      std::string::npos)
      << log.Text();
  struct stat st;
  EXPECT_NE(stat((path + ".cmp").c_str(), &st), 0) << "the old compressed file is still there";
  EXPECT_EQ(FilesIn(home_).size(), 1u) << "a temporary file was left behind";
}

TEST_F(RulesSave, WhereNoFileCanBeMadeNothingIsWritten) {
  BuildSampleRoutes();
  ASSERT_FALSE(HasFatalFailure());
  {
    MemoryLog log;
    EXPECT_EQ(SaveRulesFile(nullptr), -1);
    EXPECT_NE(log.Text().find("Cannot save routes and rules as no file specified"),
              std::string::npos);
  }
  MemoryLog log;
  std::string path = home_ + "no/such/folder/authrules.dat";
  EXPECT_EQ(SaveRulesFile(path.c_str()), -2);
  EXPECT_NE(log.Text().find("Cannot save routes and rules as could not create file " + path),
            std::string::npos);
}

TEST_F(RulesSave, ALinkInTheFilesPlaceIsReplacedNeverWrittenThrough) {
  std::string other = home_ + "other.txt";
  WriteBytes(other, {'k', 'e', 'e', 'p'});
  ASSERT_EQ(symlink(other.c_str(), RulesPath().c_str()), 0);
  BuildSampleRoutes();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(SaveRulesFile(RulesPath().c_str()), 0);
  struct stat st;
  ASSERT_EQ(lstat(RulesPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadBytes(RulesPath()), SampleRulesFile());
  EXPECT_EQ(ReadBytes(other), Bytes({'k', 'e', 'e', 'p'}));
}

TEST_F(RulesSave, AReplacedFileKeepsItsMode) {
  WriteBytes(RulesPath(), {0});
  ASSERT_EQ(chmod(RulesPath().c_str(), 0640), 0);
  BuildSampleRoutes();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(SaveRulesFile(RulesPath().c_str()), 0);
  struct stat st;
  ASSERT_EQ(stat(RulesPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(RulesSave, TheReloadFollowsTheFilesModificationTime) {
  Bytes nested = RulesHeader(1);
  Append(nested, Image(296).Text(0, "only").bytes);
  WriteBytes(RulesPath(), SampleRulesFile());
  SetModifiedTime(RulesPath(), 1700000000);

  // Nothing is loaded before a first successful load.
  EXPECT_EQ(CheckUpdatedRules(home_.c_str()), -1);
  EXPECT_EQ(GetRouteCount(), 0);
  ASSERT_EQ(LoadRulesFile(RulesPath().c_str()), 0);

  {
    // Other content under the same time is not looked at.
    WriteBytes(RulesPath(), nested);
    SetModifiedTime(RulesPath(), 1700000000);
    MemoryLog log;
    EXPECT_EQ(CheckUpdatedRules(home_.c_str()), 0);
    EXPECT_EQ(GetRouteCount(), 3);
    EXPECT_EQ(log.Text(), "");
  }
  for (time_t when : {1700000005, 1600000000}) {  // newer, then older
    SetModifiedTime(RulesPath(), when);
    MemoryLog log;
    EXPECT_EQ(CheckUpdatedRules(home_.c_str()), 0);
    EXPECT_NE(log.Text().find("CheckUpdatedRules:Newer rules detected so loading them"),
              std::string::npos);
    EXPECT_EQ(GetRouteCount(), 1);
    EXPECT_NE(FindRoute("only"), nullptr);
    EXPECT_EQ(GetRulesFileTimeStamp(), static_cast<uint32_t>(when));
  }
  // A deleted file empties the list, keeps the time stamp, and is tried
  // again at every request.
  ASSERT_EQ(unlink(RulesPath().c_str()), 0);
  for (int request = 0; request < 2; ++request) {
    MemoryLog log;
    EXPECT_EQ(CheckUpdatedRules(home_.c_str()), -2);
    EXPECT_NE(log.Text().find("Unable to open routes and rules file"), std::string::npos);
    EXPECT_EQ(GetRouteCount(), 0);
    EXPECT_EQ(GetRulesFileTimeStamp(), 1600000000u);
  }
  // Back again, it loads at the next request.
  WriteBytes(RulesPath(), SampleRulesFile());
  SetModifiedTime(RulesPath(), 1700000100);
  EXPECT_EQ(CheckUpdatedRules(home_.c_str()), 0);
  EXPECT_EQ(GetRouteCount(), 3);
}

// The compressed file follows every load: written from the routes loaded,
// removed by a load that leaves none.
TEST_F(RulesSave, EveryLoadRebuildsTheCompressedFile) {
  const std::string cmp = RulesPath() + ".cmp";
  WriteBytes(RulesPath(), SampleRulesFile());
  WriteBytes(cmp, {'o', 'l', 'd'});
  SetModifiedTime(RulesPath(), 1700000000);
  ASSERT_EQ(LoadRulesFile(RulesPath().c_str()), 0);
  EXPECT_EQ(ReadBytes(cmp), SampleCompressedFile());

  Bytes only = RulesHeader(1);
  Append(only, Image(296).Text(0, "only").bytes);
  Bytes onlyCompressed = RulesHeader(1);
  AppendText(onlyCompressed, "only");
  AppendWord(onlyCompressed, 0);
  Append(onlyCompressed, Bytes(8, 0));  // eight empty user-data names
  WriteBytes(RulesPath(), only);
  SetModifiedTime(RulesPath(), 1700000005);
  ASSERT_EQ(CheckUpdatedRules(home_.c_str()), 0);
  EXPECT_EQ(ReadBytes(cmp), onlyCompressed);

  WriteBytes(RulesPath(), RulesHeader(0));
  SetModifiedTime(RulesPath(), 1700000010);
  EXPECT_EQ(CheckUpdatedRules(home_.c_str()), -5);
  struct stat st;
  EXPECT_NE(stat(cmp.c_str(), &st), 0) << "the compressed file of rules no longer loaded";
}

TEST_F(RulesSave, AFileWithoutRoutesNeverStartsTheReload) {
  WriteBytes(RulesPath(), RulesHeader(0));
  EXPECT_EQ(LoadRulesFile(RulesPath().c_str()), -5);
  EXPECT_EQ(GetRulesFileTimeStamp(), 0u);
  SetModifiedTime(RulesPath(), 1700000000);
  EXPECT_EQ(CheckUpdatedRules(home_.c_str()), -1);
}

}  // namespace
