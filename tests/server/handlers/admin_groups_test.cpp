// The group table over the wire, end to end with a real database: rows in
// the 64-byte layout (group name 0, user name 32), scrambled with seed 613
// by the client and 62 by the server; and the entry tables on -c.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/server/handlers/admin_server.h"
#include "tests/support/login_standin.h"
#include "tests/support/serverprocess.h"
#include "tests/support/store_db.h"

namespace {

using admintest::Accepted;
using admintest::Field;
using admintest::Header;
using admintest::Scrambled;
using admintest::U32;

std::string Row(const std::string &group, const std::string &user) {
  return Field(group, 32) + Field(user, 32);
}

class AdminGroups : public admintest::AdminDatabaseTest {
 protected:
  // 8060 with n rows as the client sends them.
  std::string Put(uint32_t who, const std::vector<std::string> &rows) {
    std::string plain;
    for (const std::string &r : rows) plain += r;
    return s.Request(who, 8060, 64, U32(uint32_t(rows.size())) + Scrambled(plain, 613));
  }
  std::vector<std::string> Stored() {
    return db->Column(
        "SELECT groupName || ':' || userName FROM AUTHGROUPS ORDER BY groupName, userName");
  }
};

TEST_P(AdminGroups, TheTableRoundTripsScrambled) {
  EXPECT_EQ(s.Request(admin, 8059, 64), Accepted() + Header(2, 0));
  EXPECT_EQ(Put(admin, {Row("Buyers", "bob"), Row("Approvers", "carol"), Row("Buyers", "alice")}),
            Accepted() + Header(2, 3));
  EXPECT_EQ(Stored(), (std::vector<std::string>{"Approvers:carol", "Buyers:alice", "Buyers:bob"}));
  std::string plain = Row("Approvers", "carol") + Row("Buyers", "alice") + Row("Buyers", "bob");
  std::string reply = s.Request(admin, 8059, 64);
  ASSERT_EQ(reply.size(), 16u + 3 * 64);
  EXPECT_EQ(reply.substr(0, 16), Accepted() + Header(2, 3));
  std::string sent = reply.substr(16);
  // The keystream of seed 62 begins 1F 0F 07 03 01 80 C0 E0.
  const std::string key = "\x1F\x0F\x07\x03\x01\x80\xC0\xE0";
  for (size_t i = 0; i < key.size(); ++i) EXPECT_EQ(char(sent[i] ^ key[i]), plain[i]) << i;
  EXPECT_EQ(sent, Scrambled(plain, 62));
  // The rows held stay readable: the same table again.
  EXPECT_EQ(s.Request(admin, 8059, 64), reply);
  // And the seed of what clients send: 613 begins 32 99 4C 26.
  EXPECT_EQ(Scrambled(std::string(4, '\0'), 613), "\x32\x99\x4C\x26");
}

TEST_P(AdminGroups, RowsThatNameNobodyOrAUserAreRefusedWhole) {
  ASSERT_EQ(Put(admin, {Row("Buyers", "bob")}), Accepted() + Header(2, 1));
  EXPECT_EQ(Put(admin, {Row("Buyers", "alice"), Row("Buyers", "zed")}),
            Accepted() + Header(2, uint32_t(-12)));
  EXPECT_EQ(Put(admin, {Row("Buyers", "alice"), Row("BOB", "carol")}),
            Accepted() + Header(2, uint32_t(-13)));
  EXPECT_EQ(Stored(), (std::vector<std::string>{"Buyers:bob"}));
  EXPECT_NE(s.Output().find("SetUserGroups:Cannot find user zed"), std::string::npos);
  EXPECT_NE(s.Output().find("SetUserGroups:Group BOB exists as a user"), std::string::npos);
  // A plain user changes nothing, nor does a wrong row size.
  EXPECT_EQ(Put(alice, {}), Accepted() + Header(6000, uint32_t(-2)));
  EXPECT_EQ(s.Request(alice, 8059, 64), Accepted() + Header(6000, uint32_t(-2)));
  EXPECT_EQ(s.Request(admin, 8060, 63, U32(0)), Accepted() + Header(4, uint32_t(-1)));
  EXPECT_EQ(s.Request(admin, 8059, 65), Accepted() + Header(4, uint32_t(-1)));
  EXPECT_EQ(Stored(), (std::vector<std::string>{"Buyers:bob"}));
  // No rows empties the table.
  EXPECT_EQ(Put(admin, {}), Accepted() + Header(2, 0));
  EXPECT_EQ(Stored(), std::vector<std::string>{});
}

TEST_P(AdminGroups, FieldsWithoutTheirNulAndHugeCounts) {
  // A group name that fills its 32 bytes is cut to 31 characters; a user
  // name run on into garbage names no user.
  EXPECT_EQ(Put(admin, {std::string(32, 'G') + Field("alice", 32)}), Accepted() + Header(2, 1));
  EXPECT_EQ(Stored(), (std::vector<std::string>{std::string(31, 'G') + ":alice"}));
  EXPECT_EQ(Put(admin, {Field("Buyers", 32) + "alice" + std::string(27, 'x')}),
            Accepted() + Header(2, uint32_t(-12)));
  // A count beyond any table is refused before anything is made.
  for (uint32_t n : {0xFFFFFFFFu, 0x80000000u, 0x04000001u})
    EXPECT_EQ(s.Request(admin, 8060, 64, U32(n)), Accepted() + Header(4, uint32_t(-3))) << n;
  EXPECT_EQ(Stored(), (std::vector<std::string>{std::string(31, 'G') + ":alice"}));
}

class CreateTables : public ::testing::TestWithParam<std::string> {};

TEST_P(CreateTables, TablesThatExistAreSuccess) {
  if (!StoreDialectAvailable(GetParam())) GTEST_SKIP() << "ORVIX_TEST_PG is not set";
  StoreDatabase db(GetParam());
  ASSERT_TRUE(db.ok()) << db.lastError();
  orvixtest::LoginStandin loginServer;
  uint16_t loginPort = loginServer.Start();
  ASSERT_NE(loginPort, 0);
  // The start-up of -c makes the tables of a fresh database itself; -c then
  // finds them, and again on the next run.
  for (int run = 0; run < 2; ++run) {
    orvixtest::ServerProcess c;
    c.SetIni(orvixtest::LoginServerIni(loginPort, db.connectionString()));
    c.SetSwitches({"-c"});
    EXPECT_EQ(c.RunToExit(ORVIX_SERVER_BIN), 0) << c.Stderr();
    std::string out = c.Stdout() + c.Stderr();
    EXPECT_NE(out.find("Created Auth tables"), std::string::npos) << run << out;
    EXPECT_EQ(out.find("creating auth tables"), std::string::npos) << run << out;
  }
  EXPECT_EQ(db.Int("SELECT COUNT(*) FROM QUORV"), 0);
  EXPECT_EQ(db.Int("SELECT COUNT(*) FROM AUTHHIST"), 0);
}

INSTANTIATE_TEST_SUITE_P(Dialects, AdminGroups, ::testing::ValuesIn(AvailableStoreDialects()),
                         admintest::DialectName);

INSTANTIATE_TEST_SUITE_P(Dialects, CreateTables, ::testing::ValuesIn(AvailableStoreDialects()),
                         admintest::DialectName);

}  // namespace
