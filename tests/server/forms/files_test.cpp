// File names, grid files with their history copies, configuration texts and
// the action spool name.
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "server/forms/combined_log.h"
#include "server/forms/config_text.h"
#include "server/forms/forms_options.h"
#include "server/forms/grid_files.h"
#include "server/forms/job_files.h"
#include "server/forms/validation.h"
#include "tests/server/forms/forms_fixture.h"

namespace {

class FilesTest : public FormsTest {};

TEST_F(FilesTest, JobFileNames) {
  EXPECT_EQ(JobSpoolName(kJobAuthMail), home_ + "authmail.31420.spl");
  EXPECT_EQ(JobLogName(kJobValidateData), home_ + "validatedata.31420.log");
  EXPECT_EQ(JobTagName(kJobAllowedRoutes), home_ + "allowedRoutes.31420.tag");
  EXPECT_EQ(JobDefinitionName(kJobAuthOk), home_ + "authok.def");
  PutHomeFile("AuthOK.Def");
  EXPECT_EQ(JobDefinitionName(kJobAuthOk), home_ + "AuthOK.Def");
  EXPECT_EQ(GetActionSpoolName(), home_ + "authact.31420.spl");
  EXPECT_EQ(ActionResultName(GetActionSpoolName()), home_ + "authact.31420.spl.txt");
}

// The name and its result name must fit in 1023 characters; a home
// directory that would make them longer is refused, not cut.
TEST_F(FilesTest, ActionSpoolNameOfALongHomeIsRefused) {
  const size_t fixed = strlen("authact.31420.spl.txt");
  struct {
    size_t homeLength;
    bool accepted;
  } cases[] = {
      {1023 - fixed, true},
      {1024 - fixed, false},
      {1012, false},  // passed the old "home + 11 < 1024" check, and overran
      {5000, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.homeLength);
    options_.homeDir = std::string(c.homeLength - 1, 'h') + "/";
    Apply();
    std::string name = GetActionSpoolName();
    if (c.accepted) {
      EXPECT_EQ(name, options_.homeDir + "authact.31420.spl");
      EXPECT_EQ(ActionResultName(name).size(), 1023u);
    } else {
      EXPECT_EQ(name, "");
      EXPECT_NE(Log().find("Cannot create temporary spool filename as name would be too long"),
                std::string::npos);
    }
  }
}

TEST_F(FilesTest, GridFileNames) {
  const std::string grid = home_ + "griddata/";
  struct {
    const char *reference;
    std::string name;
  } cases[] = {
      // Plain references keep the names that older versions gave them.
      {"INV-7_a.b", grid + "INV-7_a.b.grd"},
      {"..", grid + "...grd"},
      {"", grid + ".grd"},
      // Any other byte is "%" and its hex digits, never "_": no two
      // references share a name.
      {"A/B C", grid + "A%2FB%20C.grd"},
      {"..\\x:y*", grid + "..%5Cx%3Ay%2A.grd"},
      {"caf\xe9\x80", grid + "caf%E9%80.grd"},
      {"100%", grid + "100%25.grd"},
      {"\x01\x7f\xff", grid + "%01%7F%FF.grd"},
      {"1234567890123456789012345678901", grid + "1234567890123456789012345678901.grd"},
      {"12345678901234567890123456789012", ""},
      {nullptr, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.reference != nullptr ? c.reference : "(null)");
    EXPECT_EQ(GetGridFileName(c.reference), c.name);
  }
}

std::string ConfigText(const char *name);

std::string GridBytes(const char *reference) {
  unsigned length = 99;
  char *data = GetGridData(reference, &length);
  if (data == nullptr) {
    EXPECT_EQ(length, 0u);
    return "<none>";
  }
  EXPECT_GE(length, 1u);
  EXPECT_EQ(data[length - 1], '\0');
  std::string bytes(data, length - 1);
  free(data);
  return bytes;
}

TEST_F(FilesTest, GridDataRoundTrip) {
  EXPECT_EQ(GridBytes("R 1"), "<none>");
  EXPECT_NE(Log().find("GetGridData:No file for reference"), std::string::npos);
  const char data[] = "head\fD1\tx\nD2\0tail";
  EXPECT_EQ(PutGridData("R 1", data, sizeof data - 1), 0);
  EXPECT_EQ(ReadFileBytes(home_ + "griddata/R%201.grd"), std::string(data, sizeof data - 1));
  EXPECT_EQ(GridBytes("R 1"), std::string(data, sizeof data - 1));
  EXPECT_EQ(PutGridData("R 1", "short", 5), 0);  // replaced, not overlaid
  EXPECT_EQ(GridBytes("R 1"), "short");
  EXPECT_FALSE(HomeFileExists("griddata/R%201.grd.1"));  // no history while it is off

  WriteFileBytes(home_ + "griddata/E.grd", "");
  EXPECT_EQ(GridBytes("E"), "<none>");  // an empty file gives no data

  EXPECT_EQ(PutGridData(nullptr, "x", 1), -1);
  EXPECT_EQ(PutGridData("R", nullptr, 1), -1);
  EXPECT_EQ(PutGridData("R", "x", 0), -1);
  EXPECT_EQ(PutGridData("12345678901234567890123456789012", "x", 1), -2);
  EXPECT_EQ(GridBytes("12345678901234567890123456789012"), "<none>");
  options_.gridDataDir = root_ + "/no such folder/";
  Apply();
  EXPECT_EQ(PutGridData("R", "x", 1), -3);
  EXPECT_EQ(GetGridData("R", nullptr), nullptr);
}

// A store steps over temporary names that something already holds (a
// stale file, a planted link) instead of failing, never writes through a
// link, and keeps the mode of the grid file it replaces.
TEST_F(FilesTest, GridStoreStepsOverTakenTemporaryNames) {
  std::string grid = home_ + "griddata/T.grd";
  WriteFileBytes(grid, "old");
  ASSERT_EQ(chmod(grid.c_str(), 0640), 0);
  std::string target = root_ + "/target";
  std::string prefix = grid + ".tmp" + std::to_string(getpid()) + ".";
  for (int n = 0; n < 50; ++n)
    ASSERT_EQ(symlink(target.c_str(), (prefix + std::to_string(n)).c_str()), 0);
  EXPECT_EQ(PutGridData("T", "new", 3), 0);
  EXPECT_EQ(ReadFileBytes(grid), "new");
  EXPECT_EQ(access(target.c_str(), F_OK), -1);
  struct stat st;
  ASSERT_EQ(stat(grid.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(FilesTest, GridHistoryKeepsEveryStore) {
  options_.keepGridHistory = 1;
  Apply();
  for (const char *text : {"one", "two", "three"})
    EXPECT_EQ(PutGridData("H", text, int(strlen(text))), 0);
  EXPECT_EQ(ReadFileBytes(home_ + "griddata/H.grd"), "three");
  EXPECT_EQ(ReadFileBytes(home_ + "griddata/H.grd.1"), "one");
  EXPECT_EQ(ReadFileBytes(home_ + "griddata/H.grd.2"), "two");
  EXPECT_EQ(ReadFileBytes(home_ + "griddata/H.grd.3"), "three");
  EXPECT_FALSE(HomeFileExists("griddata/H.grd.4"));
}

// An existing copy is never overwritten, and a link planted under a free
// number is never written through.
TEST_F(FilesTest, GridHistoryNeverOverwrites) {
  options_.keepGridHistory = 1;
  Apply();
  std::string grid = home_ + "griddata/H.grd";
  WriteFileBytes(grid + ".1", "kept");
  std::string target = root_ + "/target";
  ASSERT_EQ(symlink(target.c_str(), (grid + ".2").c_str()), 0);
  EXPECT_EQ(PutGridData("H", "new", 3), 0);
  EXPECT_EQ(ReadFileBytes(grid + ".1"), "kept");
  EXPECT_FALSE(HomeFileExists("../target"));
  EXPECT_EQ(access(target.c_str(), F_OK), -1);
  EXPECT_EQ(ReadFileBytes(grid + ".3"), "new");
}

// A link planted where the server reads a file (a grid file, the grid the
// engine gives back, a configuration text, a job file for the combined
// logs) is never read through: the file it points at stays unread.
TEST_F(FilesTest, NoReadFollowsALink) {
  const std::string outside = root_ + "/outside";
  WriteFileBytes(outside, "secret");
  auto plant = [&](const std::string &name) {
    return symlink(outside.c_str(), (home_ + name).c_str()) == 0;
  };
  ASSERT_EQ(mkdir((home_ + "config").c_str(), 0755), 0);
  PutHomeFile("config/default.txt", "default");
  for (const char *name :
       {"griddata/SYM-1.grd", "validatedata.31420.tag.grd", "config/alice.txt", "job.spl"})
    ASSERT_TRUE(plant(name)) << name;

  EXPECT_EQ(GridBytes("SYM-1"), "<none>");
  EXPECT_NE(Log().find("Unable to open file " + home_ + "griddata/SYM-1.grd"), std::string::npos);
  char *grid = static_cast<char *>(calloc(8, 1));
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(ReadGridFileBack((home_ + "validatedata.31420.tag.grd").c_str(), &grid), -1);
  EXPECT_STREQ(grid, "");
  free(grid);
  EXPECT_EQ(ConfigText("alice"), "<none>");
  EXPECT_EQ(AppendToCombinedLog("job.spl"), -1);
  EXPECT_FALSE(HomeFileExists("log_job.spl"));
  EXPECT_EQ(ReadFileBytes(outside), "secret");
}

// References that older versions gave one name ("G/1", "G 1" and "G_1"
// were all "G_1.grd") have a grid file each: reading, storing or deleting
// one leaves the others' alone.
TEST_F(FilesTest, EveryReferenceHasAGridFileOfItsOwn) {
  options_.keepGridHistory = 1;
  Apply();
  const char *references[] = {"G/1", "G 1", "G_1", "G%2F1", "G\xe9\x31"};
  for (const char *reference : references)
    EXPECT_EQ(PutGridData(reference, reference, int(strlen(reference))), 0) << reference;
  for (const char *reference : references) {
    EXPECT_EQ(GridBytes(reference), reference);
    EXPECT_EQ(ReadFileBytes(GetGridFileName(reference) + ".1"), reference);
  }
  DeleteEntryFiles("G/1");
  EXPECT_EQ(GridBytes("G/1"), "<none>");
  EXPECT_NE(access((GetGridFileName("G/1") + ".1").c_str(), F_OK), 0);
  for (const char *reference : {"G 1", "G_1", "G%2F1", "G\xe9\x31"}) {
    EXPECT_EQ(GridBytes(reference), reference);
    EXPECT_EQ(ReadFileBytes(GetGridFileName(reference) + ".1"), reference);
  }
}

TEST_F(FilesTest, DeleteEntryFilesRemovesTheFileAndItsNumberedCopies) {
  std::string grid = home_ + "griddata/D.grd";
  for (const char *suffix : {"", ".1", ".2", ".4"}) WriteFileBytes(grid + suffix, "x");
  WriteFileBytes(home_ + "griddata/D2.grd", "other");
  DeleteEntryFiles("D");
  EXPECT_FALSE(HomeFileExists("griddata/D.grd"));
  EXPECT_FALSE(HomeFileExists("griddata/D.grd.1"));
  EXPECT_FALSE(HomeFileExists("griddata/D.grd.2"));
  EXPECT_TRUE(HomeFileExists("griddata/D.grd.4"));  // after the first gap
  EXPECT_TRUE(HomeFileExists("griddata/D2.grd"));
}

std::string ConfigText(const char *name) {
  char *text = GetConfigData(name);
  if (text == nullptr) return "<none>";
  std::string copy = text;
  free(text);
  return copy;
}

TEST_F(FilesTest, ConfigTexts) {
  EXPECT_EQ(ConfigText("alice"), "<none>");
  EXPECT_NE(Log().find("GetConfigData:Looking for >" + home_ + "config/alice.txt<"),
            std::string::npos);
  ASSERT_EQ(mkdir((home_ + "config").c_str(), 0755), 0);
  EXPECT_EQ(ConfigText("alice"), "<none>");
  PutHomeFile("config/default.txt", "default");
  PutHomeFile("config/Alice.TXT", "for alice\r\n");
  PutHomeFile("config/empty.txt", "");
  PutHomeFile("secret.txt", "secret");
  EXPECT_EQ(ConfigText("alice"), "for alice\r\n\n");
  EXPECT_EQ(ConfigText("bob"), "default\n");
  EXPECT_EQ(ConfigText("empty"), "<none>");
  EXPECT_NE(Log().find("Unable to read config data from"), std::string::npos);
  // A client's name never reaches outside the config folder.
  EXPECT_EQ(ConfigText("../secret"), "default\n");
  EXPECT_EQ(ConfigText((home_ + "secret").c_str()), "default\n");
  EXPECT_EQ(ConfigText(nullptr), "<none>");
}

TEST_F(FilesTest, ConfigTextWithoutEitherFileLogsOnlyTheLookUp) {
  ASSERT_EQ(mkdir((home_ + "config").c_str(), 0755), 0);
  EXPECT_EQ(ConfigText("x"), "<none>");
  EXPECT_EQ(Log(), "GetConfigData:Looking for >" + home_ + "config/x.txt<\n");
}

}  // namespace
