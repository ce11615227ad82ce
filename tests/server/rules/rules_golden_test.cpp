// Both rules files byte for byte against images typed from the layout, and
// the loader reading such an image back (link words ignored).
#include <initializer_list>
#include <string>

#include <sys/stat.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include "server/model/route_list.h"
#include "server/model/route_model.h"
#include "server/rules/rules_file.h"
#include "server/rules/rules_save.h"
#include "tests/server/rules/rules_fixture.h"
#include "tests/server/rules/sample_rules.h"
#include "tests/support/log_capture.h"

namespace {

// Sets both the access and modified times to when, with zero microseconds, and fails the test if
// utimes fails.
void SetModifiedTime(const std::string &path, time_t when) {
  struct timeval times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0);
}

class RulesGolden : public RulesTest {};

// The size check against SampleAt::end comes first, so a wrong expected image fails on its own
// before the byte comparison; one save writes both the plain file and the .cmp file.
TEST_F(RulesGolden, SavedFilesHoldTheLayoutSortedByNameWithoutRegardToCase) {
  BuildSampleRoutes();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(SaveRulesFile(RulesPath().c_str()), 0) << log_.Text();
  Bytes expected = SampleRulesFile();
  ASSERT_EQ(expected.size(), SampleAt::end);
  EXPECT_EQ(ReadBytes(RulesPath()), expected);
  EXPECT_EQ(ReadBytes(RulesPath() + ".cmp"), SampleCompressedFile());
}

// The failing stat shows the plain rules file was never created.
TEST_F(RulesGolden, CompressedSaveWritesOnlyItsOwnFile) {
  BuildSampleRoutes();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(SaveCompressedRulesFile(GetCompressedRulesFileName()), 0);
  EXPECT_EQ(std::string(GetCompressedRulesFileName()), home_ + "authrules.dat.cmp");
  EXPECT_EQ(ReadBytes(home_ + "authrules.dat.cmp"), SampleCompressedFile());
  struct stat st;
  EXPECT_NE(stat(RulesPath().c_str(), &st), 0);
}

// Every link word in the image is 0xDEADBEEF. The routes still load as the sample, and the time
// stamp comes from the file's modified time, not from the clock.
TEST_F(RulesGolden, LoadingIgnoresLinkWordsAndKeepsTheFileTime) {
  WriteBytes(RulesPath(), SampleRulesFile(0xDEADBEEF));
  SetModifiedTime(RulesPath(), 1700000000);
  ASSERT_EQ(LoadRulesFile(GetRulesFileName(home_.c_str())), 0) << log_.Text();
  ExpectSampleRoutes();
  EXPECT_EQ(GetRulesFileTimeStamp(), 1700000000u);

  // Written back, the links are 0 again and nothing else changed.
  std::string copy = home_ + "copy.dat";
  ASSERT_EQ(SaveRulesFile(copy.c_str()), 0);
  EXPECT_EQ(ReadBytes(copy), SampleRulesFile());
}

// Three route records with zero state counts are given out of order; loading sorts them without
// regard to case, giving ALPHA, beta, Gamma.
TEST_F(RulesGolden, LoadedRoutesAreSortedAndFoundInEitherCase) {
  Bytes b;
  AppendWord(b, 3);
  AppendWord(b, 3);
  for (const char *name : {"beta", "Gamma", "ALPHA"}) Append(b, Image(296).Text(0, name).bytes);
  WriteBytes(RulesPath(), b);
  ASSERT_EQ(LoadRulesFile(RulesPath().c_str()), 0) << log_.Text();
  ASSERT_EQ(GetRouteCount(), 3);
  EXPECT_STREQ(GetRouteN(0)->name, "ALPHA");
  EXPECT_STREQ(GetRouteN(1)->name, "beta");
  EXPECT_STREQ(GetRouteN(2)->name, "Gamma");
  for (const char *name : {"alpha", "BETA", "gamma"}) EXPECT_NE(FindRoute(name), nullptr) << name;
}

// A null path gives -1, a missing file -2 and a two-byte file -3. Otherwise the first
// little-endian word is returned as it stands, even one that is not 3.
TEST_F(RulesGolden, VersionIsTheFirstWord) {
  EXPECT_EQ(GetRulesFileVersion(nullptr), -1);
  EXPECT_EQ(GetRulesFileVersion(RulesPath().c_str()), -2);
  WriteBytes(RulesPath(), {3, 0});
  EXPECT_EQ(GetRulesFileVersion(RulesPath().c_str()), -3);
  WriteBytes(RulesPath(), SampleRulesFile());
  EXPECT_EQ(GetRulesFileVersion(RulesPath().c_str()), 3);
  WriteBytes(RulesPath(), Image(8).Word(0, 0x00010002).bytes);
  EXPECT_EQ(GetRulesFileVersion(RulesPath().c_str()), 0x00010002);
}

}  // namespace
