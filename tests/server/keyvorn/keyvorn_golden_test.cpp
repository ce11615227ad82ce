// Golden bytes of the login-server wire layouts. The expected bytes were
// computed by hand and with a throw-away script from the protocol's own
// definitions (u32 little-endian, the credential block scrambled with the
// 31-bit shift register from seed 40973), never from this code.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "server/keyvorn/keyvorn_client.h"
#include "server/keyvorn/keyvorn_wire.h"

namespace {

// Both strings are cut to their buffers and NUL-terminated by snprintf, and the value-initialised
// struct leaves every byte past the text zero.
KeyvornCredentials Creds(const char *user, const char *password, uint32_t type) {
  KeyvornCredentials c{};
  snprintf(c.userName, sizeof c.userName, "%s", user);
  snprintf(c.password, sizeof c.password, "%s", password);
  c.logonType = type;
  return c;
}

// One row of the table: the return BuildLogonCommand must give and the exact bytes it must leave
// in the output vector, empty for every refused case.
struct LogonCase {
  const char *what;
  KeyvornCredentials creds;
  uint32_t clientId;
  uint32_t result;
  std::vector<unsigned char> bytes;
};

// In the three built cases the word at bytes 4 to 7 counts the name and the password, each with
// its NUL. For example, "alice" 6 plus "s3cret" 7 gives 0x0D, and the whole command is the 16-byte
// header plus that block, 29 bytes here. The type 7 row returns 0 yet leaves only twelve bytes,
// all zero after the first four.
TEST(KeyvornGolden, LogonCommandBytes) {
  const LogonCase cases[] = {
      {"type 1 with scrambled name and password",
       Creds("alice", "s3cret", 1),
       0x00010001,
       0,
       {0x73, 0x17, 0x00, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01,
        0x00, 0x67, 0x6F, 0x68, 0xE3, 0x25, 0xA0, 0x23, 0x1B, 0x77, 0x78, 0x60, 0x76, 0x01}},
      {"the server's own anonymous logon",
       Creds("*", "*", 1),
       0x00010001,
       0,
       {0x73, 0x17, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00,
        0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x2C, 0x03, 0x2B, 0x80}},
      {"type 6 for one of the server's users",
       Creds("bob", "pw", 6),
       0x1234,
       0,
       {0x73, 0x17, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00,
        0x34, 0x12, 0x00, 0x00, 0x64, 0x6C, 0x63, 0x80, 0x30, 0xD7, 0x50}},
      {"type 7 is unknown to the server: 6003, 0, 0",
       Creds("bob", "pw", 7),
       0x1234,
       0,
       {0x73, 0x17, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"type 4 is refused with 28", Creds("bob", "pw", 4), 0x1234, 28, {}},
      {"ClientID 0 is refused with 35", Creds("bob", "pw", 1), 0, 35, {}},
      {"an empty user name is refused with 2", Creds("", "pw", 1), 0x1234, 2, {}},
  };
  // A fresh vector per case, so an empty expectation proves that a refused logon appended nothing.
  for (const LogonCase &c : cases) {
    std::vector<unsigned char> out;
    // The last three arguments are a held id's type, length and value, all zero here.
    EXPECT_EQ(BuildLogonCommand(c.creds, c.clientId, 0, 0, 0, out), c.result) << c.what;
    EXPECT_EQ(out, c.bytes) << c.what;
  }
}

TEST(KeyvornGolden, SessionIdLogonIsSentUnscrambled) {
  std::vector<unsigned char> out;
  KeyvornCredentials c = Creds("", "", 5);
  // Type 5 returns 0 despite an empty user name, which type 1 refuses with 2.
  ASSERT_EQ(BuildLogonCommand(c, 7, 1, 4, 0xAABBCCDD, out), 0u);
  // After the 16-byte header with type 5 and client id 7, the 12-byte block holds the id's type,
  // length and value as plain little-endian words, with no scrambling.
  const std::vector<unsigned char> expected = {
      0x73, 0x17, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x07, 0x00,
      0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0xDD, 0xCC, 0xBB, 0xAA};
  EXPECT_EQ(out, expected);
  // Without a held id of type 1 and length 4 nothing is built.
  EXPECT_EQ(BuildLogonCommand(c, 7, 1, 8, 0xAABBCCDD, out), 2u);
}

TEST(KeyvornGolden, LongestNameAndPasswordMakeA512ByteBlock) {
  std::string name(255, 'n'), password(255, 'p');
  std::vector<unsigned char> out;
  // 255 characters each plus their NULs give 256 + 256 = 512, the length read back from bytes 4
  // and 5.
  ASSERT_EQ(BuildLogonCommand(Creds(name.c_str(), password.c_str(), 1), 9, 0, 0, 0, out), 0u);
  ASSERT_EQ(out.size(), 16u + 512u);
  EXPECT_EQ(out[4] | out[5] << 8, 512);
}

// A connected UNIX stream pair: the test writes on one end and reads the other in the same thread.
class SocketPair : public ::testing::Test {
 protected:
  void SetUp() override {
    // The receive helpers stop at the exchange deadline, so one must be begun before any of them
    // runs; tests wanting a short deadline begin another.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    // A primitive that waits for more than was sent fails in seconds.
    KeyvornBeginExchange(5000);
  }
  // A test that closed a descriptor early sets it to -1, so nothing is closed twice.
  void TearDown() override {
    if (fds_[0] >= 0) close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  // Reads exactly n bytes from the far end; a short count fails the test but still returns the
  // zero-filled string.
  std::string Drain(size_t n) {
    std::string s(n, '\0');
    EXPECT_EQ(KeyvornReceiveAllBytes(fds_[1], &s[0], n, 0), long(n));
    return s;
  }
  int fds_[2] = {-1, -1};
};

TEST_F(SocketPair, CountedStringsCarryTheirNul) {
  ASSERT_EQ(SendCountedString(fds_[0], "abc"), 0u);
  // The count 4 includes the NUL after "abc"; a null string goes out as a bare zero count with no
  // bytes after it.
  EXPECT_EQ(Drain(8), std::string("\x04\x00\x00\x00"
                                  "abc\x00",
                                  8));
  ASSERT_EQ(SendCountedString(fds_[0], nullptr), 0u);
  EXPECT_EQ(Drain(4), std::string(4, '\0'));
}

TEST_F(SocketPair, ReceivedTextsAlwaysEndInNul) {
  // Three bytes announced and sent without a NUL: the buffer still ends in one.
  ASSERT_EQ(write(fds_[1], "\x03\x00\x00\x00xyz", 7), 7);
  uint32_t error = 99;
  // The returned buffer is heap memory the caller releases with free, as the test does below.
  char *text = ReceiveCountedBuffer(fds_[0], &error);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(error, 0u);
  EXPECT_STREQ(text, "xyz");
  free(text);
}

TEST_F(SocketPair, ReceiveCountedBufferRefusals) {
  // error is not reset between reads, so each expectation checks what that call itself wrote: 0
  // for a zero count or 0xFFFFFFFF, read as negative, and 4 for a count with top byte 0x7F or a
  // short read.
  uint32_t error = 99;
  ASSERT_EQ(write(fds_[1], "\x00\x00\x00\x00", 4), 4);
  EXPECT_EQ(ReceiveCountedBuffer(fds_[0], &error), nullptr);
  EXPECT_EQ(error, 0u) << "length 0 is no text";
  ASSERT_EQ(write(fds_[1], "\xFF\xFF\xFF\xFF", 4), 4);
  EXPECT_EQ(ReceiveCountedBuffer(fds_[0], &error), nullptr);
  EXPECT_EQ(error, 0u) << "a negative length is no text";
  ASSERT_EQ(write(fds_[1], "\x00\x00\x00\x7F", 4), 4);
  EXPECT_EQ(ReceiveCountedBuffer(fds_[0], &error), nullptr);
  EXPECT_EQ(error, 4u) << "a length above the cap is never allocated";
  ASSERT_EQ(write(fds_[1],
                  "\x05\x00\x00\x00"
                  "ab",
                  6),
            6);
  // Closing the writer makes the receive see end of stream after "ab" instead of waiting for the
  // deadline.
  close(fds_[1]);
  fds_[1] = -1;
  EXPECT_EQ(ReceiveCountedBuffer(fds_[0], &error), nullptr);
  EXPECT_EQ(error, 4u) << "a short read";
}

TEST_F(SocketPair, AnItemCutShortWithThePeerStillThereEndsAtTheDeadline) {
  // A 200 ms deadline. The peer stays open with 3 of the 5 announced bytes missing, so only the
  // deadline can end the read, hence the bounds of 0.15 and 3 seconds.
  KeyvornBeginExchange(200);
  EXPECT_EQ(KeyvornStreamBroken(), 0);
  ASSERT_EQ(write(fds_[1],
                  "\x05\x00\x00\x00"
                  "ab",
                  6),
            6);
  uint32_t error = 99;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ReceiveCountedBuffer(fds_[0], &error), nullptr);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(error, 4u);
  EXPECT_GT(seconds, 0.15);
  EXPECT_LT(seconds, 3.0);
  EXPECT_EQ(KeyvornExchangeTimedOut(), 1);
  EXPECT_EQ(KeyvornStreamBroken(), 1) << "the rest of the item may still come: out of step";
  // A new exchange starts whole.
  KeyvornBeginExchange(5000);
  EXPECT_EQ(KeyvornExchangeTimedOut(), 0);
  EXPECT_EQ(KeyvornStreamBroken(), 0);
}

TEST_F(SocketPair, IntsAreLittleEndian) {
  ASSERT_EQ(KeyvornSendInt(fds_[0], 0x01020304), 4);
  EXPECT_EQ(Drain(4), std::string("\x04\x03\x02\x01", 4));
  // Sending zero bytes returns 0 rather than failing.
  EXPECT_EQ(KeyvornSendAllBytes(fds_[0], "x", 0, 0), 0);
  ASSERT_EQ(write(fds_[1], "\x11\x22\x33\x44\x55\x66", 6), 6);
  // DrainBytes discards 0x11 and 0x22, so the next four bytes, 33 44 55 66, read as 0x66554433.
  EXPECT_EQ(DrainBytes(fds_[0], 2), 0u);
  uint32_t v = 0;
  ASSERT_EQ(KeyvornReceiveInt(fds_[0], &v), 4);
  EXPECT_EQ(v, 0x66554433u);
}

}  // namespace
