/*
 * Checks replacing a file through a temporary one. CreateTempFileBeside makes a new file in the
 * target's folder with the target's mode, and returns its descriptor and name. WriteAllBytes fills
 * that file, and CommitTempFile puts it in the target's place. Content and ModeOf read a file's
 * bytes and permission bits back for the checks.
 */
#include "common/safefile.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

std::string Content(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

mode_t ModeOf(const std::string &path) {
  struct stat st;
  // Only the permission bits are kept; 0 stands for a file that stat cannot examine.
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(TempFileBeside, TakesTheTargetsModeAndItsFolder) {
  orvixtest::TempDir dir("safefile");
  ASSERT_TRUE(dir.Made());
  const std::string target = dir.File("rules.dat");
  std::ofstream(target) << "old";
  ASSERT_EQ(0, chmod(target.c_str(), 0640));

  std::string temp;
  int fd = CreateTempFileBeside(target.c_str(), &temp);
  ASSERT_GE(fd, 0);
  // The temporary name is the target followed by .tmp, the process id and a dot, then a counter.
  const std::string prefix = target + ".tmp" + std::to_string(getpid()) + ".";
  EXPECT_EQ(prefix, temp.substr(0, prefix.size()));
  EXPECT_EQ(0640u, ModeOf(temp));

  ASSERT_TRUE(WriteAllBytes(fd, "new bytes", 9));
  // After the commit the target holds the new bytes with its old mode, and the temporary name is
  // gone.
  ASSERT_EQ(0, CommitTempFile(fd, temp.c_str(), target.c_str()));
  EXPECT_EQ("new bytes", Content(target));
  EXPECT_EQ(0640u, ModeOf(target));
  EXPECT_NE(0, access(temp.c_str(), F_OK));
}

TEST(TempFileBeside, NamesThatAreTakenAreNeverWrittenThrough) {
  orvixtest::TempDir dir("safefile");
  ASSERT_TRUE(dir.Made());
  const std::string target = dir.File("map.dat");
  const std::string victim = dir.File("victim");
  std::ofstream(victim) << "keep";
  // Links planted at every name the next calls could use.
  std::string first;
  int fd = CreateTempFileBeside(target.c_str(), &first);
  ASSERT_GE(fd, 0);
  close(fd);
  unlink(first.c_str());
  // The counter after the last dot rises by one for each new name, so links at the next five
  // numbers cover every name tried before a free one.
  const std::string stem = first.substr(0, first.rfind('.') + 1);
  unsigned next = std::stoul(first.substr(first.rfind('.') + 1)) + 1;
  for (unsigned n = next; n < next + 5; n++)
    ASSERT_EQ(0, symlink(victim.c_str(), (stem + std::to_string(n)).c_str()));

  std::string temp;
  fd = CreateTempFileBeside(target.c_str(), &temp);
  ASSERT_GE(fd, 0);
  // Taken names are skipped rather than opened, so the file is made at the sixth number and the
  // link's target keeps its content.
  EXPECT_EQ(stem + std::to_string(next + 5), temp);
  ASSERT_TRUE(WriteAllBytes(fd, "x", 1));
  close(fd);
  EXPECT_EQ("keep", Content(victim));
}

TEST(TempFileBeside, RefusesAMissingFolderAndAnEmptyName) {
  std::string temp = "stale";
  errno = 0;
  EXPECT_EQ(-1, CreateTempFileBeside("/nonexistent-orvix/x.dat", &temp));
  EXPECT_EQ(ENOENT, errno);
  // On failure the name is emptied and errno gives the cause: ENOENT for a missing folder or an
  // empty name, EINVAL for null.
  EXPECT_TRUE(temp.empty());
  EXPECT_EQ(-1, CreateTempFileBeside("", &temp));
  EXPECT_EQ(ENOENT, errno);
  EXPECT_EQ(-1, CreateTempFileBeside(nullptr, &temp));
  EXPECT_EQ(EINVAL, errno);
}

TEST(WriteAllBytes, FailsWithTheErrorOfTheWrite) {
  errno = 0;
  EXPECT_FALSE(WriteAllBytes(-1, "abc", 3));
  EXPECT_EQ(EBADF, errno);
  // Zero bytes succeed without any write, even on a bad descriptor.
  EXPECT_TRUE(WriteAllBytes(-1, "", 0));
}

}  // namespace
