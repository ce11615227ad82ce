// A proxy that is slow, silent or wrong: every call ends in time with a
// code, and a reply that is not whole and good changes nothing.
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/include/zentrel.h"
#include "tests/client/golden_blocks.h"
#include "tests/support/hang_guard.h"
#include "tests/support/listener.h"
#include "tests/support/zentrel_fixture.h"

namespace {

const char kUsers[] = "user alice secret\n";

// status 0, time stamp 1234, unused word, two users.
std::string GoodUsers() {
  return "reply 6502 i:0 i:1234 i:0 i:2 b:" + NoBlanks(GOLDEN_USER_ZED) +
         " b:" + NoBlanks(GOLDEN_USER_AMY) + "\n";
}

// A reply that would pass for a good one: one user, time stamp 9999.
std::string OtherUsers() {
  return "reply 6502 i:0 i:9999 i:0 i:1 b:" + NoBlanks(GOLDEN_USER_ZED) + "\n";
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class ZentrelProxyTest : public ZentrelTest {
 protected:
  void LogOn(const std::string &script) { LogOnAsAlice(std::string(kUsers) + script); }
};

// A proxy that reads the request and then says nothing, or sends its answer
// a byte at a time, costs one request time-out; the next request works.
TEST_F(ZentrelProxyTest, SilentOrTricklingProxyEndsAtTheRequestTimeOut) {
  Start(std::string(kUsers) + "fault silent 6502\nfault trickle 6502\n" + GoodUsers());
  constexpr int kTimeoutSeconds = 1;
  WriteRegistryValue("HTTPRequestTimeout", std::to_string(kTimeoutSeconds));
  Connect(7);
  ASSERT_EQ(0, api.OrvixInternalLogon("alice", "secret"));
  for (const char *what : {"silent", "trickle"}) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(-1, api.OrvixGetAllUsers()) << what;
    EXPECT_EQ(-1, api.GetLastErrorCode()) << what;
    double took = SecondsSince(start);
    EXPECT_GE(took, 0.9) << what;
    EXPECT_LT(took, kTimeoutSeconds + orvixtest::kLoadMarginMs / 1000.0) << what;
  }
  EXPECT_EQ(2, api.OrvixGetAllUsers());
}

// The connect time-out ends the wait long before the request time-out.
TEST_F(ZentrelProxyTest, ProxyThatNeverAcceptsEndsAtTheConnectTimeOut) {
  Start(kUsers);
  // Its accept queue is full: the connection is never made.
  orvixtest::FullLoopbackListener full;
  ASSERT_NE(0, full.Port());
  WriteRegistryValue("HTTPProxyServerURL", "http://127.0.0.1:" + std::to_string(full.Port()));
  constexpr int kConnectSeconds = 1;
  WriteRegistryValue("HTTPConnectTimeout", std::to_string(kConnectSeconds));
  WriteRegistryValue("HTTPRequestTimeout", "60");
  Connect(7);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(-1, api.OrvixInternalLogon("alice", "secret"));
  EXPECT_LT(SecondsSince(start), kConnectSeconds + orvixtest::kLoadMarginMs / 1000.0);
}

// A reply that announces more than the size cap is refused as soon as its
// header arrives, not after the request time-out.
TEST_F(ZentrelProxyTest, ReplyAnnouncedAboveTheCapIsRefusedAtOnce) {
  Start(std::string(kUsers) + "fault oversize 6502\n" + GoodUsers());
  // Far beyond the margin of the refusal.
  WriteRegistryValue("HTTPRequestTimeout", "60");
  Connect(7);
  ASSERT_EQ(0, api.OrvixInternalLogon("alice", "secret"));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(-1, api.OrvixGetAllUsers());
  EXPECT_LT(SecondsSince(start), orvixtest::kLoadMarginMs / 1000.0);
  EXPECT_EQ(nullptr, api.OrvixGetUserNHandle(0));
}

// Each fault spoils one reply that would otherwise install one user with
// time stamp 9999. The failed calls leave the cache empty and its time
// stamp 0, which the last, good fetch shows by sending it.
TEST_F(ZentrelProxyTest, ReplyThatIsNotWholeAndGoodChangesNothing) {
  struct Case {
    const char *fault;
    int lastError;
  } const cases[] = {
      {"status503", -1},           {"status404", -1},
      {"status302", -1},  // a JSON body all the same
      {"cut", OrvixErrComms},      {"strayitem", OrvixErrComms},
      {"trailing", OrvixErrComms}, {"bigint", OrvixErrComms},
      {"smallint", OrvixErrComms},
  };
  std::string script;
  for (const Case &c : cases) script += std::string("fault ") + c.fault + " 6502\n" + OtherUsers();
  LogOn(script + GoodUsers());
  for (const Case &c : cases) {
    EXPECT_EQ(-1, api.OrvixGetAllUsers()) << c.fault;
    EXPECT_EQ(c.lastError, api.GetLastErrorCode()) << c.fault;
    EXPECT_EQ(nullptr, api.OrvixGetUserNHandle(0)) << c.fault;
  }
  ASSERT_EQ(2, api.OrvixGetAllUsers());
  auto lines = RequestLines();
  ASSERT_EQ(std::size(cases) + 2, lines.size());
  EXPECT_NE(std::string::npos, lines.back().find("{\"i\" : 1}, {\"i\" : 0}]")) << lines.back();
}

}  // namespace
