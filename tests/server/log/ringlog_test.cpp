/*
 * Checks the ring log by the bytes it leaves on disk. HeaderBlock and SlotBlock build each
 * expected 1024-byte block field by field, and the test compares them with what CreateLogFile,
 * AppendLogSlot and GetLogSlotCount produce. Block 0 is the header, holding version, creator, slot
 * count, next slot and next sequence; blocks from 1 up hold one line each and wrap back to 1. The
 * fixture points the log at a fresh temporary directory and fixes the clock and request data
 * before each test, then resets the path and time source and removes the directory.
 */
#include "server/log/ringlog.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "tests/support/fifo_guard.h"
#include "tests/support/serverprocess.h"
#include "tests/support/temp_dir.h"

namespace {

using orvixtest::ReadWholeFile;
using orvixtest::WriteWholeFile;

// Fixed clock for SetTimeSource, so every slot's time field holds exactly this value in the
// expected blocks.
int64_t FixedNow() { return 0x5F5E1234; }

// Four little-endian bytes of v, lowest first: 0x01020304 gives 04 03 02 01.
std::string U32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; i++) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  return s;
}

// A header block written out from the layout table, field by field.
std::string HeaderBlock(uint32_t version, uint32_t creator, uint32_t slotCount, uint32_t nextSlot,
                        uint32_t sequence) {
  // The third word is written as zero; the six words take 24 bytes and the rest of the 1024-byte
  // block is NULs.
  std::string b =
      U32(version) + U32(creator) + U32(0) + U32(slotCount) + U32(nextSlot) + U32(sequence);
  b.resize(1024, '\0');
  return b;
}

// One 1024-byte slot: four words (sequence, zero, error number, time) make 16 bytes, then the user
// name takes 32, two zero words 8, zero padding 12 and the text 956, which sums to 1024.
std::string SlotBlock(uint32_t sequence, uint32_t errorNumber, uint32_t time,
                      const std::string &user, const std::string &text) {
  std::string b = U32(sequence) + U32(0) + U32(errorNumber) + U32(time);
  std::string name = user;
  // resize both cuts and pads, so a name of 32 or more characters would leave no NUL; the callers
  // here pass names of at most 31.
  name.resize(32, '\0');
  b += name;
  b += U32(0) + U32(0);
  b += std::string(12, '\0');
  std::string t = text;
  t.resize(956, '\0');
  b += t;
  return b;
}

class RingLogTest : public ::testing::Test {
 protected:
  // Each test starts with an empty user name, zero request words and the fixed clock, so slots
  // differ only by what the test itself sets.
  void SetUp() override {
    dir_ = orvixtest::MakeTempDir("ringlog");
    path_ = dir_ + "/authserver.31420.log";
    SetLogPath(path_.c_str());
    SetLogRequestUserName("");
    SetLogRequestWords(0, 0);
    SetTimeSource(FixedNow);
  }
  void TearDown() override {
    // Undone so later tests neither inherit the clock nor keep a path into the removed directory.
    SetTimeSource(nullptr);
    SetLogPath(nullptr);
    orvixtest::RemoveTree(dir_);
  }
  // Block n starts at n * 1024; a block at the end of the file comes back empty or short, and one
  // starting past the end makes substr throw std::out_of_range.
  std::string Block(const std::string &file, unsigned n) { return file.substr(n * 1024, 1024); }

  std::string dir_;
  std::string path_;
};

TEST_F(RingLogTest, NewFileHoldsOnlyTheHeader) {
  // A new file is only the header, with next slot 1 and sequence 1, and GetLogSlotCount reads 512
  // back from it; creating again replaces it with the new creator and count.
  ASSERT_EQ(CreateLogFile(0, 512), 0);
  EXPECT_EQ(ReadWholeFile(path_), HeaderBlock(1, 0, 512, 1, 1));
  EXPECT_EQ(GetLogSlotCount(), 512);
  ASSERT_EQ(CreateLogFile(7, 3), 0);
  EXPECT_EQ(ReadWholeFile(path_), HeaderBlock(1, 7, 3, 1, 1));
}

TEST_F(RingLogTest, FirstLineGoldenBytes) {
  ASSERT_EQ(CreateLogFile(0, 512), 0);
  SetLogRequestUserName("alice");
  // The slot stores errno as it was at the call, here 2, next to the user name set for the
  // request.
  errno = 2;
  AppendLogSlot(0, "Created Auth tables");
  std::string file = ReadWholeFile(path_);
  ASSERT_EQ(file.size(), 2048u);
  // After one line the header points at slot 2 with next sequence 2, and the file has grown by
  // exactly one block.
  EXPECT_EQ(Block(file, 0), HeaderBlock(1, 0, 512, 2, 2));
  EXPECT_EQ(Block(file, 1), SlotBlock(1, 2, 0x5F5E1234, "alice", "Created Auth tables"));
}

TEST_F(RingLogTest, LongTextAndUserNameAreCut) {
  ASSERT_EQ(CreateLogFile(0, 512), 0);
  std::string user(40, 'u');
  std::string text(2000, 'x');
  SetLogRequestUserName(user.c_str());
  errno = 0;
  // Over-long input is cut so a NUL remains: the 40-character user to 31 and the 2000-character
  // text to 955, inside their 32- and 956-byte fields.
  AppendLogSlot(0, text.c_str());
  EXPECT_EQ(Block(ReadWholeFile(path_), 1),
            SlotBlock(1, 0, 0x5F5E1234, user.substr(0, 31), text.substr(0, 955)));
}

TEST_F(RingLogTest, WrapsAtSlotCountWithRisingSequence) {
  ASSERT_EQ(CreateLogFile(0, 512), 0);
  errno = 0;
  // With 512 slots block 0 is the header, so only blocks 1 to 511 take lines and the 512th line
  // wraps to block 1.
  for (int i = 1; i <= 513; i++) AppendLogSlot(0, ("line " + std::to_string(i)).c_str());
  std::string file = ReadWholeFile(path_);
  // The file stops at 512 blocks; wrapping overwrites rather than growing.
  ASSERT_EQ(file.size(), 512u * 1024u);
  // Line 511 is the last block; 512 and 513 went round to blocks 1 and 2.
  EXPECT_EQ(Block(file, 511), SlotBlock(511, 0, 0x5F5E1234, "", "line 511"));
  EXPECT_EQ(Block(file, 1), SlotBlock(512, 0, 0x5F5E1234, "", "line 512"));
  EXPECT_EQ(Block(file, 2), SlotBlock(513, 0, 0x5F5E1234, "", "line 513"));
  EXPECT_EQ(Block(file, 3), SlotBlock(3, 0, 0x5F5E1234, "", "line 3"));
  // Next slot 3 and sequence 514, one past the 513 lines written.
  EXPECT_EQ(Block(file, 0), HeaderBlock(1, 0, 512, 3, 514));
}

TEST_F(RingLogTest, RecreationStartsAgainAtBlockOne) {
  ASSERT_EQ(CreateLogFile(0, 512), 0);
  errno = 0;
  for (int i = 0; i < 5; i++) AppendLogSlot(0, "old");
  // Recreating drops the old slots, and the file is not sized up to 1000 blocks: it grows one
  // block per line.
  ASSERT_EQ(CreateLogFile(0, 1000), 0);
  AppendLogSlot(0, "new");
  std::string file = ReadWholeFile(path_);
  ASSERT_EQ(file.size(), 2048u);
  EXPECT_EQ(Block(file, 0), HeaderBlock(1, 0, 1000, 2, 2));
  EXPECT_EQ(Block(file, 1), SlotBlock(1, 0, 0x5F5E1234, "", "new"));
}

TEST_F(RingLogTest, ExistingFileIsContinuedFromItsHeader) {
  // As left by an earlier run: two slots written, the third is next.
  std::string before =
      HeaderBlock(1, 0, 8, 3, 41) + SlotBlock(39, 0, 1, "", "a") + SlotBlock(40, 0, 1, "", "b");
  WriteWholeFile(path_, before);
  // The path is set again after the file is written; the append then continues from the header it
  // finds, writing slot 3 with sequence 41 and leaving 4 and 42 in the header.
  SetLogPath(path_.c_str());
  errno = 0;
  AppendLogSlot(0, "c");
  std::string file = ReadWholeFile(path_);
  EXPECT_EQ(Block(file, 0), HeaderBlock(1, 0, 8, 4, 42));
  EXPECT_EQ(Block(file, 3), SlotBlock(41, 0, 0x5F5E1234, "", "c"));
}

TEST_F(RingLogTest, UnusableHeadersLeaveTheFileUntouched) {
  struct Case {
    const char *what;
    std::string content;
  } cases[] = {
      {"version 2", HeaderBlock(2, 0, 512, 1, 1)},
      {"nextSlot 0", HeaderBlock(1, 0, 512, 0, 1)},
      {"nextSlot at slotCount", HeaderBlock(1, 0, 4, 4, 1) + std::string(3 * 1024, '\0')},
      {"nextSlot far beyond the file", HeaderBlock(1, 0, 0x40000000, 0x3FFFFFFF, 1)},
      {"slotCount 1", HeaderBlock(1, 0, 1, 1, 1)},
      {"short header", HeaderBlock(1, 0, 512, 1, 1).substr(0, 100)},
  };
  // Each header holds a value the writer must refuse: version 2, a next slot of 0, at slotCount or
  // far past the file, a single slot, or fewer than 1024 bytes; the append must leave the bytes as
  // they were.
  for (const Case &c : cases) {
    WriteWholeFile(path_, c.content);
    SetLogPath(path_.c_str());
    AppendLogSlot(0, "must not be written");
    EXPECT_EQ(ReadWholeFile(path_), c.content) << c.what;
  }
}

TEST_F(RingLogTest, HeadersThatDoNotFitTheFileAreNotCounted) {
  // The start-up compares this count with LOGSLOTS; a header it cannot use
  // must not pass for a log of the right size.
  std::string twoSlots = SlotBlock(1, 0, 1, "", "a") + SlotBlock(2, 0, 1, "", "b");
  struct Case {
    const char *what;
    std::string content;
    int count;
  } cases[] = {
      {"fits", HeaderBlock(1, 0, 512, 3, 3) + twoSlots, 512},
      {"fits, wrapped", HeaderBlock(1, 0, 3, 1, 9) + twoSlots, 3},
      {"version 2", HeaderBlock(2, 0, 512, 3, 3) + twoSlots, -1},
      {"version 0", HeaderBlock(0, 0, 512, 1, 1), -1},
      {"nextSlot beyond the file", HeaderBlock(1, 0, 512, 40, 3) + twoSlots, -1},
      {"nextSlot 0", HeaderBlock(1, 0, 512, 0, 3) + twoSlots, -1},
      {"nextSlot at slotCount", HeaderBlock(1, 0, 3, 3, 3) + twoSlots, -1},
      {"file longer than its slots", HeaderBlock(1, 0, 2, 1, 3) + twoSlots, -1},
      {"slotCount 1", HeaderBlock(1, 0, 1, 1, 1), -1},
      {"short header", HeaderBlock(1, 0, 512, 1, 1).substr(0, 1000), -1},
  };
  // A header counts only if it fits the file: "fits, wrapped" has 3 slots in 3 blocks, while 2
  // slots against 3 blocks, or next slot 40 against 3 blocks, give -1.
  for (const Case &c : cases) {
    WriteWholeFile(path_, c.content);
    EXPECT_EQ(GetLogSlotCount(), c.count) << c.what;
  }
}

TEST_F(RingLogTest, FifoAtTheLogPathNeitherBlocksNorIsWrittenTo) {
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  int count = 0;
  // The calls run inside orvixtest::EndsWithoutBlockingOn, whose false result fails with the
  // blocking message; a FIFO counts as no log, so GetLogSlotCount gives -1.
  EXPECT_TRUE(orvixtest::EndsWithoutBlockingOn(path_, [&] {
    count = GetLogSlotCount();
    AppendLogSlot(0, "into a FIFO");
  })) << "the ring log blocked opening a FIFO";
  EXPECT_EQ(count, -1);
  // Made anew, it is a regular file again.
  ASSERT_EQ(CreateLogFile(0, 512), 0);
  struct stat st;
  ASSERT_EQ(lstat(path_.c_str(), &st), 0);
  // CreateLogFile puts a regular file in the FIFO's place instead of writing into it.
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadWholeFile(path_), HeaderBlock(1, 0, 512, 1, 1));
}

TEST_F(RingLogTest, TemporaryFileIsNeverWrittenThroughALink) {
  // A link planted at the temporary name must neither be followed (the file
  // it names would be truncated) nor end up as the log.
  std::string victim = dir_ + "/victim";
  WriteWholeFile(victim, "precious");
  // Plants a link at path_ + ".new", the temporary name CreateLogFile uses, pointing at a file
  // with known content.
  ASSERT_EQ(symlink(victim.c_str(), (path_ + ".new").c_str()), 0);
  ASSERT_EQ(CreateLogFile(0, 512), 0);
  EXPECT_EQ(ReadWholeFile(victim), "precious");
  struct stat st;
  ASSERT_EQ(lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadWholeFile(path_), HeaderBlock(1, 0, 512, 1, 1));
  // Nothing is left at the temporary name once creation succeeds.
  EXPECT_NE(access((path_ + ".new").c_str(), F_OK), 0);
  // A stale temporary file of an earlier run is replaced, not reused.
  WriteWholeFile(path_ + ".new", std::string(5000, 'x'));
  // The stale 5000 bytes must not survive; the new log is exactly one header block.
  ASSERT_EQ(CreateLogFile(0, 4), 0);
  EXPECT_EQ(ReadWholeFile(path_), HeaderBlock(1, 0, 4, 1, 1));
}

TEST_F(RingLogTest, EachLineIsInTheFileAtOnceAndTheFileIsClosedOnExec) {
  ASSERT_EQ(CreateLogFile(0, 4), 0);
  errno = 0;
  for (int i = 1; i <= 4; i++) {
    AppendLogSlot(0, ("line " + std::to_string(i)).c_str());
    // Read by another open, as the log download does while the server runs.
    std::string file = ReadWholeFile(path_);
    unsigned block = static_cast<unsigned>((i - 1) % 3 + 1);
    EXPECT_EQ(Block(file, block),
              SlotBlock(static_cast<uint32_t>(i), 0, 0x5F5E1234, "", "line " + std::to_string(i)))
        << i;
    // block % 3 + 1 is the slot after the one just written, with 3 going back to 1; the sequence
    // is one past the line number.
    EXPECT_EQ(Block(file, 0), HeaderBlock(1, 0, 4, block % 3 + 1, static_cast<uint32_t>(i + 1)))
        << i;
  }
  // Whatever descriptor the writer holds on the log is not passed on to the
  // programs the server starts.
  int held = 0;
  // Scans descriptors 0 to 1023 through /proc/self/fd; each whose link names the log must carry
  // FD_CLOEXEC, and at most one may be open.
  for (int fd = 0; fd < 1024; fd++) {
    char target[4096];
    ssize_t n =
        readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (path_ != target) continue;
    held++;
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << fd;
  }
  EXPECT_LE(held, 1);
}

TEST_F(RingLogTest, DeletedFileIsNotCreatedAgain) {
  ASSERT_EQ(CreateLogFile(0, 512), 0);
  AppendLogSlot(0, "kept");
  // Removing the file under the writer must not make the next append create it again.
  unlink(path_.c_str());
  AppendLogSlot(0, "lost");
  EXPECT_NE(access(path_.c_str(), F_OK), 0);
  EXPECT_EQ(GetLogSlotCount(), -1);
}

TEST_F(RingLogTest, NothingWithoutPathOrText) {
  // Without a path nothing is created, appended or counted.
  SetLogPath(nullptr);
  EXPECT_EQ(CreateLogFile(0, 512), -1);
  AppendLogSlot(0, "nowhere");
  EXPECT_EQ(GetLogSlotCount(), -1);
  SetLogPath(path_.c_str());
  ASSERT_EQ(CreateLogFile(0, 512), 0);
  // A null text adds no slot, so the file stays at the header's 1024 bytes.
  AppendLogSlot(0, nullptr);
  EXPECT_EQ(ReadWholeFile(path_).size(), 1024u);
}

TEST_F(RingLogTest, FailedCreationKeepsTheOldFile) {
  ASSERT_EQ(CreateLogFile(0, 16), 0);
  std::string before = ReadWholeFile(path_);
  // A directory in the way of the temporary file makes the write fail.
  ASSERT_EQ(mkdir((path_ + ".new").c_str(), 0755), 0);
  EXPECT_EQ(CreateLogFile(0, 512), -1);
  // A failed CreateLogFile returns -1 and the previous log stays byte for byte.
  EXPECT_EQ(ReadWholeFile(path_), before);
  rmdir((path_ + ".new").c_str());
}

TEST_F(RingLogTest, ErrnoIsLeftAsItWas) {
  ASSERT_EQ(CreateLogFile(0, 512), 0);
  errno = 13;
  // The slot takes 13 as its error number, and errno reads 13 again after the call.
  AppendLogSlot(0, "x");
  EXPECT_EQ(errno, 13);
  EXPECT_EQ(Block(ReadWholeFile(path_), 1), SlotBlock(1, 13, 0x5F5E1234, "", "x"));
}

}  // namespace
