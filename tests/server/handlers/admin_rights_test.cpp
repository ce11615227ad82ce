// Who may do what: every administration and file request, sent once by the
// administrator and once by a plain user, against the real server. Each
// reply follows the dispatcher's {2, 1}.
#include <cstdint>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "tests/server/handlers/admin_server.h"

namespace {

using admintest::Accepted;
using admintest::Header;
using admintest::Sz;
using admintest::U32;

// One expected reply, as the bytes after Accepted(); whole picks exact equality, otherwise only a
// prefix of the reply is checked.
struct Expected {
  std::string bytes;
  bool whole;  // false: the reply begins with these bytes
};
Expected Exactly(const std::string &bytes) { return {bytes, true}; }
Expected StartsWith(const std::string &bytes) { return {bytes, false}; }

// One request, sent the same way by both callers: id and length go into the header and payload
// follows; administrator and plainUser hold what each caller should get back.
struct RightsCase {
  uint32_t id;
  uint32_t length;
  std::string payload;
  Expected administrator;
  Expected plainUser;
};

// Every reply starts with Accepted(), so it is added here once. For a prefix, substr(0, n) on a
// reply shorter than want returns the whole reply, so the check fails instead of throwing. Each
// failure names the request id and the caller.
void ExpectReply(const std::string &reply, const Expected &expected, uint32_t id, const char *who) {
  std::string want = Accepted() + expected.bytes;
  if (expected.whole)
    EXPECT_EQ(reply, want) << id << " by " << who;
  else
    EXPECT_EQ(reply.substr(0, want.size()), want) << id << " by " << who;
}

using AdministrationRights = admintest::AdminServerTest;

TEST_F(AdministrationRights, EveryRequestForTheAdministratorAndAPlainUser) {
  uint32_t admin = 0, alice = 0;
  // Stops the test if either logon failed inside the helper, so no case is sent with id 0.
  ASSERT_NO_FATAL_FAILURE(admintest::LogOnAdminAndAlice(s, &admin, &alice));
  // 572 bytes is the size of one user record, which 8017, 8018 and 8020 all use.
  const std::string record(572, '\0');
  // A length word of 76 plus 72 zero bytes makes the whole 76-byte block, with all 18 words 0.
  const std::string preferences = U32(76) + std::string(72, '\0');
  // The 8054 reply body is this NUL-terminated text, and the header's second word carries its full
  // size.
  const std::string noLogo = Sz("logo x.gif does not exist");
  // The 8 bytes that the 8039 header announces: the word 3, then 0.
  const std::string noRoutes = U32(3) + U32(0);
  // Exactly("") means nothing follows Accepted(), as for 8031, 8033 and 8057.
  const RightsCase cases[] = {
      {8012, 0, "", Exactly(Header(4, 0)), Exactly(Header(4, 0))},
      {8013, 0, "", Exactly(Header(4, 0)), Exactly(Header(4, 0))},
      {8017, 572, "", StartsWith(Header(2, 4)), StartsWith(Header(2, 1))},
      {8018, 572, record, Exactly(Header(6000, 0)), Exactly(Header(6000, 0))},
      {8019, 5, "alice", Exactly(Header(6000, 0)), Exactly(Header(6000, 0))},
      {8020, 572, record, Exactly(Header(6000, 0)), Exactly(Header(6000, 0))},
      {8021, 0, "", Exactly(Header(2, 1)), Exactly(Header(2, 0))},
      // No forms engine: mail is off, and the mail job succeeds.
      {8024, 4, "Hail" + U32(4) + "body", Exactly(Header(2, 0)), Exactly(Header(2, 0))},
      {8025, 1000, "", Exactly(Header(2, 0)), Exactly(Header(6000, 0))},
      {8026, 0, "", StartsWith(U32(2)), Exactly(Header(6000, 0))},
      {8028, 9, "quorv.ini", StartsWith(U32(2)), Exactly(Header(6000, 0))},
      {8029, 5, "x.txt" + U32(3) + "abc", Exactly(Header(2, 3)), Exactly(Header(6000, 0))},
      {8030, 0, "", StartsWith(U32(2)), StartsWith(U32(2))},
      {8031, 2, "hi", Exactly(""), Exactly("")},
      {8032, 0, "", Exactly(Header(2, 0)), Exactly(Header(2, 0))},
      {8033, 0, Header(8033, 0), Exactly(""), Exactly("")},
      {8034, 0, "", Exactly(Header(2, uint32_t(-1))), Exactly(Header(2, uint32_t(-1)))},
      {8037, 0, "", Exactly(Header(2, 0)), Exactly(Header(2, 0))},
      {8039, 0, "", Exactly(Header(2, 8) + noRoutes), Exactly(Header(2, 8) + noRoutes)},
      {8040, 3, "abc", Exactly(Header(2, 0)), Exactly(Header(2, 0))},
      {8041, 0, "", Exactly(Header(2, 1005)), Exactly(Header(2, 2))},
      {8043, 0, "", StartsWith(Header(2, 76)), StartsWith(Header(2, 76))},
      {8044, 76, preferences, Exactly(Header(2, 0)), Exactly(Header(2, 0))},
      {8045, 0, "", StartsWith(Header(2, 1) + U32(1000)), Exactly(Header(6000, 0))},
      {8046, 0, "", Exactly(Header(2, 0)), Exactly(Header(6000, 0))},
      {8051, 0, "", Exactly(Header(4, 0)), Exactly(Header(4, 0))},
      {8053, 0, U32(0) + U32(0), Exactly(Header(2, 0)), Exactly(Header(2, 0))},
      {8054, 5, "x.gif" + U32(0), Exactly(Header(4, uint32_t(noLogo.size())) + noLogo),
       Exactly(Header(4, uint32_t(noLogo.size())) + noLogo)},
      {8056, 0, "", Exactly(Header(2, 1)), Exactly(Header(2, 1))},
      {8057, 0, U32(1) + U32(2), Exactly(""), Exactly("")},
      {8059, 64, "", Exactly(Header(2, 0)), Exactly(Header(6000, uint32_t(-2)))},
      {8060, 64, U32(0), Exactly(Header(2, 0)), Exactly(Header(6000, uint32_t(-2)))},
      {8061, 0, "", Exactly(Header(2, 0)), Exactly(Header(2, 0))},
  };
  // The administrator goes first and alice second, against one running server, so each state
  // change the administrator makes is already in place for alice's turn.
  for (const RightsCase &c : cases) {
    ExpectReply(s.Request(admin, c.id, c.length, c.payload), c.administrator, c.id, "admin");
    ExpectReply(s.Request(alice, c.id, c.length, c.payload), c.plainUser, c.id, "alice");
  }
}

TEST_F(AdministrationRights, LevelsAndTheMinimumLogonLevel) {
  uint32_t admin = s.Admin();
  ASSERT_NE(admin, 0u);
  // The level each logon should report: 8041 returns the caller's own level as the header's second
  // word.
  struct {
    const char *user, *password;
    uint32_t level;
  } const levels[] = {{"admin", "admin123", 1005},
                      {"alice", "alice123", 2},
                      {"bob", "bob123", 1},
                      {"carol", "carol123", 0}};
  for (const auto &l : levels) {
    uint32_t id = s.Logon(l.user, l.password);
    ASSERT_NE(id, 0u) << l.user;
    EXPECT_EQ(s.Request(id, 8041, 0), Accepted() + Header(2, l.level)) << l.user;
  }
  // 0 to 999 only; above that nothing changes.
  EXPECT_EQ(s.Request(admin, 8046, 1000), Accepted() + Header(4, 0));
  // 0xFFFFFFFF gets the same {4, 0} as 1000, so a huge value is refused rather than taken as a
  // valid level.
  EXPECT_EQ(s.Request(admin, 8046, 0xFFFFFFFF), Accepted() + Header(4, 0));
  // Receives the refusal code of a failed logon; 8 is the code checked for a user below the
  // minimum.
  uint32_t code = 0;
  // carol, at level 0, can still log on, which shows the two refused requests left the minimum at
  // 0.
  EXPECT_NE(s.Logon("carol", "carol123", &code), 0u) << "the minimum is still 0";
  // From level 2: carol (0) and bob (1) are refused with code 8; alice (2)
  // and the administrator (1005) are not.
  EXPECT_EQ(s.Request(admin, 8046, 2), Accepted() + Header(2, 0));
  EXPECT_EQ(s.Logon("carol", "carol123", &code), 0u);
  EXPECT_EQ(code, 8u);
  EXPECT_EQ(s.Logon("bob", "bob123", &code), 0u);
  EXPECT_EQ(code, 8u);
  EXPECT_NE(s.Alice(), 0u);
  // 999 keeps out every user who is not an administrator.
  EXPECT_EQ(s.Request(admin, 8046, 999), Accepted() + Header(2, 0));
  // At 999, alice (level 2) is refused, while the administrator (1005) can still log on.
  EXPECT_EQ(s.Alice(), 0u);
  EXPECT_NE(s.Admin(), 0u);
}

}  // namespace
